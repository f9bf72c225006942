#include "registry/registry_text.h"

#include <cstdint>
#include <cstring>

#include <nlohmann/json.hpp>

#include "text/utf.h"

namespace norvex::registry {
namespace {

constexpr std::string_view kKeys[4] = {"username", "remote_path", "service_name", "stored_date"};
// Each member's line up to its value; the keys need no escapes.
constexpr std::string_view kKeyLines[4] = {"    \"username\": ", "    \"remote_path\": ", "    \"service_name\": ",
                                           "    \"stored_date\": "};

// The fields in file order; works for const and mutable records alike.
template <class Entry>
auto& field(Entry& e, int index) {
    switch (index) {
        case 0: return e.username;
        case 1: return e.remote_path;
        case 2: return e.service_name;
        default: return e.stored_date;
    }
}

// Checks the shape as the parser streams the text by, so no document is built.
// Returning false from any event stops the parse and makes the text invalid.
class RecordHandler {
public:
    explicit RecordHandler(std::vector<CredentialEntry>& out) : out_(out) {}

    bool null() { return other_value(); }
    bool boolean(bool) { return other_value(); }
    bool number_integer(std::int64_t) { return other_value(); }
    bool number_unsigned(std::uint64_t) { return other_value(); }
    bool number_float(double, const std::string&) { return other_value(); }
    bool binary(nlohmann::json::binary_t&) { return false; }

    bool string(std::string& value) {
        if (skipping()) return true;
        // Copied, not moved: the copy is sized to the text, and the parser's
        // buffer keeps its room for the next string.
        if (state_ == State::Object) {
            field(current_, field_).assign(value);
            field_ = -1;
            return true;
        }
        if (state_ == State::Tuple && count_ < 4) {
            field(current_, count_++).assign(value);
            return true;
        }
        return false;
    }

    bool key(std::string& name) {
        if (skip_depth_) return true;
        int index = -1;
        for (int i = 0; i < 4; ++i)
            if (name == kKeys[i]) index = i;
        if (index < 0) {
            skip_next_ = true;  // an unknown member: its value is ignored, whatever it holds
            return true;
        }
        if (seen_ & (1u << index)) return false;
        seen_ |= 1u << index;
        field_ = index;
        return true;
    }

    bool start_object(std::size_t) {
        if (enter_skipped()) return true;
        if (state_ != State::List) return false;
        state_ = State::Object;
        seen_ = 0;
        return true;
    }

    bool end_object() {
        if (skip_depth_) return --skip_depth_, true;
        if (seen_ != 0xF) return false;
        finish_record();
        return true;
    }

    bool start_array(std::size_t) {
        if (enter_skipped()) return true;
        if (state_ == State::Start) {
            state_ = State::List;
            return true;
        }
        if (state_ != State::List) return false;
        state_ = State::Tuple;
        count_ = 0;
        return true;
    }

    bool end_array() {
        if (skip_depth_) return --skip_depth_, true;
        if (state_ == State::List) {
            state_ = State::End;
            return true;
        }
        if (count_ != 4) return false;
        finish_record();
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

    bool complete() const { return state_ == State::End; }

private:
    enum class State { Start, List, Object, Tuple, End };

    // Inside an ignored member, or at its scalar value.
    bool skipping() {
        if (skip_depth_) return true;
        if (skip_next_) {
            skip_next_ = false;
            return true;
        }
        return false;
    }
    bool other_value() { return skipping(); }
    // An ignored member's value that is an object or array; depth is a counter,
    // so nesting costs no stack.
    bool enter_skipped() {
        if (skip_depth_ || skip_next_) {
            ++skip_depth_;
            skip_next_ = false;
            return true;
        }
        return false;
    }
    void finish_record() {
        out_.push_back(std::move(current_));
        current_ = CredentialEntry{};
        state_ = State::List;
    }

    std::vector<CredentialEntry>& out_;
    State state_ = State::Start;
    std::size_t skip_depth_ = 0;
    bool skip_next_ = false;
    int field_ = -1;
    unsigned seen_ = 0;
    int count_ = 0;
    CredentialEntry current_;
};

bool parses_as_registry(std::string_view text, std::vector<CredentialEntry>& entries) {
    // The parser would skip a byte order mark and stop at a NUL byte as if the
    // text ended there; neither belongs in a registry document.
    if (text.starts_with("\xEF\xBB\xBF")) return false;
    if (std::memchr(text.data(), 0, text.size())) return false;
    // A record takes at least about 130 bytes of text in the layout this program
    // writes, so this is room enough without regrowth; room never used costs
    // no memory.
    entries.reserve(text.size() / 128);
    RecordHandler handler(entries);
    const char* begin = text.data();
    bool ok = nlohmann::json::sax_parse(begin, begin + text.size(), &handler, nlohmann::json::input_format_t::json,
                                        /*strict=*/true, /*ignore_comments=*/false);
    return ok && handler.complete();
}

}  // namespace

ParsedRegistry parse_registry_text(std::string_view text) {
    ParsedRegistry result;
    if (parses_as_registry(text, result.entries)) {
        // The parser accepts only strictly valid UTF-8 in strings and only ASCII
        // outside them, so a successful parse has checked the encoding as well.
        result.status = TextStatus::Ok;
        return result;
    }
    result.entries.clear();
    result.status = text::is_valid_utf8(text) ? TextStatus::InvalidDocument : TextStatus::InvalidUtf8;
    return result;
}

// The layout's punctuation is written here; every key and value goes through
// the library's own string serialiser, one at a time, into one buffer. A
// document tree of the records would cost several times the memory and time.
std::string write_registry_text(std::span<const CredentialEntry> entries) {
    if (entries.empty()) return "[]";
    // The layout's bytes around the four values of one record.
    constexpr std::size_t kRecordOverhead = 98;
    std::size_t estimate = 4;
    for (const auto& e : entries)
        estimate += kRecordOverhead + e.username.size() + e.remote_path.size() + e.service_name.size() +
                    e.stored_date.size();
    std::string out;
    // Room for escapes too; pages reserved and never written cost no memory.
    out.reserve(estimate + estimate / 4);

    nlohmann::detail::serializer<nlohmann::json> serializer(nlohmann::detail::output_adapter<char>(out), ' ');
    nlohmann::json value = std::string();
    std::string& slot = value.get_ref<std::string&>();  // reused, so its buffer is allocated once
    auto write_string = [&](std::string_view text) {
        slot.assign(text);
        // Throws on invalid UTF-8: every text the program records is valid by construction.
        serializer.dump(value, /*pretty_print=*/false, /*ensure_ascii=*/false, /*indent_step=*/0);
    };

    out += "[\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        out += i ? ",\n  {\n" : "  {\n";
        for (int f = 0; f < 4; ++f) {
            out += kKeyLines[f];
            write_string(field(entries[i], f));
            out += f < 3 ? ",\n" : "\n";
        }
        out += "  }";
    }
    out += "\n]";
    slot.clear();
    return out;
}

}  // namespace norvex::registry

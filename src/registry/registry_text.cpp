#include "registry/registry_text.h"

#include <array>
#include <cstdint>
#include <cstring>

#include <nlohmann/json.hpp>

#include "text/utf.h"

namespace norvex::registry {
namespace {

constexpr std::string_view kKeys[4] = {"username", "remote_path", "service_name", "stored_date"};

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
        if (state_ == State::Object) {
            field(current_, field_) = std::move(value);
            field_ = -1;
            return true;
        }
        if (state_ == State::Tuple && count_ < 4) {
            field(current_, count_++) = std::move(value);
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
    RecordHandler handler(entries);
    const char* begin = text.data();
    bool ok = nlohmann::json::sax_parse(begin, begin + text.size(), &handler, nlohmann::json::input_format_t::json,
                                        /*strict=*/true, /*ignore_comments=*/false);
    return ok && handler.complete();
}

// Bytes that a JSON string cannot hold as they are: controls, quote, backslash.
constexpr auto kNeedsEscape = [] {
    std::array<bool, 256> table{};
    for (int c = 0; c < 0x20; ++c) table[c] = true;
    table['"'] = table['\\'] = true;
    return table;
}();

// The position of the first byte from `from` on that needs an escape, or the
// size. Eight bytes at a time while none of them does.
std::size_t next_escape(std::string_view s, std::size_t from) {
    constexpr std::uint64_t ones = 0x0101010101010101u, highs = 0x8080808080808080u;
    auto has_zero = [](std::uint64_t v) { return (v - ones) & ~v & highs; };
    std::size_t i = from;
    for (; i + 8 <= s.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, s.data() + i, 8);
        if (((w - ones * 0x20) & ~w & highs) | has_zero(w ^ (ones * '"')) | has_zero(w ^ (ones * '\\'))) break;
    }
    while (i < s.size() && !kNeedsEscape[static_cast<unsigned char>(s[i])]) ++i;
    return i;
}

void append_escaped(std::string& out, std::string_view s) {
    static constexpr char hex[] = "0123456789abcdef";
    std::size_t plain = 0;  // start of the run not yet copied
    for (std::size_t i = next_escape(s, 0); i < s.size(); i = next_escape(s, plain)) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        out.append(s, plain, i - plain);
        plain = i + 1;
        switch (c) {
            case '"': out.append("\\\"", 2); break;
            case '\\': out.append("\\\\", 2); break;
            case 0x08: out.append("\\b", 2); break;
            case 0x09: out.append("\\t", 2); break;
            case 0x0A: out.append("\\n", 2); break;
            case 0x0C: out.append("\\f", 2); break;
            case 0x0D: out.append("\\r", 2); break;
            default: {
                const char escape[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
                out.append(escape, 6);
            }
        }
    }
    out.append(s, plain);
}

// The text around the four values of a record: what comes before each value
// (with its opening quote) and the record's end (with the last closing quote).
constexpr std::string_view kBeforeValue[4] = {"  {\n    \"username\": \"", "\",\n    \"remote_path\": \"",
                                              "\",\n    \"service_name\": \"", "\",\n    \"stored_date\": \""};
constexpr std::string_view kRecordEnd = "\"\n  }";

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

std::string write_registry_text(std::span<const CredentialEntry> entries) {
    if (entries.empty()) return "[]";
    std::size_t size = 4;
    for (const auto& e : entries)
        size += 100 + e.username.size() + e.remote_path.size() + e.service_name.size() + e.stored_date.size();
    std::string out;
    out.reserve(size + size / 8);
    out += "[\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i) out += ",\n";
        for (int f = 0; f < 4; ++f) {
            out += kBeforeValue[f];
            append_escaped(out, field(entries[i], f));
        }
        out += kRecordEnd;
    }
    out += "\n]";
    return out;
}

}  // namespace norvex::registry

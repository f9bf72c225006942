#include "registry/registry_text.h"

#include <cstdint>
#include <functional>

#include <boost/json/basic_parser_impl.hpp>

#include "json/json_text.h"
#include "text/utf.h"

namespace norvex::registry {
namespace {

constexpr std::string_view kKeys[4] = {"username", "remote_path", "service_name", "stored_date"};
// Each member's line up to its value; the keys need no escapes.
constexpr std::string_view kKeyLines[4] = {"    \"username\": ", "    \"remote_path\": ", "    \"service_name\": ",
                                           "    \"stored_date\": "};

// A record's values in file order.
std::string_view field(const CredentialEntry& e, int index) {
    switch (index) {
        case 0:
            return e.key.username();
        case 1:
            return e.key.remote_path();
        case 2: return e.service_name;
        default: return e.stored_date;
    }
}

// Checks the shape as the parser streams the text by, so no document is built.
// Returning false from any event stops the parse and makes the text invalid.
class RecordHandler {
public:
    // Keeps every record in `out`.
    explicit RecordHandler(std::vector<CredentialEntry>& out) : out_(&out) {}
    // Shows each record to `each` instead and keeps none, so that the read
    // costs no memory per record; `each` answering false stops the parse.
    explicit RecordHandler(const std::function<bool(const CredentialEntry&)>& each) : each_(&each) {}

    // A number, true, false or null.
    bool other_value() { return skipping(); }

    bool string(std::string_view value) {
        if (skipping()) return true;
        if (state_ == State::Object) {
            current_[field_].assign(value);
            field_ = -1;
            return true;
        }
        if (state_ == State::Tuple && count_ < 4) {
            current_[count_++].assign(value);
            return true;
        }
        return false;
    }

    bool key(std::string_view name) {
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

    bool start_object() {
        if (enter_skipped()) return true;
        if (state_ != State::List) return false;
        state_ = State::Object;
        seen_ = 0;
        return true;
    }

    bool end_object() {
        if (skip_depth_) return --skip_depth_, true;
        if (seen_ != 0xF) return false;
        return finish_record();
    }

    bool start_array() {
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
        return finish_record();
    }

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
    // An ignored member's value that is an object or array; depth is a counter,
    // so nesting costs no stack here.
    bool enter_skipped() {
        if (skip_depth_ || skip_next_) {
            ++skip_depth_;
            skip_next_ = false;
            return true;
        }
        return false;
    }
    bool finish_record() {
        state_ = State::List;
        if (each_) {
            // One record shown at a time: its strings keep their storage from
            // record to record, so a large registry costs no allocation per record.
            shown_.key.assign(current_[0], current_[1]);
            shown_.service_name.assign(current_[2]);
            shown_.stored_date.assign(current_[3]);
            return (*each_)(shown_);
        }
        out_->push_back(CredentialEntry{identity::CredentialKey(std::move(current_[0]), std::move(current_[1])),
                                        std::move(current_[2]), std::move(current_[3])});
        for (auto& value : current_) value.clear();
        return true;
    }

    std::vector<CredentialEntry>* out_ = nullptr;
    const std::function<bool(const CredentialEntry&)>* each_ = nullptr;
    State state_ = State::Start;
    std::size_t skip_depth_ = 0;
    bool skip_next_ = false;
    int field_ = -1;
    unsigned seen_ = 0;
    int count_ = 0;
    std::string current_[4];  // the record being read, in file order
    CredentialEntry shown_{identity::CredentialKey({}, {}), {}, {}};
};

// The parser's events, passed on to the records. The parser checks UTF-8,
// surrogates and control characters as strictly as the registry needs; it
// follows nesting on the call stack, hence kMaxDepth.
class BoostEvents {
public:
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);

    template <class Sink>
    explicit BoostEvents(Sink& sink) : records(sink) {}

    bool on_document_begin(boost::json::error_code&) { return true; }
    bool on_document_end(boost::json::error_code&) { return true; }
    bool on_object_begin(boost::json::error_code& ec) { return check(records.start_object(), ec); }
    bool on_object_end(std::size_t, boost::json::error_code& ec) { return check(records.end_object(), ec); }
    bool on_array_begin(boost::json::error_code& ec) { return check(records.start_array(), ec); }
    bool on_array_end(std::size_t, boost::json::error_code& ec) { return check(records.end_array(), ec); }
    // A long string, or one with escapes, can come in parts.
    bool on_key_part(boost::json::string_view s, std::size_t, boost::json::error_code&) { return part(s); }
    bool on_key(boost::json::string_view s, std::size_t, boost::json::error_code& ec) {
        return check(records.key(whole(s)), ec);
    }
    bool on_string_part(boost::json::string_view s, std::size_t, boost::json::error_code&) { return part(s); }
    bool on_string(boost::json::string_view s, std::size_t, boost::json::error_code& ec) {
        return check(records.string(whole(s)), ec);
    }
    bool on_number_part(boost::json::string_view, boost::json::error_code&) { return true; }
    bool on_int64(std::int64_t, boost::json::string_view, boost::json::error_code& ec) { return other(ec); }
    bool on_uint64(std::uint64_t, boost::json::string_view, boost::json::error_code& ec) { return other(ec); }
    bool on_double(double, boost::json::string_view, boost::json::error_code& ec) { return other(ec); }
    bool on_bool(bool, boost::json::error_code& ec) { return other(ec); }
    bool on_null(boost::json::error_code& ec) { return other(ec); }
    // Comments are refused by the parse options; these are never called.
    bool on_comment_part(boost::json::string_view, boost::json::error_code&) { return true; }
    bool on_comment(boost::json::string_view, boost::json::error_code&) { return true; }

    RecordHandler records;

private:
    static bool check(bool ok, boost::json::error_code& ec) {
        if (!ok) ec = boost::json::error::syntax;
        return ok;
    }
    bool other(boost::json::error_code& ec) { return check(records.other_value(), ec); }
    bool part(boost::json::string_view s) {
        parts_.append(s.data(), s.size());
        return true;
    }
    std::string_view whole(boost::json::string_view last) {
        if (parts_.empty()) return {last.data(), last.size()};
        parts_.append(last.data(), last.size());
        joined_.swap(parts_);
        parts_.clear();
        return joined_;
    }

    std::string parts_;
    std::string joined_;
};

// Deeper than any registry this program writes (three levels) by far, and
// shallow enough for the parser's recursion on a thread's default stack.
constexpr std::size_t kMaxDepth = 1000;

boost::json::parse_options parse_options() {
    boost::json::parse_options options;  // strict JSON: no comments, no trailing commas, valid UTF-8 only
    options.max_depth = kMaxDepth;
    return options;
}

// The whole text as one JSON value, nested at most kMaxDepth deep.
template <class Handler>
boost::json::error_code parse_all(boost::json::basic_parser<Handler>& parser, std::string_view text) {
    boost::json::error_code ec;
    const std::size_t used = parser.write_some(/*more=*/false, text.data(), text.size(), ec);
    if (!ec && used != text.size()) ec = boost::json::error::extra_data;
    return ec;
}

// Takes any value: the parser checks the syntax.
struct AnyValue {
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);
    bool on_document_begin(boost::json::error_code&) { return true; }
    bool on_document_end(boost::json::error_code&) { return true; }
    bool on_object_begin(boost::json::error_code&) { return true; }
    bool on_object_end(std::size_t, boost::json::error_code&) { return true; }
    bool on_array_begin(boost::json::error_code&) { return true; }
    bool on_array_end(std::size_t, boost::json::error_code&) { return true; }
    bool on_key_part(boost::json::string_view, std::size_t, boost::json::error_code&) { return true; }
    bool on_key(boost::json::string_view, std::size_t, boost::json::error_code&) { return true; }
    bool on_string_part(boost::json::string_view, std::size_t, boost::json::error_code&) { return true; }
    bool on_string(boost::json::string_view, std::size_t, boost::json::error_code&) { return true; }
    bool on_number_part(boost::json::string_view, boost::json::error_code&) { return true; }
    bool on_int64(std::int64_t, boost::json::string_view, boost::json::error_code&) { return true; }
    bool on_uint64(std::uint64_t, boost::json::string_view, boost::json::error_code&) { return true; }
    bool on_double(double, boost::json::string_view, boost::json::error_code&) { return true; }
    bool on_bool(bool, boost::json::error_code&) { return true; }
    bool on_null(boost::json::error_code&) { return true; }
    bool on_comment_part(boost::json::string_view, boost::json::error_code&) { return true; }
    bool on_comment(boost::json::string_view, boost::json::error_code&) { return true; }
};

// A text nested deeper than kMaxDepth, which in a registry only an ignored
// member can be, read in pieces that the parser can follow: every list or
// object that opens at a depth that is a multiple of kMaxDepth is cut out and
// checked on its own as one value, with those cut out of it in turn standing
// as `null`; what is left goes to `sink` as the document. A container is found
// by its bracket outside strings. Any piece that is not valid fails the read,
// as the text is then not valid either.
template <class Sink>
bool parses_deep(std::string_view text, Sink& sink) {
    std::vector<std::string> pieces(1);  // the document, then each container being cut out, innermost last
    std::size_t copied = 0;              // the text before this is in the pieces
    std::size_t depth = 0;
    bool in_string = false, escaped = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (in_string) {
            if (escaped) escaped = false;
            else if (c == '\\') escaped = true;
            else if (c == '"') in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '[' || c == '{') {
            if (++depth % kMaxDepth) continue;
            pieces.back().append(text.substr(copied, i - copied)).append("null");
            pieces.emplace_back();
            copied = i;
        } else if (c == ']' || c == '}') {
            if (depth == 0) return false;
            if (depth-- % kMaxDepth) continue;
            pieces.back().append(text.substr(copied, i + 1 - copied));
            copied = i + 1;
            AnyValue any;
            boost::json::basic_parser<AnyValue> parser(parse_options(), any);
            if (parse_all(parser, pieces.back())) return false;
            pieces.pop_back();
        }
    }
    if (pieces.size() != 1) return false;
    pieces.front().append(text.substr(copied));
    boost::json::basic_parser<BoostEvents> parser(parse_options(), sink);
    return !parse_all(parser, pieces.front()) && parser.handler().records.complete();
}

// `sink` is the records' vector or the function shown each record; `restart`
// undoes what the sink received before the rare second read of a deep text.
template <class Sink, class Restart>
bool parses_as_registry(std::string_view text, Sink& sink, Restart restart) {
    // A byte order mark, a NUL byte or text after the document is refused by
    // the parser as any other character out of place.
    boost::json::basic_parser<BoostEvents> parser(parse_options(), sink);
    const auto ec = parse_all(parser, text);
    if (!ec) return parser.handler().records.complete();
    if (ec != boost::json::error::too_deep) return false;
    restart();
    return parses_deep(text, sink);
}

// One record in the layout, from the indent of its "{" to its "}".
void append_record(std::string& out, json::StringWriter& strings, const CredentialEntry& e) {
    out += "  {\n";
    for (int f = 0; f < 4; ++f) {
        out += kKeyLines[f];
        strings.append(out, field(e, f));
        out += f < 3 ? ",\n" : "\n";
    }
    out += "  }";
}

}  // namespace

ParsedRegistry parse_registry_text(std::string_view text) {
    ParsedRegistry result;
    // A record takes at least about 130 bytes of text in the layout this program
    // writes, so this is room enough without regrowth; room never used costs
    // no memory.
    result.entries.reserve(text.size() / 128);
    if (parses_as_registry(text, result.entries, [&] { result.entries.clear(); })) {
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
// the library's string serialiser, one at a time, into one buffer. A document
// tree of the records would cost several times the memory and time.
std::string write_registry_text(std::span<const CredentialEntry> entries) {
    if (entries.empty()) return "[]";
    // The layout's bytes around the four values of one record.
    constexpr std::size_t kRecordOverhead = 98;
    std::size_t estimate = 4;
    for (const auto& e : entries)
        estimate += kRecordOverhead + e.key.username().size() + e.key.remote_path().size() + e.service_name.size() +
                    e.stored_date.size();
    std::string out;
    // Room for escapes too; pages reserved and never written cost no memory.
    out.reserve(estimate + estimate / 4);

    json::StringWriter strings;
    out += "[\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (i) out += ",\n";
        append_record(out, strings, entries[i]);
    }
    out += "\n]";
    return out;
}

std::string write_record_text(const CredentialEntry& entry) {
    std::string out;
    json::StringWriter strings;
    append_record(out, strings, entry);
    return out;
}

ScannedRegistry scan_registry_text(std::string_view text,
                                   const std::function<bool(const CredentialEntry&, RecordSpan)>& each) {
    // Each record is written again as the writer would write it and compared
    // with the text where it should stand; one scratch buffer serves them all.
    json::StringWriter strings;
    std::string expected;
    std::size_t at = 0;  // where the text stops being known to be in the layout
    std::size_t count = 0;
    bool in_layout = true;
    bool stopped = false;
    std::size_t shown = 0;  // records `each` has seen, which a second parse does not show again
    const std::function<bool(const CredentialEntry&)> record = [&](const CredentialEntry& e) {
        RecordSpan span;
        if (in_layout) {
            expected.assign(count ? ",\n" : "[\n");
            const std::size_t lead = expected.size();
            append_record(expected, strings, e);
            in_layout = text.substr(at, expected.size()) == expected;
            span = {at + lead, at + expected.size()};
            at += expected.size();
        }
        if (++count <= shown) return true;
        ++shown;
        if (!each(e, in_layout ? span : RecordSpan{})) stopped = true;
        return !stopped;
    };
    ScannedRegistry result;
    // A second parse, after nesting too deep for the first, shows the records again.
    if (parses_as_registry(text, record, [&] {
            at = count = 0;
            in_layout = true;
        })) {
        result.status = TextStatus::Ok;
        result.records = count;
        result.in_layout = in_layout && text.substr(at) == (count ? "\n]" : "[]");
        return result;
    }
    result.stopped = stopped;
    result.status = stopped || text::is_valid_utf8(text) ? TextStatus::InvalidDocument : TextStatus::InvalidUtf8;
    return result;
}

}  // namespace norvex::registry

/*
 * Turns a Boost.JSON value into text by walking it recursively and appending to a single string.
 * The walk picks a form by kind, and lists and objects call back into it one level deeper for what
 * they hold. All strings of a document, member names included, share one StringWriter.
 */
#include "json/json_text.h"

#include <charconv>

namespace norvex::json {
namespace {

class Writer {
public:
    Writer(std::string& out, Layout layout) : out_(out), indented_(layout == Layout::Indented) {}

    void value(const boost::json::value& v, std::size_t level) {
        switch (v.kind()) {
            case boost::json::kind::null: out_ += "null"; break;
            case boost::json::kind::bool_: out_ += v.get_bool() ? "true" : "false"; break;
            case boost::json::kind::int64: number(v.get_int64()); break;
            case boost::json::kind::uint64: number(v.get_uint64()); break;
            // No document or file of the program holds a fraction; the shortest
            // text that reads back as the same double.
            case boost::json::kind::double_: number(v.get_double()); break;
            case boost::json::kind::string: strings_.append(out_, v.get_string()); break;
            case boost::json::kind::array: array(v.get_array(), level); break;
            case boost::json::kind::object: object(v.get_object(), level); break;
        }
    }

    void object(const boost::json::object& o, std::size_t level) {
        // Handled apart because the closing next_line would otherwise put a line break between the
        // braces in the indented layout.
        if (o.empty()) {
            out_ += "{}";
            return;
        }
        out_ += '{';
        bool first = true;
        for (const auto& member : o) {
            next_line(!first, level + 1);
            first = false;
            strings_.append(out_, member.key());
            out_ += indented_ ? ": " : ":";
            value(member.value(), level + 1);
        }
        // No comma after the last member, and the closing brace goes back to the object's own
        // level.
        next_line(false, level);
        out_ += '}';
    }

private:
    template <class Number>
    void number(Number n) {
        // Room for the longest number, so the error of to_chars needs no check: a 64-bit integer
        // takes up to 20 characters, the shortest form of a double up to 24.
        char digits[32];
        const auto end = std::to_chars(digits, digits + sizeof digits, n).ptr;
        out_.append(digits, end);
    }

    void array(const boost::json::array& a, std::size_t level) {
        if (a.empty()) {
            out_ += "[]";
            return;
        }
        out_ += '[';
        for (std::size_t i = 0; i < a.size(); ++i) {
            next_line(i > 0, level + 1);
            value(a[i], level + 1);
        }
        next_line(false, level);
        out_ += ']';
    }

    // Between elements: the comma, then (indented) a new line at `level`.
    void next_line(bool comma, std::size_t level) {
        if (comma) out_ += ',';
        if (!indented_) return;
        out_ += '\n';
        // An element at level 2 starts after four spaces.
        out_.append(2 * level, ' ');
    }

    // Held by reference, so the string must outlive the writer.
    std::string& out_;
    bool indented_;
    StringWriter strings_;
};

}  // namespace

std::string write_json(const boost::json::value& value, Layout layout) {
    std::string out;
    Writer(out, layout).value(value, 0);
    return out;
}

std::string write_json(const boost::json::object& object, Layout layout) {
    std::string out;
    Writer(out, layout).object(object, 0);
    return out;
}

void StringWriter::append(std::string& out, std::string_view text) {
    // The serialiser reads from the caller's text as it goes, so that text must stay alive and
    // unchanged until the loop ends.
    serializer_.reset(boost::json::string_view(text.data(), text.size()));
    while (!serializer_.done()) {
        // Text that does not fit the buffer once escaped comes in several pieces; each is appended
        // before the next read overwrites the buffer.
        const boost::json::string_view piece = serializer_.read(buffer_, sizeof buffer_);
        out.append(piece.data(), piece.size());
    }
}

}  // namespace norvex::json

#include "profile/drive_profile.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>

#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/value_stack.hpp>

#include "identity/credential_key.h"
#include "json/json_text.h"
#include "text/control_characters.h"
#include "text/unicode.h"
#include "text/utf.h"

namespace norvex::profile {
namespace {

using Json = boost::json::value;

constexpr std::string_view kActionNames[] = {"create", "replace", "update", "delete"};

std::string in_quotes(std::string_view s) { return "\"" + text::show_control_characters(s) + "\""; }

// Deeper than any profile by far (a group name is four levels down), and
// shallow enough for the parser's recursion.
constexpr std::size_t kMaxDepth = 1000;

// Builds the document as the parser reads it, and notes a member given twice
// in one object: a document would keep one of them silently, and a profile
// that says two things of one drive is a mistake to show, not to guess at.
class DocumentEvents {
public:
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);

    bool on_document_begin(boost::json::error_code&) {
        stack_.reset();
        return true;
    }
    bool on_document_end(boost::json::error_code&) { return true; }
    bool on_object_begin(boost::json::error_code&) { return open(true); }
    bool on_object_end(std::size_t n, boost::json::error_code&) {
        stack_.push_object(n);
        frames_.pop_back();
        return true;
    }
    bool on_array_begin(boost::json::error_code&) { return open(false); }
    bool on_array_end(std::size_t n, boost::json::error_code&) {
        stack_.push_array(n);
        frames_.pop_back();
        return true;
    }
    // A long string, or one with escapes, can come in parts.
    bool on_key_part(boost::json::string_view s, std::size_t, boost::json::error_code&) {
        stack_.push_chars(s);
        key_.append(s.data(), s.size());
        return true;
    }
    bool on_key(boost::json::string_view s, std::size_t, boost::json::error_code&) {
        stack_.push_key(s);
        key_.append(s.data(), s.size());
        key(key_);
        key_.clear();
        return true;
    }
    bool on_string_part(boost::json::string_view s, std::size_t, boost::json::error_code&) {
        stack_.push_chars(s);
        return true;
    }
    bool on_string(boost::json::string_view s, std::size_t, boost::json::error_code&) {
        value();
        stack_.push_string(s);
        return true;
    }
    bool on_number_part(boost::json::string_view, boost::json::error_code&) { return true; }
    bool on_int64(std::int64_t i, boost::json::string_view, boost::json::error_code&) {
        value();
        stack_.push_int64(i);
        return true;
    }
    bool on_uint64(std::uint64_t u, boost::json::string_view, boost::json::error_code&) {
        value();
        stack_.push_uint64(u);
        return true;
    }
    bool on_double(double d, boost::json::string_view, boost::json::error_code&) {
        value();
        stack_.push_double(d);
        return true;
    }
    bool on_bool(bool b, boost::json::error_code&) {
        value();
        stack_.push_bool(b);
        return true;
    }
    bool on_null(boost::json::error_code&) {
        value();
        stack_.push_null();
        return true;
    }
    // Comments are refused by the parse options; these are never called.
    bool on_comment_part(boost::json::string_view, boost::json::error_code&) { return true; }
    bool on_comment(boost::json::string_view, boost::json::error_code&) { return true; }

    // The document, once the parse has succeeded.
    Json document() { return stack_.release(); }
    // The first member given twice, if any.
    const std::string& problem() const { return problem_; }

private:
    struct Frame {
        bool object;
        std::size_t values = 0;  // in an array: how many so far
        std::string key;         // in an object: the current member
        std::set<std::string> keys;
    };

    bool open(bool object) {
        value();
        frames_.push_back(Frame{object, 0, {}, {}});
        return true;
    }

    void key(const std::string& name) {
        Frame& frame = frames_.back();
        if (!frame.keys.insert(name).second && problem_.empty())
            problem_ = where() + "member " + in_quotes(name) + " is given twice";
        frame.key = name;
    }

    void value() {
        if (!frames_.empty() && !frames_.back().object) ++frames_.back().values;
    }

    // "entry N: " inside an entry of "drives", nothing elsewhere.
    std::string where() const {
        if (frames_.size() >= 3 && frames_[0].object && frames_[0].key == "drives" && !frames_[1].object)
            return "entry " + std::to_string(frames_[1].values) + ": ";
        return {};
    }

    boost::json::value_stack stack_;
    std::vector<Frame> frames_;
    std::string key_;  // the parts of a key read so far
    std::string problem_;
};

// "not valid JSON at line 3, column 5: " and what is wrong there, for a parse
// that failed at byte `at` of `text` (valid UTF-8).
std::string syntax_problem(std::string_view text, std::size_t at, boost::json::error_code ec) {
    using boost::json::error;
    if (ec == error::extra_data) at = std::min(text.find_first_not_of(" \t\r\n", at), text.size());
    const std::string_view before = text.substr(0, at);
    const std::size_t line_start = before.rfind('\n') + 1;  // 0 on the first line
    std::size_t column = 1;
    for (std::size_t i = line_start; i < at; ++i) column += (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
    const std::string where = "not valid JSON at line " + std::to_string(std::count(before.begin(), before.end(), '\n') + 1) +
                              ", column " + std::to_string(column) + ": ";
    if (ec == error::incomplete || at >= text.size()) return where + "the text ends inside the document";
    if (ec == error::extra_data) return where + "text after the end of the document";
    if (ec == error::too_deep)
        return where + "lists and objects nested more than " + std::to_string(kMaxDepth) + " deep";
    if (ec == error::exponent_overflow) return where + "a number's exponent is out of range";
    if (ec == error::expected_hex_digit) return where + "a \\u escape needs four hexadecimal digits";
    if (ec == error::illegal_leading_surrogate || ec == error::illegal_trailing_surrogate ||
        ec == error::expected_utf16_escape)
        return where + "a \\u escape of half a surrogate pair";
    // What stands there, to the end of its line or a few characters on.
    constexpr std::size_t kShown = 20;
    std::string_view rest = text.substr(at, text.find_first_of("\r\n", at) - at);
    if (rest.size() > kShown) {
        std::size_t cut = kShown;
        while (cut > 0 && (static_cast<unsigned char>(rest[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
        rest = rest.substr(0, cut);
    }
    return where + "unexpected text '" + text::show_control_characters(rest) + "'";
}

std::string_view type_name(const Json& v) {
    if (v.is_string()) return "a string";
    if (v.is_bool()) return "true or false";
    if (v.is_number()) return "a number";
    if (v.is_array()) return "a list";
    if (v.is_object()) return "an object";
    return "null";
}

// Collects the problems of one entry under its number.
class EntryChecker {
public:
    EntryChecker(std::size_t number, std::vector<std::string>& problems) : number_(number), problems_(problems) {}

    void problem(std::string_view member, const std::string& what) {
        problems_.push_back("entry " + std::to_string(number_) + ", member " + in_quotes(member) + ": " + what);
    }
    void entry_problem(const std::string& what) { problems_.push_back("entry " + std::to_string(number_) + ": " + what); }

    // The member's text, or nullopt after a problem when it is not a string.
    std::optional<std::string> text(std::string_view member, const Json& v) {
        if (v.is_string()) return std::string(v.get_string());
        problem(member, "must be a string, not " + std::string(type_name(v)));
        return std::nullopt;
    }
    // A text that is no control character and not empty: user names, labels, groups.
    std::optional<std::string> name(std::string_view member, const Json& v) {
        auto s = text(member, v);
        if (!s) return std::nullopt;
        if (s->empty()) {
            problem(member, "cannot be empty");
            return std::nullopt;
        }
        if (text::has_control_character(*s)) {
            problem(member, "cannot contain control characters: " + in_quotes(*s));
            return std::nullopt;
        }
        return s;
    }
    std::vector<std::string> groups(std::string_view member, const Json& v) {
        std::vector<std::string> names;
        if (!v.is_array()) {
            problem(member, "must be a list of group names, not " + std::string(type_name(v)));
            return names;
        }
        // An empty list would read as "no condition", and so as everyone: the
        // opposite of what a list of no groups says.
        if (v.get_array().empty() && member == "member_of") {
            problem(member, "an empty list applies to no one; to apply the entry to everyone, leave \"member_of\" out");
            return names;
        }
        for (const auto& g : v.get_array()) {
            if (auto n = name(member, g)) names.push_back(std::move(*n));
        }
        return names;
    }

private:
    std::size_t number_;
    std::vector<std::string>& problems_;
};

// Windows' limits on a share's path, in UTF-16 units: a share name (NNLEN)
// and the whole path (MAX_PATH less its terminating NUL; a drive whose root
// lies deeper would be out of reach of most programs). A server name is a DNS
// name at most.
constexpr std::size_t kMaxServerName = 253;
constexpr std::size_t kMaxShareName = 80;
constexpr std::size_t kMaxSharePath = 259;

// A path for a message: a very long one by its beginning only.
std::string shown_path(std::string_view path) {
    constexpr std::size_t kShown = 60;
    if (path.size() <= kShown + 3) return in_quotes(path);
    std::size_t cut = kShown;
    while (cut > 0 && (static_cast<unsigned char>(path[cut]) & 0xC0) == 0x80) --cut;  // not inside a character
    return "\"" + text::show_control_characters(path.substr(0, cut)) + "...\"";
}

// What is wrong with a share's path, if anything: it must be \\server\share
// with optional folders, each part a name (no device prefix, no "." or "..",
// no character that no file name may hold) within Windows' limits. A profile
// is read by every user's logon, so a path that Windows would take some other
// way, or only partly, is refused rather than passed on.
std::optional<std::string> share_path_problem(std::string_view path) {
    const std::string shown = shown_path(path);
    const std::string expected = " (expected \\\\server\\share, optionally with folders)";
    if (path.starts_with("\\\\?\\") || path.starts_with("\\\\.\\"))
        return shown + " is a device path, not a share" + expected;
    if (const std::size_t length = text::utf16_length(path); length > kMaxSharePath)
        return shown + " is " + std::to_string(length) + " characters long; Windows' limit for a path is " +
               std::to_string(kMaxSharePath);
    std::string_view rest = path.substr(2);
    if (rest.ends_with('\\')) rest.remove_suffix(1);  // the share itself, as "\\fs\share\" names it
    std::vector<std::string_view> parts;
    for (std::size_t start = 0;;) {
        const std::size_t end = rest.find('\\', start);
        parts.push_back(rest.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) break;
        start = end + 1;
    }
    if (parts.size() < 2) return shown + " names no share" + expected;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::string_view part = parts[i];
        const std::string_view what = i == 0 ? "the server name" : i == 1 ? "the share name" : "a folder name";
        if (part.empty()) return shown + " has an empty part (two backslashes in a row)" + expected;
        if (part == "." || part == "..") return shown + " has a part \"" + std::string(part) + "\"" + expected;
        if (const std::size_t bad = part.find_first_of("/:*?\"<>|"); bad != std::string_view::npos)
            return shown + ": " + std::string(what) + " cannot contain '" + part[bad] + "'" + expected;
        const std::size_t limit = i == 0 ? kMaxServerName : kMaxShareName;
        if (i < 2 && text::utf16_length(part) > limit)
            return shown + ": " + std::string(what) + " is longer than Windows' limit of " + std::to_string(limit) +
                   " characters";
    }
    return std::nullopt;
}

// The entry as far as it could be read; problems are added to `problems`.
DriveEntry check_entry(std::size_t number, const Json& v, std::vector<std::string>& problems) {
    EntryChecker check(number, problems);
    if (!v.is_object()) {
        check.entry_problem("must be an object, not " + std::string(type_name(v)));
        return DriveEntry{};
    }
    DriveEntry entry;
    entry.number = number;
    bool has_drive = false, has_path = false, any_free_letter = false;
    for (const auto& m : v.get_object()) {
        const std::string_view member = m.key();
        const Json& value = m.value();
        if (member == "drive") {
            has_drive = true;
            if (auto s = check.text(member, value)) {
                if (*s == kFirstFreeDrive) {
                    any_free_letter = true;
                } else if (auto letter = identity::DriveLetter::parse(*s)) {
                    entry.drive = letter;
                } else {
                    check.problem(member, in_quotes(*s) + " is not a drive letter (expected a letter such as \"P:\", "
                                                       "or \"*\" for the first free letter)");
                }
            }
        } else if (member == "path") {
            has_path = true;
            if (auto s = check.text(member, value)) {
                auto valid = identity::validate_remote_path(*s);
                if (!valid) check.problem(member, valid.error().text);
                else if (text::has_control_character(*s))
                    check.problem(member, "UNC path cannot contain control characters: " + shown_path(*s));
                else if (auto problem = share_path_problem(*s))
                    check.problem(member, *problem);
                else entry.path = std::move(*s);
            }
        } else if (member == "user") {
            if (auto s = check.name(member, value)) entry.user = std::move(*s);
        } else if (member == "label") {
            if (auto s = check.name(member, value)) entry.label = std::move(*s);
        } else if (member == "persistent") {
            if (value.is_bool()) entry.persistent = value.get_bool();
            else check.problem(member, "must be true or false, not " + std::string(type_name(value)));
        } else if (member == "remove_when_not_applied") {
            if (value.is_bool()) entry.remove_when_not_applied = value.get_bool();
            else check.problem(member, "must be true or false, not " + std::string(type_name(value)));
        } else if (member == "action") {
            if (auto s = check.text(member, value)) {
                auto* known = std::find(std::begin(kActionNames), std::end(kActionNames), *s);
                if (known == std::end(kActionNames))
                    check.problem(member, "unknown action " + in_quotes(*s) +
                                              " (expected \"create\", \"replace\", \"update\" or \"delete\")");
                else entry.action = static_cast<Action>(known - std::begin(kActionNames));
            }
        } else if (member == "when") {
            if (!value.is_object()) {
                check.problem(member, "must be an object, not " + std::string(type_name(value)));
                continue;
            }
            for (const auto& c : value.get_object()) {
                const std::string_view condition = c.key();
                const Json& groups = c.value();
                if (condition == "member_of") entry.member_of = check.groups(condition, groups);
                else if (condition == "not_member_of") entry.not_member_of = check.groups(condition, groups);
                else
                    check.problem(member, "unknown member " + in_quotes(condition) +
                                              " (expected \"member_of\" or \"not_member_of\")");
            }
        } else {
            check.entry_problem("unknown member " + in_quotes(member));
        }
    }
    if (!has_drive) check.entry_problem("member \"drive\" is missing");
    if (!has_path && entry.action != Action::Delete)
        check.entry_problem("member \"path\" is missing (only \"delete\" can do without)");
    if (any_free_letter && entry.action == Action::Delete)
        check.problem("drive", "\"*\" cannot be deleted: name the drive letter to delete");
    if (entry.remove_when_not_applied && entry.action == Action::Delete)
        check.problem("remove_when_not_applied", "a \"delete\" entry connects nothing that could be removed later");
    return entry;
}

void check_document(const Json& document, ParsedProfile& result) {
    auto& problems = result.problems;
    if (!document.is_object()) {
        problems.push_back("the profile must be a JSON object, not " + std::string(type_name(document)));
        return;
    }
    const Json* drives = nullptr;
    bool has_version = false;
    for (const auto& m : document.get_object()) {
        const std::string_view member = m.key();
        const Json& value = m.value();
        if (member == "version") {
            has_version = true;
            if (!value.is_int64() && !value.is_uint64()) {
                problems.push_back("member \"version\": must be the number 1, not " + std::string(type_name(value)));
            } else if (!value.is_int64() || value.get_int64() != 1) {
                problems.push_back("member \"version\": version " + json::write_json(value, json::Layout::OneLine) +
                                   " is not known to this norvex, which reads version 1");
            }
        } else if (member == "drives") {
            if (value.is_array()) drives = &value;
            else problems.push_back("member \"drives\": must be a list of drives, not " + std::string(type_name(value)));
        } else if (member == "$schema") {
            if (!value.is_string()) problems.push_back("member \"$schema\": must be a string");
        } else {
            problems.push_back("unknown member " + in_quotes(member) + " (expected \"version\" and \"drives\")");
        }
    }
    if (!has_version) problems.push_back("member \"version\" is missing (write \"version\": 1)");
    if (!drives) {
        if (!document.get_object().contains("drives")) problems.push_back("member \"drives\" is missing");
        return;
    }

    DriveProfile profile;
    std::vector<std::size_t> owner(identity::DriveLetter::kCount, 0);  // the entry that names each letter
    std::size_t number = 0;
    for (const auto& v : drives->get_array()) {
        ++number;
        DriveEntry entry = check_entry(number, v, problems);
        if (entry.drive) {
            std::size_t& first = owner[entry.drive->index()];
            if (first)
                problems.push_back("entry " + std::to_string(number) + ", member \"drive\": " + entry.drive->text() +
                                   " is already the drive of entry " + std::to_string(first));
            else
                first = number;
        }
        profile.drives.push_back(std::move(entry));
    }
    if (problems.empty()) result.profile = std::move(profile);
}

}  // namespace

std::string_view action_name(Action action) { return kActionNames[static_cast<int>(action)]; }

ParsedProfile parse_drive_profile(std::string_view text) {
    ParsedProfile result;
    if (text.starts_with("\xFF\xFE") || text.starts_with("\xFE\xFF")) {
        result.problems.push_back("the profile is UTF-16 text; save it as UTF-8");
        return result;
    }
    // A byte order mark is what Windows PowerShell 5.1 and older editors write
    // at the start of UTF-8: accepted, as the text after it is what counts.
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    // A second one is no whitespace: a file that holds two was put together
    // wrongly, which is said in so many words.
    if (text.starts_with("\xEF\xBB\xBF")) {
        result.problems.push_back("not valid JSON: a second byte order mark at byte 4");
        return result;
    }
    if (!text::is_valid_utf8(text)) {
        result.problems.push_back("the profile is not valid UTF-8 text");
        return result;
    }
    // Named as such: an editor may show a NUL byte as nothing at all.
    if (const void* nul = std::memchr(text.data(), 0, text.size())) {
        const auto at = static_cast<std::size_t>(static_cast<const char*>(nul) - text.data());
        result.problems.push_back("not valid JSON: a NUL character at byte " + std::to_string(at + 1));
        return result;
    }
    // The parse goes on past a member given twice, so that the document is
    // whole; the first such member is the problem shown, as it comes first.
    boost::json::parse_options options;  // strict JSON: no comments, no trailing commas
    options.max_depth = kMaxDepth;
    boost::json::basic_parser<DocumentEvents> parser(options);
    boost::json::error_code ec;
    const std::size_t used = parser.write_some(/*more=*/false, text.data(), text.size(), ec);
    if (!ec && used != text.size()) ec = boost::json::error::extra_data;
    if (!parser.handler().problem().empty() || ec) {
        result.problems.push_back(parser.handler().problem().empty() ? syntax_problem(text, used, ec)
                                                                      : parser.handler().problem());
        return result;
    }
    const Json document = parser.handler().document();
    check_document(document, result);
    return result;
}

}  // namespace norvex::profile

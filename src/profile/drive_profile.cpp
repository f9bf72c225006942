#include "profile/drive_profile.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <set>

#include <nlohmann/json.hpp>

#include "identity/credential_key.h"
#include "text/control_characters.h"
#include "text/unicode.h"
#include "text/utf.h"

namespace norvex::profile {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kActionNames[] = {"create", "replace", "update", "delete"};

std::string in_quotes(std::string_view s) { return "\"" + text::show_control_characters(s) + "\""; }

// Watches the parse as the library builds the document, and notes a member
// given twice in one object: the library would keep the last one silently,
// and a profile that says two things of one drive is a mistake to show, not
// to guess at.
class DuplicateMembers {
public:
    // The library's parser callback; answering true keeps every value.
    bool operator()(int, Json::parse_event_t event, Json& parsed) {
        switch (event) {
            case Json::parse_event_t::object_start:
            case Json::parse_event_t::array_start:
                value();
                frames_.push_back(Frame{event == Json::parse_event_t::object_start, 0, {}, {}});
                break;
            case Json::parse_event_t::object_end:
            case Json::parse_event_t::array_end: frames_.pop_back(); break;
            case Json::parse_event_t::key: key(parsed.get_ref<const std::string&>()); break;
            case Json::parse_event_t::value: value(); break;
        }
        return true;
    }

    // The first member given twice, if any.
    const std::string& problem() const { return problem_; }

private:
    struct Frame {
        bool object;
        std::size_t values = 0;  // in an array: how many so far
        std::string key;         // in an object: the current member
        std::set<std::string> keys;
    };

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

    std::vector<Frame> frames_;
    std::string problem_;
};

// The parser's own message, from its position on:
// "[json.exception.parse_error.101] parse error at line 3, column 5: syntax error ..."
std::string syntax_problem(std::string_view what) {
    // The parser quotes what it read byte by byte, which can end inside a
    // character: such a quote is left out rather than shown broken.
    if (!text::is_valid_utf8(what)) what = what.substr(0, what.find("; last read"));
    if (!text::is_valid_utf8(what)) return "not valid JSON";
    std::size_t at = what.find("at line ");
    return "not valid JSON" + std::string(at == std::string_view::npos ? std::string_view(": ") : " ") +
           text::show_control_characters(what.substr(at == std::string_view::npos ? 0 : at));
}

std::string_view type_name(const Json& v) {
    if (v.is_string()) return "a string";
    if (v.is_boolean()) return "true or false";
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
        if (v.is_string()) return v.get<std::string>();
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
        if (v.empty() && member == "member_of") {
            problem(member, "an empty list applies to no one; to apply the entry to everyone, leave \"member_of\" out");
            return names;
        }
        for (const auto& g : v) {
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
    for (const auto& [member, value] : v.items()) {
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
            if (value.is_boolean()) entry.persistent = value.get<bool>();
            else check.problem(member, "must be true or false, not " + std::string(type_name(value)));
        } else if (member == "remove_when_not_applied") {
            if (value.is_boolean()) entry.remove_when_not_applied = value.get<bool>();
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
            for (const auto& [condition, groups] : value.items()) {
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
    for (const auto& [member, value] : document.items()) {
        if (member == "version") {
            has_version = true;
            if (!value.is_number_integer()) {
                problems.push_back("member \"version\": must be the number 1, not " + std::string(type_name(value)));
            } else if (value.get<std::int64_t>() != 1) {
                problems.push_back("member \"version\": version " + value.dump() +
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
        if (!document.contains("drives")) problems.push_back("member \"drives\" is missing");
        return;
    }

    DriveProfile profile;
    std::vector<std::size_t> owner(identity::DriveLetter::kCount, 0);  // the entry that names each letter
    std::size_t number = 0;
    for (const auto& v : *drives) {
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
    // The parser would skip a second one too; it is no whitespace, and a file
    // that holds two was put together wrongly.
    if (text.starts_with("\xEF\xBB\xBF")) {
        result.problems.push_back("not valid JSON: a second byte order mark at byte 4");
        return result;
    }
    if (!text::is_valid_utf8(text)) {
        result.problems.push_back("the profile is not valid UTF-8 text");
        return result;
    }
    // The parser would take a NUL byte for the end of the text.
    if (const void* nul = std::memchr(text.data(), 0, text.size())) {
        const auto at = static_cast<std::size_t>(static_cast<const char*>(nul) - text.data());
        result.problems.push_back("not valid JSON: a NUL character at byte " + std::to_string(at + 1));
        return result;
    }
    // The parse goes on past a member given twice, so that the document is
    // whole; the first such member is the problem shown, as it comes first.
    DuplicateMembers duplicates;
    Json document;
    std::string syntax;
    try {
        document = Json::parse(text.begin(), text.end(), std::ref(duplicates), /*allow_exceptions=*/true,
                               /*ignore_comments=*/false);
    } catch (const Json::exception& e) {  // a parse error, or a number beyond the double range
        syntax = syntax_problem(e.what());
    }
    if (!duplicates.problem().empty() || !syntax.empty()) {
        result.problems.push_back(duplicates.problem().empty() ? syntax : duplicates.problem());
        return result;
    }
    check_document(document, result);
    return result;
}

}  // namespace norvex::profile

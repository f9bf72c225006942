// Locating, loading and saving the registry, and the updates the commands make.
#include <gtest/gtest.h>

#include "fakes/fake_system.h"
#include "registry/command_updates.h"
#include "registry/registry.h"

namespace norvex::registry {
namespace {

using namespace std::chrono;
using fakes::FakeSystem;

// The tests place files here directly while the updates work out the path themselves, so both must
// agree; the RegistryPath test checks that they do.
constexpr const char* kPath = FakeSystem::registry_path;
constexpr const char* kFolder = "C:\\Users\\jdoe\\AppData\\Roaming\\Norvex";
const Error kDenied{"Access is denied. (os error 5)"};

// The default date "old" tells records apart after an update: one that was left alone still has
// it, one that was stored has the clock's date.
CredentialEntry entry(std::string user, std::string path, std::string service = "svc", std::string date = "old") {
    return {{std::move(user), std::move(path)}, std::move(service), std::move(date)};
}

// This expects a valid registry: at() throws when there is no file, and an invalid text fails the
// test instead of passing as an empty list.
std::vector<CredentialEntry> file_entries(FakeSystem& f) {
    auto parsed = parse_registry_text(f.files.files.at(kPath));
    EXPECT_EQ(parsed.status, TextStatus::Ok);
    return parsed.entries;
}

// Writes straight into the fake's map, past the lock and the count of replaces, so a test can
// still expect zero replaces after it.
void put(FakeSystem& f, const std::vector<CredentialEntry>& entries) {
    f.files.files[kPath] = write_registry_text(entries);
}

// The updates of store and cleanup.
auto add_entry(FakeSystem& f, std::string_view user, std::string_view path, std::string_view service) {
    // This works out the registry path and creates its folder as well, so failures of those steps
    // also reach the tests through it.
    return testing::store_update(f.sys, user, path, service);
}
auto prune(FakeSystem& f, const std::function<Result<bool>(const CredentialEntry&)>& keep) {
    return testing::cleanup_update(f.sys, keep);
}

// Fractions round down on both sides of 1970: 53.999 seconds stays 53, and half a second before
// the epoch is 23:59:59 of the day before. 2000 has a 29 February and 1900 has none, so the two
// 1900 times, one second apart, go from 28 February to 1 March.
TEST(StoredDate, FormatsUtcCivilTimeWithSecondsTruncated) {
    struct Case {
        system_clock::time_point t;
        const char* text;
    } cases[] = {
        {system_clock::time_point{seconds(1741944413) + milliseconds(999)}, "2025-03-14 09:26:53 UTC"},
        {system_clock::time_point{}, "1970-01-01 00:00:00 UTC"},
        {system_clock::time_point{seconds(951825600)}, "2000-02-29 12:00:00 UTC"},
        // Before 1970 a fraction must not round the time up into the next second.
        {system_clock::time_point{milliseconds(-500)}, "1969-12-31 23:59:59 UTC"},
        {system_clock::time_point{seconds(-2203891201)}, "1900-02-28 23:59:59 UTC"},
        {system_clock::time_point{seconds(-2203891200)}, "1900-03-01 00:00:00 UTC"},
        {system_clock::time_point{seconds(-8520336000)}, "1700-01-01 00:00:00 UTC"},
    };
    for (const auto& c : cases) EXPECT_EQ(format_stored_date(c.t), c.text);
}

TEST(RegistryPath, IsUnderTheRoamingFolderWhichItCreates) {
    FakeSystem f;
    auto path = registry_path_creating_folder(f.sys);
    ASSERT_TRUE(path) << path.error().text;
    EXPECT_EQ(*path, kPath);
    EXPECT_TRUE(f.files.dirs.contains(kFolder));
    // Only the folder is made; the registry file appears with the first save.
    EXPECT_TRUE(f.files.files.empty());
}

TEST(RegistryPath, Failures) {
    FakeSystem no_folder;
    // With no folder and no error to tell of, the message stands alone; the next case adds the
    // cause after a colon.
    no_folder.folders.roaming.reset();
    EXPECT_EQ(registry_path_creating_folder(no_folder.sys).error().text, "Could not find config directory");

    FakeSystem no_shell;
    no_shell.folders.lookup_error =
        Error{"Could not load shell32.dll: Module not found. (os error 126)", ErrorKind::SystemComponentMissing, 126};
    EXPECT_EQ(registry_path_creating_folder(no_shell.sys).error().text,
              "Could not find config directory: Could not load shell32.dll: Module not found. (os error 126)");

    FakeSystem denied;
    denied.files.mkdir_errors.emplace(kFolder, kDenied);
    // An error from creating the folder is passed on with its own text, not under the message
    // about the config directory.
    EXPECT_EQ(registry_path_creating_folder(denied.sys).error().text, kDenied.text);
}

TEST(ReadRegistry, MissingFileIsEmptyAndNotCreated) {
    FakeSystem f;
    auto loaded = read_registry(f.files, kPath);
    ASSERT_TRUE(loaded);
    EXPECT_TRUE(loaded->entries.empty());
    EXPECT_FALSE(loaded->invalid_document);
    EXPECT_FALSE(f.files.files.contains(kPath));
}

TEST(ReadRegistry, Errors) {
    FakeSystem f;
    // The content is a valid empty registry, so the error can only come from the failed read.
    f.files.files[kPath] = "[]";
    f.files.read_errors.emplace(kPath, kDenied);
    EXPECT_EQ(read_registry(f.files, kPath).error().text, kDenied.text);

    // Left in place, the denial would hide the two cases that follow.
    f.files.read_errors.clear();
    // The byte 0xFF cannot occur in UTF-8. Such a file is an error and not an invalid document,
    // which means an update stops instead of setting it aside.
    f.files.files[kPath] = "[[\"\xFF\",\"p\",\"s\",\"d\"]]";
    EXPECT_EQ(read_registry(f.files, kPath).error().text, "stream did not contain valid UTF-8");

    // This is JSON, but not a list. The read succeeds with the flag set, so an update can go on
    // and keep the file as a copy.
    f.files.files[kPath] = "{}";
    auto invalid = read_registry(f.files, kPath);
    ASSERT_TRUE(invalid);
    EXPECT_TRUE(invalid->entries.empty());
    EXPECT_TRUE(invalid->invalid_document);
}

TEST(UserEntries, MatchUserNameInAnyCaseInRegistryOrder) {
    FakeSystem f;
    // A trailing space makes another user. The sharp s must not match "STRASSE", so names are not
    // compared by a folding that turns one letter into two.
    put(f, {entry("CORP\\jdoe", "\\\\a\\x"), entry("corp\\jdoe", "\\\\b\\x"), entry("CORP\\jdoe", "\\\\c\\x"),
            entry("CORP\\jdoe ", "\\\\d\\x"), entry("stra\u00dfe", "\\\\e\\x")});
    const std::vector both{entry("CORP\\jdoe", "\\\\a\\x"), entry("corp\\jdoe", "\\\\b\\x"),
                           entry("CORP\\jdoe", "\\\\c\\x")};
    const auto entries = file_entries(f);
    EXPECT_EQ(user_entries(entries, "CORP\\jdoe"), both);
    EXPECT_EQ(user_entries(entries, "corp\\JDOE"), both);
    EXPECT_TRUE(user_entries(entries, "STRASSE").empty());
    EXPECT_TRUE(user_entries(entries, "nobody").empty());
}

TEST(AddEntry, CreatesTheRegistryWithADatedRecord) {
    FakeSystem f;
    auto report = add_entry(f, "CORP\\jdoe", "\\\\srv\\share", "Norvex___srv_share_CORP_jdoe");
    ASSERT_TRUE(report) << report.error().text;
    // There was no file before, which is not the same as an invalid one, so no copy is reported.
    EXPECT_FALSE(report->kept_invalid_copy);
    EXPECT_EQ(file_entries(f), (std::vector{entry("CORP\\jdoe", "\\\\srv\\share", "Norvex___srv_share_CORP_jdoe",
                                                  "2025-03-14 09:26:53 UTC")}));
}

// Stored again, a share ends up once, last, with the new service and date;
// user names and paths compare without regard to case, as Windows compares
// them, so a record written in another case is the same share.
TEST(AddEntry, ReplacesEveryRecordOfTheShareAndKeepsTheOthersInOrder) {
    FakeSystem f;
    // Four of the seven records are the share: two spelled alike, one with the user in another
    // case, one with the path in another case. A trailing backslash makes a different path, so the
    // last one stays.
    put(f, {entry("u", "\\\\s\\a", "one"), entry("u", "\\\\s\\b"), entry("U", "\\\\s\\a"), entry("u", "\\\\s\\A"),
            entry("u", "\\\\s\\a", "two"), entry("v", "\\\\s\\a"), entry("u", "\\\\s\\a\\")});
    ASSERT_TRUE(add_entry(f, "u", "\\\\s\\a", "new"));
    // Three records are kept in their order and one is added at the end, so the file holds four.
    EXPECT_EQ(file_entries(f), (std::vector{entry("u", "\\\\s\\b"), entry("v", "\\\\s\\a"), entry("u", "\\\\s\\a\\"),
                                            entry("u", "\\\\s\\a", "new", "2025-03-14 09:26:53 UTC")}));
}

// A save killed before its rename leaves its temporary file; the next update
// under the lock removes every such file, and nothing else.
TEST(AddEntry, RemovesLeftoverTemporaryFilesOfTheRegistryBeforeItsSave) {
    FakeSystem f;
    const std::string path = kPath;
    // A leftover is the registry's full path followed by ".tmp-" and two numbers.
    const std::vector<std::string> leftovers = {path + ".tmp-1-0", path + ".tmp-4242-7"};
    // Near misses that must survive: other suffixes on the registry's name, a temporary file of
    // another file, and one of the same name in a subfolder.
    const std::vector<std::string> others = {path + ".lock2", path + ".invalid-20250101T000000Z",
                                             std::string(kFolder) + "\\other.json.tmp-1-0",
                                             std::string(kFolder) + "\\sub\\credentials_registry.json.tmp-1-0"};
    for (const auto& name : leftovers) f.files.files[name] = "[\n  {\n    \"user";
    for (const auto& name : others) f.files.files[name] = "keep";
    f.files.remove_errors.emplace(leftovers[0], kDenied);  // held by a scanner: left for the next update

    // The leftover that cannot be removed must not fail the update, as the save does not depend on
    // it.
    ASSERT_TRUE(add_entry(f, "u", "p", "s"));

    EXPECT_TRUE(f.files.files.contains(leftovers[0]));
    EXPECT_FALSE(f.files.files.contains(leftovers[1]));
    for (const auto& name : others) EXPECT_EQ(f.files.files[name], "keep") << name;
    EXPECT_EQ(file_entries(f).size(), 1u);

    // Removals and prunes that write clean up as well.
    f.files.remove_errors.clear();
    // Both changes below need a record to drop, since an update that changes nothing does not
    // save. The removal takes the first record and the prune the second.
    put(f, {entry("u", "p"), entry("v", "q")});
    f.files.files[leftovers[1]] = "x";
    // With the error cleared, this update also removes the leftover that the earlier one had to
    // leave.
    ASSERT_TRUE(remove_registry_entry(f.sys, {"u", "p"}));
    EXPECT_FALSE(f.files.files.contains(leftovers[0]));
    EXPECT_FALSE(f.files.files.contains(leftovers[1]));
    f.files.files[leftovers[1]] = "x";
    ASSERT_TRUE(prune(f, [](const CredentialEntry&) -> Result<bool> { return false; }));
    EXPECT_FALSE(f.files.files.contains(leftovers[1]));
}

TEST(AddEntry, KeepsAnInvalidRegistryBesideItUnderAFreeName) {
    FakeSystem f;
    // The fake clock gives this stamp, and it is taken both plain and with "-1", so the next free
    // name ends in "-2". An earlier copy must not be overwritten.
    const std::string kept = std::string(kPath) + ".invalid-20250314T092653Z";
    f.files.files[kept] = "earlier copy";
    f.files.files[kept + "-1"] = "earlier copy 1";
    // The list itself is valid, but the byte order mark in front of it makes the whole text an
    // invalid document.
    f.files.files[kPath] = "\xEF\xBB\xBF[]";
    auto report = add_entry(f, "u", "p", "s");
    ASSERT_TRUE(report) << report.error().text;
    EXPECT_EQ(report->kept_invalid_copy, kept + "-2");
    // The copy keeps the mark too: it is the old file as it was, not a repaired one.
    EXPECT_EQ(f.files.files[kept + "-2"], "\xEF\xBB\xBF[]");
    EXPECT_EQ(f.files.files[kept], "earlier copy");
    EXPECT_EQ(f.files.files[kept + "-1"], "earlier copy 1");
    EXPECT_EQ(file_entries(f).size(), 1u);
}

TEST(AddEntry, ErrorsLeaveTheFileAsItWas) {
    FakeSystem utf8;
    // Not valid UTF-8, so the read itself fails and the update ends before there is anything to
    // save or set aside.
    utf8.files.files[kPath] = "\xFF";
    EXPECT_EQ(add_entry(utf8, "u", "p", "s").error().text, "stream did not contain valid UTF-8");
    EXPECT_EQ(utf8.files.files[kPath], "\xFF");
    EXPECT_EQ(utf8.files.replaces, 0);

    FakeSystem no_folder;
    no_folder.folders.roaming.reset();
    EXPECT_EQ(add_entry(no_folder, "u", "p", "s").error().text, "Could not find config directory");

    FakeSystem write_denied;
    // Here the read finds no file and the error comes from the save, whose text must reach the
    // caller unchanged.
    write_denied.files.write_errors.emplace(kPath, kDenied);
    EXPECT_EQ(add_entry(write_denied, "u", "p", "s").error().text, kDenied.text);
}

// A registry that cannot be looked at is not a missing one: writing a new
// registry over it would lose every record in it.
TEST(AddEntry, AFailedExistenceCheckIsAnErrorAndNothingIsWritten) {
    const Error sharing = fakes::os_error(ErrorKind::Other, 32);
    const std::string kept = std::string(kPath) + ".invalid-20250314T092653Z";
    struct Case {
        const char* name;
        // Empty when the case starts with no registry file.
        std::optional<std::string> content;
        std::string failing_path;
    };
    // In the first case the file looks absent, but the check failed, so it may still be there. In
    // the second the name for the copy may be taken, so the invalid registry must stay where it
    // is.
    const Case cases[] = {
        {"the registry itself, with no file seen", std::nullopt, kPath},
        {"the name for the kept copy of an invalid registry", "{}", kept},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSystem f;
        if (c.content) f.files.files[kPath] = *c.content;
        f.files.exists_errors.emplace(c.failing_path, sharing);
        auto report = add_entry(f, "u", "p", "s");
        ASSERT_FALSE(report);
        EXPECT_EQ(report.error().text, sharing.text);
        EXPECT_EQ(report.error().kind, ErrorKind::Other);
        // An error in either check must come before the first write, so that neither a new
        // registry nor a copy is left behind.
        EXPECT_EQ(f.files.replaces, 0);
        EXPECT_EQ(f.files.files.contains(kPath), c.content.has_value());
        if (c.content) {
            EXPECT_EQ(f.files.files[kPath], *c.content);
        }
        EXPECT_FALSE(f.files.files.contains(kept));
    }
}

TEST(RemoveEntry, RemovesEveryRecordOfTheShare) {
    FakeSystem f;
    // Three of the five records match, one of them with both user and path in another case, and
    // all three must go in one call.
    put(f, {entry("u", "a"), entry("u", "b"), entry("u", "a"), entry("U", "A"), entry("v", "a")});
    ASSERT_TRUE(remove_registry_entry(f.sys, {"u", "a"}));
    EXPECT_EQ(file_entries(f), (std::vector{entry("u", "b"), entry("v", "a")}));
}

TEST(RemoveEntry, UnrecordedShareLeavesTheFileUntouched) {
    // Neither text holds the record: the first lists another share, the second cannot be parsed at
    // all. Removing what is not there succeeds in both.
    for (std::string content : {write_registry_text(std::vector{entry("u", "a")}), std::string("{not json")}) {
        FakeSystem f;
        f.files.files[kPath] = content;
        auto report = remove_registry_entry(f.sys, {"u", "b"});
        ASSERT_TRUE(report) << report.error().text;
        // An invalid file is set aside only when a save replaces it, and here nothing is saved.
        EXPECT_FALSE(report->kept_invalid_copy);
        // Only the invalid text begins with a brace, as a written registry begins with a bracket.
        EXPECT_EQ(report->left_invalid_document, content.starts_with("{"));
        EXPECT_EQ(f.files.replaces, 0);
        EXPECT_EQ(f.files.files[kPath], content);
    }
}

TEST(Prune, AsksOncePerRecordInOrderAndSavesOnlyWhenSomethingWasDropped) {
    FakeSystem f;
    put(f, {entry("a", "1"), entry("b", "2"), entry("c", "3")});
    std::vector<std::string> asked;
    auto keep_all = [&](const CredentialEntry& e) -> Result<bool> {
        asked.push_back(e.key.username());
        return true;
    };
    EXPECT_EQ(prune(f, keep_all)->dropped, 0u);
    EXPECT_EQ(asked, (std::vector<std::string>{"a", "b", "c"}));
    // Keeping every record must not rewrite the file, even with the same content.
    EXPECT_EQ(f.files.replaces, 0);

    auto drop_b = [](const CredentialEntry& e) -> Result<bool> { return e.key.username() != "b"; };
    EXPECT_EQ(prune(f, drop_b)->dropped, 1u);
    EXPECT_EQ(file_entries(f), (std::vector{entry("a", "1"), entry("c", "3")}));

    auto drop_all = [](const CredentialEntry&) -> Result<bool> { return false; };
    EXPECT_EQ(prune(f, drop_all)->dropped, 2u);
    // An emptied registry stays as an empty list, whereas the file of applied drives is removed
    // when nothing is left in it.
    EXPECT_EQ(f.files.files[kPath], "[]");

    FakeSystem empty;
    // With no file there is no record to ask about, and the prune must not create one.
    EXPECT_EQ(prune(empty, drop_all)->dropped, 0u);
    EXPECT_EQ(empty.files.replaces, 0);

    FakeSystem invalid;
    invalid.files.files[kPath] = "{not json";
    auto report = prune(invalid, drop_all);
    // An invalid document yields no records, so nothing is dropped and nothing saved; the flag
    // lets the command report it.
    EXPECT_EQ(report->dropped, 0u);
    EXPECT_TRUE(report->invalid_document);
    EXPECT_EQ(invalid.files.files[kPath], "{not json");
}

TEST(Prune, AnErrorFromTheTestEndsItBeforeAnythingIsWritten) {
    FakeSystem f;
    put(f, {entry("a", "1"), entry("b", "2"), entry("c", "3")});
    const std::string before = f.files.files[kPath];
    int asked = 0;
    auto failing = [&](const CredentialEntry& e) -> Result<bool> {
        ++asked;
        // The first record has already been answered with false, to be dropped, when the second
        // one fails. That earlier answer must not be saved.
        if (e.key.username() == "b") return fail("vault unavailable");
        return false;
    };
    EXPECT_EQ(prune(f, failing).error().text, "vault unavailable");
    // The third record is not asked about after the error.
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(f.files.files[kPath], before);
}

// Another run holds the lock: the update waits, says so once after two
// seconds, and after a minute gives up having written nothing.
// Store and delete change the text where the pair's records stand; the file
// must come out exactly as an update that writes every record anew makes it,
// wherever the pair's records stand and whatever the file held.
TEST(PairUpdate, WritesWhatAWholeRewriteWrites) {
    const auto p = [](const char* path) { return entry("u", path); };
    // The pair is u and a. The layouts place it nowhere, first, in the middle, last, several times
    // in mixed case, and as the sole content, because removing a record from the text also has to
    // get the commas and brackets around it right. The last layout adds characters that JSON must
    // escape.
    const std::vector<std::vector<CredentialEntry>> layouts = {
        {},
        {p("a")},
        {p("b")},
        {p("a"), p("b"), p("c")},
        {p("b"), p("a"), p("c")},
        {p("b"), p("c"), p("a")},
        {p("a"), p("A"), p("b"), entry("U", "a"), entry("U", "a"), p("c"), p("a")},
        {p("a"), p("a")},
        {entry("v", "a"), p("a\\"), entry("u\n\"", "a\x01")},
    };
    std::vector<std::optional<std::string>> files;  // nullopt: no file
    files.push_back(std::nullopt);
    for (const auto& records : layouts) files.push_back(write_registry_text(records));
    // Valid, but not in the layout: written anew whole.
    files.push_back(R"([{"username":"u","remote_path":"a","service_name":"s","stored_date":"d"},)"
                    R"(["u","b","s","d"]])");
    // The indent is the one the registry uses, but the extra field is not, so a check of the first
    // few lines alone would mistake it for the layout.
    files.push_back("[\n  {\n    \"username\": \"u\",\n    \"remote_path\": \"b\",\n    \"service_name\": \"s\",\n"
                    "    \"stored_date\": \"d\",\n    \"extra\": 1\n  }\n]");
    files.push_back("{not json");
    for (const auto& file : files) {
        for (const bool store : {true, false}) {
            // Two systems start with the same file and the same fake time, so dates and names of
            // kept copies come out equal and any difference is due to the way the text was
            // written.
            FakeSystem whole, pair;
            if (file) whole.files.files[kPath] = pair.files.files[kPath] = *file;
            // The expected side goes through begin, which is not told of a pair. It is a lambda
            // because ASSIGN_OR_RETURN leaves the enclosing function on an error, which the test
            // body could not return.
            auto expected = [&]() -> Result<UpdateReport> {
                ASSIGN_OR_RETURN(auto update, RegistryUpdate::begin(whole.sys, kPath));
                if (store) update.add({"u", "a"}, "new");
                else if (update.remove({"u", "a"}) == 0) return UpdateReport{};
                // Reached on a store, or on a delete that dropped something; a delete that finds
                // nothing returns above without saving, as remove_registry_entry does.
                return update.save();
            }();
            auto got = store ? add_entry(pair, "u", "a", "new") : remove_registry_entry(pair.sys, {"u", "a"});
            const std::string what = (file ? *file : "no file") + (store ? " (store)" : " (delete)");
            ASSERT_TRUE(expected) << what;
            ASSERT_TRUE(got) << what << ": " << got.error().text;
            // All files are compared, not just the registry, so a copy kept under another name or
            // a temporary file left behind would show.
            EXPECT_EQ(pair.files.files, whole.files.files) << what;
            EXPECT_EQ(got->kept_invalid_copy, expected->kept_invalid_copy) << what;
        }
    }
}

// A record met while reading counts only in a registry document: store's
// check of the other records ignores an invalid file, which it replaces.
TEST(PairUpdate, AVisitorsErrorCountsOnlyForAValidDocument) {
    // The visitor fails on the first record of the file and accepts the second.
    const auto refuse = [](const CredentialEntry& e) -> Result<void> {
        if (e.key.remote_path() == "x") return fail("refused");
        return {};
    };
    const std::string valid = write_registry_text(std::vector{entry("u", "x"), entry("u", "y")});
    // Without its last character the text lacks the closing bracket, yet the record "x" in it is
    // whole and can be met before the end is missed. The error must then be dropped, as the file
    // is no registry.
    for (const auto& [text, refused] : {std::pair{valid, true}, std::pair{valid.substr(0, valid.size() - 1), false}}) {
        FakeSystem f;
        f.files.files[kPath] = text;
        auto update = RegistryUpdate::begin_for_pair(f.sys, kPath, identity::CredentialKey("u", "a"), refuse);
        // The update must fail in just the case where the document is valid.
        ASSERT_EQ(!update, refused) << text;
        if (refused) EXPECT_EQ(update.error().text, "refused");
        else EXPECT_TRUE(update->invalid_document());
    }
}

// What a pair's update wrote is what it holds afterwards: its records, and a
// second change saved on top of it.
TEST(PairUpdate, AfterASaveHoldsWhatItWrote) {
    for (const bool store : {true, false}) {
        FakeSystem f;
        put(f, {entry("u", "a"), entry("v", "b")});
        auto update = RegistryUpdate::begin_for_pair(f.sys, kPath, identity::CredentialKey("u", "a"));
        ASSERT_TRUE(update) << update.error().text;
        if (store)
            update->add({"u", "a"}, "new");
        else
            update->remove({"u", "a"});
        ASSERT_TRUE(update->save());
        // A change made in the text must also reach the records held in memory, or the next save
        // would start from a stale list.
        EXPECT_EQ(update->entries(), file_entries(f)) << store;
        // A different pair from the one the update began with, so the second save cannot rely on
        // where the first pair stood.
        update->add({"w", "c"}, "third");
        ASSERT_TRUE(update->save());
        EXPECT_EQ(update->entries(), file_entries(f)) << store;
        // A store leaves v, u and w, a delete only v and w.
        EXPECT_EQ(file_entries(f).size(), store ? 3u : 2u);
    }
}

TEST(RegistryLock, WaitsSaysSoAfterTwoSecondsAndGivesUpAfterAMinute) {
    const std::string notice = std::string("[INFO] Waiting for another norvex to finish with the registry file ") +
                               kPath + "\n";
    struct Case {
        const char* name;
        // How many tries find the lock held before it is free. 60 are enough to pass two seconds
        // but not a minute; 1 << 30 cannot be used up.
        int busy_tries;
        std::string err;
        bool gives_up;
    };
    const Case cases[] = {
        {"free", 0, "", false},
        {"held for a moment", 3, "", false},
        {"held past two seconds", 60, notice, false},
        {"held for good", 1 << 30, notice, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSystem f;
        put(f, {entry("u", "a")});
        const std::string before = f.files.files[kPath];
        f.files.lock_busy_tries = c.busy_tries;
        auto report = add_entry(f, "v", "b", "s");
        // The text is compared whole, so a notice printed twice, or one printed during a short
        // wait, fails the case.
        EXPECT_EQ(f.err.text, c.err);
        std::uint64_t slept = 0;
        // Tries take no time with this fake, so the sum of the pauses is the whole wait and can be
        // compared exactly with the limit.
        for (auto ms : f.clock.sleeps) slept += ms;
        if (c.gives_up) {
            ASSERT_FALSE(report);
            EXPECT_EQ(report.error().text, std::string("Gave up after waiting 60 seconds for another norvex to finish "
                                                       "with the registry file ") + kPath + "; nothing was changed");
            EXPECT_EQ(slept, kLockGiveUpAfterMs);
            // Giving up comes before the read, so the record already there is untouched and the
            // new one is not added.
            EXPECT_EQ(f.files.files[kPath], before);
            EXPECT_EQ(f.files.replaces, 0);
        } else {
            ASSERT_TRUE(report) << report.error().text;
            EXPECT_EQ(file_entries(f).size(), 2u);
            EXPECT_LT(slept, kLockGiveUpAfterMs);
        }
    }
}

TEST(RegistryLock, AFailureToTakeItIsAnErrorAndNothingIsWritten) {
    FakeSystem f;
    f.files.lock_error = kDenied;
    // The error is returned as it is, without the text about giving up that a busy lock leads to.
    EXPECT_EQ(add_entry(f, "u", "a", "s").error().text, kDenied.text);
    EXPECT_FALSE(f.files.files.contains(kPath));
}

// The lock is held from the read to the end of the update, whatever the
// command does in between: another update meanwhile waits for it.
TEST(RegistryUpdate, HoldsTheLockFromItsReadUntilItIsDropped) {
    FakeSystem f;
    put(f, {entry("u", "a"), entry("v", "b")});
    {
        auto update = RegistryUpdate::begin(f.sys, kPath);
        ASSERT_TRUE(update) << update.error().text;
        EXPECT_EQ(f.files.locks_held, 1);
        // The refused call advances the fake clock by its whole wait, which is why the date
        // expected below is taken from the clock and not written out.
        EXPECT_FALSE(add_entry(f, "w", "c", "s"));  // waited for the lock and gave up
        // This replaces the record u, a, and the new one keeps the spelling given here.
        update->add({"U", "A"}, "new");
        ASSERT_TRUE(update->save());
        const std::string now = format_stored_date(f.clock.current);  // a minute later: the other update waited
        EXPECT_EQ(file_entries(f), (std::vector{entry("v", "b"), entry("U", "A", "new", now)}));
        // Saving does not release the lock, so the command can still change and save again without
        // another run coming in between.
        EXPECT_EQ(f.files.locks_held, 1);
    }
    // The lock goes with the update object at the end of the block, and the same store that gave
    // up before now succeeds.
    EXPECT_EQ(f.files.locks_held, 0);
    EXPECT_TRUE(add_entry(f, "w", "c", "s"));
}

TEST(GroupByUser, OneGroupPerUserInAnyCaseInOrderOfFirstRecord) {
    std::vector<CredentialEntry> entries{entry("b", "1"), entry("B", "2"), entry("a", "3"), entry("b", "4"),
                                         entry("b ", "5")};
    auto groups = group_entries_by_user(entries);
    using Group = std::pair<std::string, std::vector<const CredentialEntry*>>;
    // Groups point into the entries, so that vector must outlive them and not be resized. A group
    // has the spelling of its first record, "b" here, and collects records that are not next to
    // each other; the name with a trailing space is a user of its own.
    EXPECT_EQ(groups, (UserGroups{Group{"b", {&entries[0], &entries[1], &entries[3]}}, Group{"a", {&entries[2]}},
                                  Group{"b ", {&entries[4]}}}));
}

}  // namespace
}  // namespace norvex::registry

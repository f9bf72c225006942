// The Win32 file operations behind the registry, on the real file system.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "platform/win32/win32_system.h"

namespace norvex::platform::win32 {
namespace {

// "present", "missing", or the error's text.
std::string seen(const Result<bool>& r) { return !r ? r.error().text : *r ? "present" : "missing"; }

// A fresh folder under the temporary folder, removed with its files afterwards.
class FilesTest : public testing::Test {
protected:
    void SetUp() override {
        wchar_t temp[MAX_PATH + 1];
        // GetTempPathW ends its answer with a backslash, so the folder's name is joined on
        // directly. The process ID and tick count keep runs apart, and a folder that cannot be
        // made stops the test before its body.
        GetTempPathW(MAX_PATH + 1, temp);
        root_ = narrow(temp) + "norvex-files-" + std::to_string(GetCurrentProcessId()) + "-" +
                std::to_string(GetTickCount64());
        ASSERT_TRUE(CreateDirectoryW(widen(root_).c_str(), nullptr));
    }
    void TearDown() override { remove_tree(widen(root_)); }

    // Empties the folder depth first, since RemoveDirectoryW takes only an empty one. Results are
    // not checked: a file still held open stays behind without failing the test.
    static void remove_tree(const std::wstring& dir) {
        WIN32_FIND_DATAW found;
        HANDLE h = FindFirstFileW((dir + L"\\*").c_str(), &found);
        if (h != INVALID_HANDLE_VALUE) {
            do {
                std::wstring name = found.cFileName;
                // Following these two entries would recurse into the folder itself or climb to its
                // parent. The continue jumps to the loop's condition, so the search still moves
                // on.
                if (name == L"." || name == L"..") continue;
                std::wstring full = dir + L"\\" + name;
                if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)
                    remove_tree(full);
                else
                    DeleteFileW(full.c_str());
            } while (FindNextFileW(h, &found));
            // The search handle is closed before the folder is removed, because an open search can
            // keep the folder in use.
            FindClose(h);
        }
        RemoveDirectoryW(dir.c_str());
    }

    // Lists folders as well as files, in the file system's own order. An unreadable root_ gives an
    // empty list, which fails the tests that expect a name.
    std::vector<std::string> names() {
        std::vector<std::string> out;
        WIN32_FIND_DATAW found;
        HANDLE h = FindFirstFileW(widen(root_ + "\\*").c_str(), &found);
        if (h == INVALID_HANDLE_VALUE) return out;
        do {
            std::wstring name = found.cFileName;
            if (name != L"." && name != L"..") out.push_back(narrow(name));
        } while (FindNextFileW(h, &found));
        FindClose(h);
        return out;
    }

    // Opens `path` as a scanner might: without sharing write or delete.
    HANDLE hold(const std::string& path, DWORD share) {
        // `share` is what others may still do: 0 shuts out readers too, while FILE_SHARE_READ lets
        // them read but not write, rename or delete. The caller owns the handle and must close it.
        return CreateFileW(widen(path).c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING, 0, nullptr);
    }

    Win32Files files_;
    std::string root_;
};

TEST_F(FilesTest, ReplaceWritesTheWholeTextAndLeavesNoTemporaryFile) {
    const std::string path = files_.join(root_, "r\xC3\xA9gistry.json");
    std::string big;
    // 3 << 20 is 3,145,728 bytes. As 7 is odd, i * 7 % 256 runs through all 256 byte values, zero,
    // CR and LF among them, so a write that stopped at a null or translated line ends would show.
    for (int i = 0; i < (3 << 20); ++i) big += static_cast<char>(i * 7 % 256);
    ASSERT_TRUE(files_.replace(path, big));
    EXPECT_EQ(files_.read_all(path).value(), big);
    // A shorter text, then an empty one, over a longer file: anything left of the old contents
    // would show in the read.
    ASSERT_TRUE(files_.replace(path, "[]"));
    EXPECT_EQ(files_.read_all(path).value(), "[]");
    ASSERT_TRUE(files_.replace(path, ""));
    EXPECT_EQ(files_.read_all(path).value(), "");
    EXPECT_EQ(names(), std::vector<std::string>{"r\xC3\xA9gistry.json"});
}

TEST_F(FilesTest, ExistsSeesFilesAndFoldersAndTellsMissingFromUnknown) {
    const std::string path = files_.join(root_, "f");
    EXPECT_EQ(seen(files_.exists(path)), "missing");
    EXPECT_EQ(seen(files_.exists(files_.join(root_, "no-folder\\f"))), "missing");  // path not found
    ASSERT_TRUE(files_.replace(path, "x"));
    EXPECT_EQ(seen(files_.exists(path)), "present");
    EXPECT_EQ(seen(files_.exists(root_)), "present");
    // A name the file system refuses says nothing about whether a file is there.
    auto refused = files_.exists(files_.join(root_, "bad\x01name"));
    // Only the error's form is checked, not its number: the text must be the one os_error_text
    // gives for the code that came back.
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().text, os_error_text(refused.error().code));
}

TEST_F(FilesTest, FindFilesListsTheFilesOfTheFolderWithThePrefixAndRemoveFileDeletesOne) {
    const std::string stem = files_.join(root_, "reg.json.tmp-");
    // Two of these five names match. "reg.json" and "reg.json.tm" stop short of the full prefix,
    // and "other.tmp-1" starts differently.
    for (const char* name : {"reg.json.tmp-1-0", "reg.json.tmp-\xC3\xA9", "reg.json", "reg.json.tm", "other.tmp-1"})
        ASSERT_TRUE(files_.replace(files_.join(root_, name), "x"));
    // This folder's name has the prefix too, but find_files must leave it out.
    ASSERT_TRUE(files_.create_directories(files_.join(root_, "reg.json.tmp-folder")));

    auto found = files_.find_files(stem);
    ASSERT_TRUE(found) << found.error().text;
    // The order found is the file system's. Sorted by bytes, "1-0" comes before the name that
    // starts with 0xC3.
    std::sort(found->begin(), found->end());
    EXPECT_EQ(*found, (std::vector<std::string>{stem + "1-0", stem + "\xC3\xA9"}));
    // No match and no such folder are both an empty list, not an error.
    EXPECT_EQ(files_.find_files(files_.join(root_, "none-")).value(), std::vector<std::string>{});
    EXPECT_EQ(files_.find_files(files_.join(root_, "no-folder\\x")).value(), std::vector<std::string>{});

    ASSERT_TRUE(files_.remove_file(stem + "1-0"));
    // Removing a file that is already gone is an error, but of a kind the caller can tell from a
    // real failure.
    auto missing = files_.remove_file(stem + "1-0");
    ASSERT_FALSE(missing);
    EXPECT_TRUE(missing.error().is(ErrorKind::NotFound));
    EXPECT_EQ(files_.find_files(stem).value(), std::vector<std::string>{stem + "\xC3\xA9"});
}

TEST_F(FilesTest, CreateDirectoriesMakesEveryMissingParent) {
    const std::string deep = root_ + "\\a\\b\\c";
    ASSERT_TRUE(files_.create_directories(deep));
    EXPECT_TRUE(files_.create_directories(deep)) << "an existing folder is success";
    ASSERT_TRUE(files_.replace(files_.join(deep, "f"), "x"));
    EXPECT_EQ(files_.read_all(files_.join(deep, "f")).value(), "x");
}

TEST_F(FilesTest, CreateDirectoriesOverAFileIsTheSystemsError) {
    const std::string file = files_.join(root_, "Norvex");
    ASSERT_TRUE(files_.replace(file, "x"));
    EXPECT_EQ(files_.create_directories(file).error().text, os_error_text(ERROR_ALREADY_EXISTS));
    // A file in the place of a parent gives the same error as one in the place of the last folder,
    // so the cause is not hidden behind a "path not found".
    EXPECT_EQ(files_.create_directories(file + "\\below").error().text, os_error_text(ERROR_ALREADY_EXISTS));
}

TEST_F(FilesTest, ReadOfAFileHeldExclusivelyIsTheSystemsError) {
    const std::string path = files_.join(root_, "f");
    ASSERT_TRUE(files_.replace(path, "x"));
    HANDLE h = hold(path, 0);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    EXPECT_EQ(files_.read_all(path).error().text, os_error_text(ERROR_SHARING_VIOLATION));
    CloseHandle(h);
}

// A rename that keeps failing leaves the old file whole and removes the
// temporary copy; one that fails only for a moment is retried.
TEST_F(FilesTest, ReplaceOfAHeldFileRetriesThenLeavesItIntact) {
    const std::string path = files_.join(root_, "f");
    ASSERT_TRUE(files_.replace(path, "old"));
    // Without delete sharing the rename onto this file is refused. The system reports that as
    // access denied, not as the sharing violation a blocked read gives.
    HANDLE h = hold(path, FILE_SHARE_READ);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    auto failed = files_.replace(path, "new");
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().text, os_error_text(ERROR_ACCESS_DENIED));
    CloseHandle(h);
    EXPECT_EQ(files_.read_all(path).value(), "old");
    EXPECT_EQ(names(), std::vector<std::string>{"f"});

    h = hold(path, FILE_SHARE_READ);
    // The thread takes its own copy of the handle and closes it after 300 ms, so replace starts
    // while the file is held. It succeeds only if its retries last longer than that; shortening
    // them below it breaks this test.
    std::thread release([h] {
        Sleep(300);
        CloseHandle(h);
    });
    EXPECT_TRUE(files_.replace(path, "new"));
    release.join();
    EXPECT_EQ(files_.read_all(path).value(), "new");
}

TEST_F(FilesTest, RenameNoReplaceRefusesAnExistingTarget) {
    const std::string a = files_.join(root_, "a"), b = files_.join(root_, "b"), c = files_.join(root_, "c");
    ASSERT_TRUE(files_.replace(a, "A"));
    ASSERT_TRUE(files_.replace(b, "B"));
    EXPECT_FALSE(files_.rename_no_replace(a, b));
    EXPECT_EQ(files_.read_all(b).value(), "B");
    // The same source moves once the target name is free, so the refusal above left it in place.
    ASSERT_TRUE(files_.rename_no_replace(a, c));
    EXPECT_EQ(seen(files_.exists(a)), "missing");
    EXPECT_EQ(files_.read_all(c).value(), "A");
}

TEST_F(FilesTest, TryLockAnswersHeldWhileAnotherHolderHasIt) {
    const std::string path = files_.join(root_, "l.lock");
    // The answer has two layers: an error if the lock could not be tried, otherwise a pointer that
    // is null while someone else holds it.
    auto first = files_.try_lock(path);
    ASSERT_TRUE(first && *first);
    // A second object in the same process is refused as well, so the lock belongs to its holder
    // and not to the process.
    Win32Files other;
    auto second = other.try_lock(path);
    ASSERT_TRUE(second) << second.error().text;
    EXPECT_EQ(*second, nullptr);
    // Dropping the holder releases the lock, with no separate unlock call.
    first->reset();
    auto third = other.try_lock(path);
    ASSERT_TRUE(third && *third);
}

TEST_F(FilesTest, FullPathResolvesAgainstTheCurrentFolderAndKeepsFullOnes) {
    wchar_t before[MAX_PATH + 1];
    GetCurrentDirectoryW(MAX_PATH + 1, before);
    ASSERT_TRUE(SetCurrentDirectoryW(widen(root_).c_str()));
    // "sub" does not exist: the ".." is resolved in the text alone, without looking at the disk.
    auto relative = files_.full_path("sub\\..\\drives.json");
    auto unc = files_.full_path("\\\\corp\\netlogon\\drives.json");
    // Longer than MAX_PATH: the buffer grows to what the system asks for.
    const std::string long_name = std::string(300, 'x') + ".json";
    auto long_path = files_.full_path(long_name);
    // The current folder belongs to the whole process. It is put back before the checks, since an
    // ASSERT that returned early would leave it on root_, and Windows does not remove a folder
    // that is in use as the current one.
    SetCurrentDirectoryW(before);
    ASSERT_TRUE(relative) << relative.error().text;
    EXPECT_EQ(*relative, root_ + "\\drives.json");
    ASSERT_TRUE(unc);
    EXPECT_EQ(*unc, "\\\\corp\\netlogon\\drives.json");
    ASSERT_TRUE(long_path);
    EXPECT_EQ(*long_path, root_ + "\\" + long_name);
}

TEST(Folders, RoamingAppDataIsTheUsersRoamingFolder) {
    Win32Folders folders;
    Win32Environment env;
    auto roaming = folders.roaming_app_data();
    // Two layers again: no error, and a folder present.
    ASSERT_TRUE(roaming && *roaming);
    // APPDATA is a second source for the same path. If it is not set, "?" makes the comparison
    // fail with a readable value.
    EXPECT_EQ(**roaming, env.get("APPDATA").value_or("?"));
}

}  // namespace
}  // namespace norvex::platform::win32

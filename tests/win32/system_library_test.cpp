// Libraries loaded on first use: what is found works, and what is missing is
// an error that names the library, the function and the system's reason.
#include <gtest/gtest.h>

#include <shlobj.h>
#include <winnetwk.h>

#include "platform/win32/win32_system.h"

namespace norvex::platform::win32 {
namespace {

TEST(SystemLibrary, FindsAFunctionOfASystemLibrary) {
    SystemLibrary shell32(L"shell32.dll");
    auto lookup = shell32.function<decltype(SHGetKnownFolderPath)>("SHGetKnownFolderPath");
    ASSERT_TRUE(lookup) << lookup.error().text;
    EXPECT_NE(*lookup, nullptr);
}

TEST(SystemLibrary, MissingFunctionOrLibraryIsAnErrorNamingIt) {
    SystemLibrary mpr(L"mpr.dll");
    auto missing = mpr.function<void()>("WNetNoSuchFunction");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, ErrorKind::SystemComponentMissing);
    EXPECT_EQ(missing.error().text, "mpr.dll has no function WNetNoSuchFunction: " + os_error_text(ERROR_PROC_NOT_FOUND));
    // The library itself loaded: its other functions are there.
    EXPECT_TRUE(mpr.function<decltype(WNetCloseEnum)>("WNetCloseEnum"));

    SystemLibrary absent(L"norvex-absent.dll");
    for (int ask = 0; ask < 2; ++ask) {  // the second answer comes from the first attempt
        auto f = absent.function<void()>("Anything");
        ASSERT_FALSE(f);
        EXPECT_EQ(f.error().kind, ErrorKind::SystemComponentMissing);
        EXPECT_EQ(f.error().code, static_cast<std::uint32_t>(ERROR_MOD_NOT_FOUND));
        EXPECT_EQ(f.error().text, "Could not load norvex-absent.dll: " + os_error_text(ERROR_MOD_NOT_FOUND));
    }
}

// The program's own loads, and with the default directories the program sets
// at its start every other load too, come from the system folder only.
TEST(SystemLibrary, LoadsFromTheSystemFolder) {
    wchar_t system[MAX_PATH];
    const UINT length = GetSystemDirectoryW(system, MAX_PATH);
    ASSERT_GT(length, 0u);
    SystemLibrary mpr(L"mpr.dll");
    auto module = mpr.module();
    ASSERT_TRUE(module) << module.error().text;
    wchar_t path[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(*module, path, MAX_PATH), 0u);
    EXPECT_EQ(_wcsnicmp(path, system, length), 0) << narrow(path);
    EXPECT_EQ(path[length], L'\\');
}

}  // namespace
}  // namespace norvex::platform::win32

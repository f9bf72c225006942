// apply_floor.exe PROFILE SHARES   reads PROFILE whole, looks for the list of
//                                  drives apply connected beside the registry,
//                                  lists the connected and the remembered disk
//                                  resources, then reads Explorer's label
//                                  (MountPoints2\##server#share, _LabelFromReg)
//                                  of each share listed in SHARES
//
// What `norvex apply` cannot avoid for a profile whose drives are all up to date
// and labelled: the file, the roaming folder (a drive of an entry gone from the
// profile is removed only if that list names it), both enumerations and one
// registry read per label. Prints the number of resources listed and of labels read.
#include <windows.h>
#include <winnetwk.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "floor_common.h"

namespace {

// The resources of one scope; -1 when the enumeration fails.
int count_resources(DWORD scope) {
    HANDLE handle = nullptr;
    if (WNetOpenEnumW(scope, RESOURCETYPE_DISK, 0, nullptr, &handle) != NO_ERROR) return -1;
    std::vector<std::uint64_t> buffer(16 * 1024 / sizeof(std::uint64_t));
    int total = 0;
    for (;;) {
        DWORD count = 0xFFFFFFFF;
        DWORD size = static_cast<DWORD>(buffer.size() * sizeof(std::uint64_t));
        DWORD code = WNetEnumResourceW(handle, &count, buffer.data(), &size);
        if (code == ERROR_NO_MORE_ITEMS) break;
        if (code == ERROR_MORE_DATA) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        if (code != NO_ERROR) {
            total = -1;
            break;
        }
        total += static_cast<int>(count);
    }
    WNetCloseEnum(handle);
    return total;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: apply_floor PROFILE SHARES\n");
        return 2;
    }
    std::string profile;
    if (!floors::read_whole(argv[1], profile)) return 1;
    std::wstring applied = floors::registry_path();
    if (applied.empty()) return 1;
    applied.replace(applied.rfind(L'\\') + 1, std::wstring::npos, L"applied_drives.json");
    const bool has_applied = GetFileAttributesW(applied.c_str()) != INVALID_FILE_ATTRIBUTES;
    const int connected = count_resources(RESOURCE_CONNECTED);
    const int remembered = count_resources(RESOURCE_REMEMBERED);
    std::ifstream in(argv[2], std::ios::binary);
    std::string share;
    int labels = 0;
    while (std::getline(in, share)) {
        const std::wstring name = floors::widen(share);
        std::wstring key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\MountPoints2\\" + name;
        for (std::size_t i = key.size() - name.size(); i < key.size(); ++i)
            if (key[i] == L'\\') key[i] = L'#';
        wchar_t value[256];
        DWORD size = sizeof value;
        if (RegGetValueW(HKEY_CURRENT_USER, key.c_str(), L"_LabelFromReg", RRF_RT_REG_SZ, nullptr, value, &size) ==
            ERROR_SUCCESS)
            ++labels;
    }
    std::printf("connected=%d remembered=%d labels=%d bytes=%zu applied=%d\n", connected, remembered, labels,
                profile.size(), has_applied ? 1 : 0);
    return connected >= 0 && remembered >= 0 ? 0 : 1;
}

// status_floor.exe FILE   lists the connected and the remembered disk resources
//                         (WNetOpenEnumW, WNetEnumResourceW), then CredReadW (and
//                         CredFree) once for each line of FILE
//
// Each line of FILE is "user<TAB>service" of one record that status shows; the
// target name is user + "." + service, as the program names its credentials.
// Prints the number of resources listed and of credentials read.
#include <windows.h>
#include <wincred.h>
#include <winnetwk.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "floor_common.h"

namespace {

std::vector<std::wstring> read_targets(const wchar_t* path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<std::wstring> targets;
    std::string line;
    while (std::getline(in, line)) {
        auto tab = line.find('\t');
        if (tab != std::string::npos) targets.push_back(floors::widen(line.substr(0, tab) + "." + line.substr(tab + 1)));
    }
    return targets;
}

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
    if (argc != 2) {
        std::fprintf(stderr, "usage: status_floor FILE\n");
        return 2;
    }
    const int connected = count_resources(RESOURCE_CONNECTED);
    const int remembered = count_resources(RESOURCE_REMEMBERED);
    const auto targets = read_targets(argv[1]);
    int read = 0;
    for (const auto& target : targets) {
        PCREDENTIALW c = nullptr;
        if (CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &c)) {
            ++read;
            CredFree(c);
        }
    }
    std::printf("connected=%d remembered=%d read=%d\n", connected, remembered, read);
    return connected >= 0 && remembered >= 0 && read == static_cast<int>(targets.size()) ? 0 : 1;
}

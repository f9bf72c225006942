// reconnect_floor.exe FILE ATTEMPTS   what `norvex reconnect` cannot avoid: both
//                                     enumerations, the registry read, one CredReadW
//                                     per drive, then every drive connected at once
//                                     (one thread each, WNetAddConnection2W with
//                                     CONNECT_UPDATE_PROFILE), an unreachable server
//                                     (53) tried up to ATTEMPTS times, 1 s apart
//
// Each line of FILE is "letter<TAB>remote<TAB>user<TAB>target" of one drive.
// Prints how many drives were connected.
#include <windows.h>
#include <wincred.h>
#include <winnetwk.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "floor_common.h"

namespace {

// One drive and the outcome of its connection. Its own thread writes result, and wmain reads it
// only after waiting for that thread.
struct Drive {
    std::wstring letter, remote, user, target, password;
    DWORD result = 0;
};

// Set from the command line before any thread starts and only read afterwards, so it needs no
// lock.
unsigned attempts = 1;

void enumerate(DWORD scope) {
    HANDLE handle = nullptr;
    if (WNetOpenEnumW(scope, RESOURCETYPE_DISK, 0, nullptr, &handle) != NO_ERROR) return;
    std::vector<char> buffer(16 * 1024);
    for (;;) {
        // 0xFFFFFFFF asks for as many entries as fit. Both values are reset on each pass because
        // the call writes back to them.
        DWORD count = 0xFFFFFFFF;
        DWORD size = static_cast<DWORD>(buffer.size());
        // The entries are discarded, since only the cost of listing matters. The normal end of the
        // list leaves the loop the same way as an error.
        if (WNetEnumResourceW(handle, &count, buffer.data(), &size) != NO_ERROR) break;
    }
    WNetCloseEnum(handle);
}

DWORD WINAPI connect(void* argument) {
    auto& drive = *static_cast<Drive*>(argument);
    NETRESOURCEW resource{};
    resource.dwType = RESOURCETYPE_DISK;
    resource.lpLocalName = drive.letter.data();
    resource.lpRemoteName = drive.remote.data();
    for (unsigned attempt = 1;; ++attempt) {
        drive.result = WNetAddConnection2W(&resource, drive.password.c_str(), drive.user.c_str(),
                                           CONNECT_UPDATE_PROFILE);
        // Only ERROR_BAD_NETPATH (53) is retried. With ATTEMPTS 3 there are at most three calls
        // and two sleeps; 0 or 1 gives a single call.
        if (drive.result != ERROR_BAD_NETPATH || attempt >= attempts) return 0;
        Sleep(1000);
    }
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: reconnect_floor FILE ATTEMPTS\n");
        return 2;
    }
    // Text that is not a number parses as 0, which still makes one attempt per drive.
    attempts = static_cast<unsigned>(std::wcstoul(argv[2], nullptr, 10));
    enumerate(RESOURCE_CONNECTED);
    enumerate(RESOURCE_REMEMBERED);
    std::string registry;
    floors::read_whole(floors::registry_path(), registry);

    std::vector<Drive> drives;
    std::ifstream in(argv[1], std::ios::binary);
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> fields;
        for (std::size_t start = 0;;) {
            std::size_t tab = line.find('\t', start);
            // On the last field tab is npos, and substr clamps the huge length to the end of the
            // line.
            fields.push_back(line.substr(start, tab - start));
            if (tab == std::string::npos) break;
            start = tab + 1;
        }
        // Lines without exactly four fields are skipped, so they start no thread and are not
        // counted.
        if (fields.size() != 4) continue;
        drives.push_back({floors::widen(fields[0]), floors::widen(fields[1]), floors::widen(fields[2]),
                          floors::widen(fields[3]), {}});
    }
    for (auto& drive : drives) {
        PCREDENTIALW c = nullptr;
        // A drive whose credential cannot be read keeps an empty password and is still tried.
        if (!CredReadW(drive.target.c_str(), CRED_TYPE_GENERIC, 0, &c)) continue;
        // The blob size is in bytes and the blob need not end in a null, so the length is given in
        // UTF-16 units: 12 bytes make 6 characters.
        drive.password.assign(reinterpret_cast<const wchar_t*>(c->CredentialBlob), c->CredentialBlobSize / 2);
        CredFree(c);
    }
    std::vector<HANDLE> threads;
    // Each thread holds a pointer into the vector, so drives must not grow or be destroyed until
    // all the waits below are over.
    for (auto& drive : drives) threads.push_back(CreateThread(nullptr, 0, connect, &drive, 0, nullptr));
    int connected = 0;
    for (std::size_t i = 0; i < threads.size(); ++i) {
        // Waiting in order costs no extra time, as the threads already run side by side;
        // threads[i] belongs to drives[i].
        WaitForSingleObject(threads[i], INFINITE);
        CloseHandle(threads[i]);
        if (drives[i].result == NO_ERROR) ++connected;
    }
    std::printf("connected=%d\n", connected);
    return 0;
}

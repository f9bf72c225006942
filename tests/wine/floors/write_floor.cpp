// write_floor.exe write|delete USER SERVICE: the floor of store and delete.
// Finds and reads the registry file, writes (or deletes) the one credential
// USER.SERVICE, and rewrites the file with a flush.
#include <windows.h>
#include <wincred.h>

#include <cstdio>
#include <string>

#include "floor_common.h"

int wmain(int argc, wchar_t** argv) {
    // argv[1] is examined only once argc is 4, so a short command line falls through to the usage
    // text.
    const bool write = argc == 4 && std::wstring(argv[1]) == L"write";
    const bool remove = argc == 4 && std::wstring(argv[1]) == L"delete";
    if (!write && !remove) {
        std::fprintf(stderr, "usage: write_floor write|delete USER SERVICE\n");
        return 2;
    }
    std::string text;
    const std::wstring path = floors::registry_path();
    // The registry file must already exist and be readable; otherwise the program stops before it
    // touches the credential.
    if (path.empty() || !floors::read_whole(path, text)) {
        std::fprintf(stderr, "write_floor: cannot read the registry\n");
        return 1;
    }
    std::wstring user = argv[2];
    // USER "ann" and SERVICE "mail" give the target "ann.mail".
    std::wstring target = user + L"." + argv[3];
    bool done;
    if (write) {
        static wchar_t password[] = L"bench-secret";
        static wchar_t empty[] = L"";
        CREDENTIALW c{};
        c.Type = CRED_TYPE_GENERIC;
        c.TargetName = target.data();
        // The terminator is left out of the blob: 13 wide characters take 26 bytes, and 24 are
        // stored.
        c.CredentialBlobSize = sizeof(password) - sizeof(wchar_t);
        c.CredentialBlob = reinterpret_cast<BYTE*>(password);
        c.Persist = CRED_PERSIST_ENTERPRISE;
        c.TargetAlias = empty;
        c.UserName = user.data();
        done = CredWriteW(&c, 0);
    } else {
        // Deleting a credential that does not exist fails, so a delete run needs an earlier write
        // of the same target.
        done = CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0);
    }
    if (!done) {
        std::fprintf(stderr, "write_floor: credential call failed (%lu)\n", GetLastError());
        return 1;
    }
    // The same bytes that were read go back, so the cost of a rewrite is paid while the records
    // stay as they were. This happens only after the credential call succeeded.
    if (!floors::replace_flushed(path, text)) {
        std::fprintf(stderr, "write_floor: cannot rewrite the registry\n");
        return 1;
    }
    return 0;
}

// read_floor.exe: the floor of the commands that ask the vault about every
// record (list, check -u, cleanup). Finds and reads the registry file, picks
// out each record's user and service name with a bare scan, and makes the
// same CredReadW call per record. Prints the number of credentials read.
#include <windows.h>
#include <wincred.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "floor_common.h"

namespace {

// The JSON string that starts at `at` (just after its opening quote). The
// registry escapes only quotes, backslashes and control characters.
std::string json_string(std::string_view text, std::size_t at) {
    std::string out;
    for (std::size_t i = at; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\' && i + 1 < text.size()) {
            ++i;
            if (text[i] == 'u' && i + 4 < text.size()) {
                out += static_cast<char>(std::stoi(std::string(text.substr(i + 1, 4)), nullptr, 16));
                i += 4;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

std::string value_after(std::string_view text, std::string_view key, std::size_t& from) {
    const std::size_t at = text.find(key, from);
    if (at == std::string_view::npos) {
        from = at;
        return {};
    }
    from = at + key.size();
    return json_string(text, from);
}

}  // namespace

int wmain() {
    std::string text;
    const std::wstring path = floors::registry_path();
    if (path.empty() || !floors::read_whole(path, text)) {
        std::fprintf(stderr, "read_floor: cannot read the registry\n");
        return 1;
    }
    int records = 0, read = 0;
    for (std::size_t from = 0;;) {
        std::string user = value_after(text, "\"username\": \"", from);
        if (from == std::string_view::npos) break;
        std::string service = value_after(text, "\"service_name\": \"", from);
        if (from == std::string_view::npos) break;
        ++records;
        PCREDENTIALW c = nullptr;
        if (CredReadW(floors::widen(user + "." + service).c_str(), CRED_TYPE_GENERIC, 0, &c)) {
            ++read;
            SecureZeroMemory(c->CredentialBlob, c->CredentialBlobSize);
            CredFree(c);
        }
    }
    std::printf("%d\n", read);
    return read == records ? 0 : 1;
}

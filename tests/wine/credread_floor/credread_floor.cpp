// credread_floor.exe FILE          CredReadW (and CredFree) once for each line of FILE
// credread_floor.exe --write FILE  writes a generic credential for each line of FILE
//
// Each line of FILE is "user<TAB>service"; the target name is user + "." + service,
// as the program names its credentials. Prints the number of credentials read or written.
#include <windows.h>
#include <wincred.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::wstring widen(const std::string& s) {
    if (s.empty()) return {};
    int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
    std::wstring w(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
    return w;
}

struct Line {
    std::wstring user, target;
};

std::vector<Line> read_lines(const wchar_t* path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<Line> lines;
    std::string line;
    while (std::getline(in, line)) {
        auto tab = line.find('\t');
        if (tab == std::string::npos) continue;
        std::string user = line.substr(0, tab);
        lines.push_back({widen(user), widen(user + "." + line.substr(tab + 1))});
    }
    return lines;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const bool write = argc == 3 && std::wstring(argv[1]) == L"--write";
    if (argc != 2 && !write) {
        std::fprintf(stderr, "usage: credread_floor [--write] FILE\n");
        return 2;
    }
    const auto lines = read_lines(argv[argc - 1]);
    int done = 0;
    for (const auto& l : lines) {
        if (write) {
            static wchar_t password[] = L"secret";
            static wchar_t empty[] = L"";
            CREDENTIALW c{};
            c.Type = CRED_TYPE_GENERIC;
            c.TargetName = const_cast<wchar_t*>(l.target.c_str());
            c.CredentialBlobSize = sizeof(password) - sizeof(wchar_t);
            c.CredentialBlob = reinterpret_cast<BYTE*>(password);
            c.Persist = CRED_PERSIST_ENTERPRISE;
            c.TargetAlias = empty;
            c.UserName = const_cast<wchar_t*>(l.user.c_str());
            if (CredWriteW(&c, 0)) ++done;
        } else {
            PCREDENTIALW c = nullptr;
            if (CredReadW(l.target.c_str(), CRED_TYPE_GENERIC, 0, &c)) {
                ++done;
                CredFree(c);
            }
        }
    }
    std::printf("%d\n", done);
    return done == static_cast<int>(lines.size()) ? 0 : 1;
}

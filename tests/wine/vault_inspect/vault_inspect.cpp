// vault_inspect: looks at and changes generic credentials in Credential Manager
// the way other programs would, so that tests and the demo can check what
// norvex.exe stored and prepare what it will find.
//
//   vault_inspect read TARGET              print the record, one "Key: value" line each
//   vault_inspect write TARGET USER HEX    store HEX (bytes, "" or "-" for none) as another program would
//   vault_inspect put TARGET USER PASSWORD store PASSWORD as UTF-16LE, as norvex.exe does
//   vault_inspect delete TARGET            delete the generic credential
//   vault_inspect list                     print the target name of every generic credential
//   vault_inspect deny                     give the key that holds Wine's vault an empty DACL, so
//                                          that every credential function fails (1312)
//   vault_inspect allow                    give it a null DACL again (full access)
//
// Exit status 0 on success; 1 with "error N" (the Win32 code) on standard error
// when a credential function fails; 2 for a bad command line.
#include <windows.h>
#include <wincred.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32/win32_system.h"
#include "vault/vault.h"

namespace {

using norvex::platform::win32::narrow;

void out(const std::string& line) {
    std::string s = line + "\n";
    std::fwrite(s.data(), 1, s.size(), stdout);
}

int usage() {
    std::fputs(
        "usage: vault_inspect read TARGET\n"
        "       vault_inspect write TARGET USER HEXBLOB\n"
        "       vault_inspect put TARGET USER PASSWORD\n"
        "       vault_inspect delete TARGET\n"
        "       vault_inspect list\n"
        "       vault_inspect deny|allow\n",
        stderr);
    return 2;
}

int failed(DWORD code) {
    std::fprintf(stderr, "error %lu\n", static_cast<unsigned long>(code));
    return 1;
}

std::string hex(const unsigned char* p, DWORD n) {
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (DWORD i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 0xF];
    }
    return s;
}

bool parse_hex(const std::wstring& text, std::vector<unsigned char>& bytes) {
    if (text == L"-") return true;
    if (text.size() % 2) return false;
    auto nibble = [](wchar_t c) -> int {
        if (c >= L'0' && c <= L'9') return c - L'0';
        if (c >= L'a' && c <= L'f') return c - L'a' + 10;
        if (c >= L'A' && c <= L'F') return c - L'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int hi = nibble(text[i]), lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0) return false;
        bytes.push_back(static_cast<unsigned char>(hi << 4 | lo));
    }
    return true;
}

// A null text field is left out, so an empty value and a missing one differ.
void field(const char* key, const wchar_t* value) {
    if (value) out(std::string(key) + ": " + narrow(value));
}

int read(const std::wstring& target) {
    CREDENTIALW* c = nullptr;
    if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &c)) return failed(GetLastError());
    field("TargetName", c->TargetName);
    out("Type: " + std::to_string(c->Type));
    out("Persist: " + std::to_string(c->Persist));
    out("Flags: " + std::to_string(c->Flags));
    field("UserName", c->UserName);
    field("Comment", c->Comment);
    field("TargetAlias", c->TargetAlias);
    out("AttributeCount: " + std::to_string(c->AttributeCount));
    out("BlobSize: " + std::to_string(c->CredentialBlobSize));
    out("Blob: " + hex(c->CredentialBlob, c->CredentialBlob ? c->CredentialBlobSize : 0));
    CredFree(c);
    return 0;
}

int write(const std::wstring& target, const std::wstring& user, const std::wstring& hex_blob) {
    std::vector<unsigned char> blob;
    if (!parse_hex(hex_blob, blob)) return usage();
    CREDENTIALW c{};
    c.Type = CRED_TYPE_GENERIC;
    c.TargetName = const_cast<wchar_t*>(target.c_str());
    c.UserName = const_cast<wchar_t*>(user.c_str());
    c.CredentialBlobSize = static_cast<DWORD>(blob.size());
    c.CredentialBlob = blob.empty() ? nullptr : blob.data();
    c.Persist = CRED_PERSIST_ENTERPRISE;
    if (!CredWriteW(&c, 0)) return failed(GetLastError());
    return 0;
}

int put(const std::wstring& target, const std::wstring& user, const std::wstring& password) {
    const auto* units = reinterpret_cast<const unsigned char*>(password.data());
    norvex::SecretBytes blob(units, units + password.size() * sizeof(wchar_t));
    std::string target8 = narrow(target), user8 = narrow(user);
    norvex::platform::win32::Win32Credentials store;
    if (auto written = store.write({target8, user8, norvex::vault::kComment, blob}); !written)
        return failed(written.error().code);
    return 0;
}

int list() {
    DWORD count = 0;
    CREDENTIALW** all = nullptr;
    if (!CredEnumerateW(nullptr, 0, &count, &all)) {
        DWORD code = GetLastError();
        return code == ERROR_NOT_FOUND ? 0 : failed(code);
    }
    for (DWORD i = 0; i < count; ++i)
        if (all[i]->Type == CRED_TYPE_GENERIC && all[i]->TargetName) out(narrow(all[i]->TargetName));
    CredFree(all);
    return 0;
}

// Wine keeps the vault under this key of the user's hive.
int set_vault_dacl(bool deny) {
    HKEY key;
    LSTATUS code = RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\Credential Manager", 0, WRITE_DAC, &key);
    if (code != ERROR_SUCCESS) return failed(static_cast<DWORD>(code));
    ACL empty;
    InitializeAcl(&empty, sizeof(empty), ACL_REVISION);
    SECURITY_DESCRIPTOR sd;
    InitializeSecurityDescriptor(&sd, SECURITY_DESCRIPTOR_REVISION);
    SetSecurityDescriptorDacl(&sd, TRUE, deny ? &empty : nullptr, FALSE);
    code = RegSetKeySecurity(key, DACL_SECURITY_INFORMATION, &sd);
    RegCloseKey(key);
    return code == ERROR_SUCCESS ? 0 : failed(static_cast<DWORD>(code));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    std::vector<std::wstring> args(argv + 1, argv + argc);
    if (args.empty()) return usage();
    const std::wstring& command = args[0];
    if (command == L"read" && args.size() == 2) return read(args[1]);
    if (command == L"write" && args.size() == 4) return write(args[1], args[2], args[3]);
    if (command == L"put" && args.size() == 4) return put(args[1], args[2], args[3]);
    if (command == L"delete" && args.size() == 2)
        return CredDeleteW(args[1].c_str(), CRED_TYPE_GENERIC, 0) ? 0 : failed(GetLastError());
    if (command == L"list" && args.size() == 1) return list();
    if ((command == L"deny" || command == L"allow") && args.size() == 1) return set_vault_dacl(command == L"deny");
    return usage();
}

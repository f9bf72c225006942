// Runs one registry operation with the real Win32 implementations:
//   registry_tool path                     the registry path (creates the folder)
//   registry_tool load                     one line per record: the four fields, tab-separated
//   registry_tool add USER UNC SERVICE     add or replace a record; prints a kept copy's path
//   registry_tool message CODE             the system's error text for CODE
//   registry_tool event-text FILE ID [STRING...]
//                                          the text of message ID (its number with the
//                                          severity bits) in FILE's message table with the
//                                          STRINGs inserted, as Event Viewer formats an event
//   registry_tool lock SECONDS             holds the registry's update lock that long, as
//                                          another norvex would; prints "held" once it has it
//   registry_tool hold SECONDS             holds the registry file open without sharing
//                                          deletion (as a scanner may), so that it cannot be
//                                          replaced; prints "held" once it is open
//   registry_tool seed COUNT USER [--registry-only]
//                                          a registry of COUNT records of USER, every
//                                          credential stored too unless --registry-only
//   registry_tool seed-pairs FILE          a registry of the records that FILE lists, one
//                                          "USER<tab>UNC" line each, every credential stored;
//                                          prints "USER<tab>SERVICE" per record
// Errors go to standard error as "error: TEXT" with exit status 1.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "identity/credential_key.h"
#include "platform/win32/win32_system.h"
#include "registry/registry.h"
#include "vault/vault.h"

namespace {

using namespace norvex;

void print(FILE* stream, const std::string& text) {
    fwrite(text.data(), 1, text.size(), stream);
    fflush(stream);
}

int report(const Error& error) {
    print(stderr, "error: " + error.text + "\n");
    return 1;
}

// Record i's share: ten servers, and every fifth share name beyond ASCII, so the
// service names exercise the whole sanitising rule.
std::string seed_share(std::size_t i) {
    const std::string n = std::to_string(i);
    return "\\\\srv" + std::to_string(i % 10) + (i % 5 == 4 ? "\\B\xC3\xBC" "cher-" : "\\share-") + n;
}

// Writes the records of these pairs, with the program's own service names, and
// their credentials unless `credentials` is false.
int seed_pairs(platform::System& sys, const std::vector<std::pair<std::string, std::string>>& pairs,
               bool credentials, bool list_targets) {
    auto path = registry::registry_path_creating_folder(sys);
    if (!path) return report(path.error());
    const std::string date = registry::format_stored_date(sys.clock.now());
    std::vector<registry::CredentialEntry> entries;
    entries.reserve(pairs.size());
    for (const auto& [user, share] : pairs) {
        identity::CredentialKey key(user, share);
        std::string service = key.service_name();
        entries.push_back({std::move(key), std::move(service), date});
    }
    if (credentials) {
        for (const auto& e : entries) {
            auto credential = vault::VaultCredential::open(sys.credentials, e.service_name, e.key.username());
            if (!credential) return report(Error(credential.error()));
            if (auto written = credential->write_password("bench-secret"); !written)
                return report(Error(written.error()));
        }
    }
    if (auto saved = sys.files.replace(*path, registry::write_registry_text(entries)); !saved)
        return report(saved.error());
    if (list_targets) {
        std::string targets;
        for (const auto& e : entries) targets += e.key.username() + "\t" + e.service_name + "\n";
        print(stdout, targets);
    } else {
        print(stdout, std::to_string(entries.size()) + "\n");
    }
    return 0;
}

int seed(platform::System& sys, std::size_t count, const std::string& user, bool credentials) {
    std::vector<std::pair<std::string, std::string>> pairs;
    pairs.reserve(count);
    for (std::size_t i = 0; i < count; ++i) pairs.emplace_back(user, seed_share(i));
    return seed_pairs(sys, pairs, credentials, false);
}

// "USER<tab>UNC" lines of a UTF-8 file.
Result<std::vector<std::pair<std::string, std::string>>> read_pairs(platform::Files& files, const std::string& file) {
    auto text = files.read_all(file);
    if (!text) return std::unexpected(text.error());
    std::vector<std::pair<std::string, std::string>> pairs;
    std::size_t start = 0;
    while (start < text->size()) {
        std::size_t end = text->find('\n', start);
        if (end == std::string::npos) end = text->size();
        std::string line = text->substr(start, end - start);
        if (line.ends_with('\r')) line.pop_back();
        if (auto tab = line.find('\t'); tab != std::string::npos) pairs.emplace_back(line.substr(0, tab), line.substr(tab + 1));
        start = end + 1;
    }
    return pairs;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(platform::win32::narrow(argv[i]));

    using namespace platform::win32;
    Win32System win32;
    auto& sys = win32.sys;
    auto& files = win32.files;

    const std::string command = args.empty() ? "" : args[0];
    if (command == "path" && args.size() == 1) {
        auto path = registry::registry_path_creating_folder(sys);
        if (!path) return report(path.error());
        print(stdout, *path + "\n");
        return 0;
    }
    if (command == "load" && args.size() == 1) {
        auto path = registry::registry_path_creating_folder(sys);
        if (!path) return report(path.error());
        auto contents = registry::read_registry(files, *path);
        if (!contents) return report(contents.error());
        for (const auto& e : contents->entries)
            print(stdout, e.key.username() + "\t" + e.key.remote_path() + "\t" + e.service_name + "\t" + e.stored_date + "\n");
        return 0;
    }
    if (command == "add" && args.size() == 4) {
        // As store updates it: under the lock, the pair's records replaced.
        auto path = registry::registry_path_creating_folder(sys);
        if (!path) return report(path.error());
        auto update = registry::RegistryUpdate::begin(sys, std::move(*path));
        if (!update) return report(update.error());
        update->add({args[1], args[2]}, args[3]);
        auto added = update->save();
        if (!added) return report(added.error());
        if (added->kept_invalid_copy) print(stdout, *added->kept_invalid_copy + "\n");
        return 0;
    }
    if (command == "lock" && args.size() == 2) {
        auto path = registry::registry_path_creating_folder(sys);
        if (!path) return report(path.error());
        auto lock = files.try_lock(*path + ".lock");
        if (!lock) return report(lock.error());
        if (!*lock) return report(Error{"the lock is held by another run"});
        print(stdout, "held\n");
        Sleep(static_cast<DWORD>(std::stoul(args[1]) * 1000));
        return 0;
    }
    if (command == "hold" && args.size() == 2) {
        auto path = registry::registry_path_creating_folder(sys);
        if (!path) return report(path.error());
        HANDLE file = CreateFileW(widen(*path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return report(os_error(GetLastError()));
        print(stdout, "held\n");
        Sleep(static_cast<DWORD>(std::stoul(args[1]) * 1000));
        CloseHandle(file);
        return 0;
    }
    if (command == "message" && args.size() == 2) {
        print(stdout, os_error_text(static_cast<std::uint32_t>(std::stoul(args[1]))) + "\n");
        return 0;
    }
    if (command == "event-text" && args.size() >= 3) {
        HMODULE module = LoadLibraryExW(widen(args[1]).c_str(), nullptr,
                                        LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        if (!module) return report(os_error(GetLastError()));
        std::vector<std::wstring> strings;
        for (std::size_t i = 3; i < args.size(); ++i) strings.push_back(widen(args[i]));
        std::vector<DWORD_PTR> inserts;
        for (const auto& s : strings) inserts.push_back(reinterpret_cast<DWORD_PTR>(s.c_str()));
        wchar_t* text = nullptr;
        const DWORD length = FormatMessageW(
            FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_ARGUMENT_ARRAY, module,
            static_cast<DWORD>(std::stoul(args[2], nullptr, 0)), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
            reinterpret_cast<wchar_t*>(&text), 0, reinterpret_cast<va_list*>(inserts.data()));
        if (!length) return report(os_error(GetLastError()));
        print(stdout, narrow(std::wstring_view(text, length)));
        LocalFree(text);
        FreeLibrary(module);
        return 0;
    }
    if (command == "seed" && (args.size() == 3 || (args.size() == 4 && args[3] == "--registry-only")))
        return seed(sys, std::stoul(args[1]), args[2], args.size() == 3);
    if (command == "seed-pairs" && args.size() == 2) {
        auto pairs = read_pairs(files, args[1]);
        if (!pairs) return report(pairs.error());
        return seed_pairs(sys, *pairs, true, true);
    }
    print(stderr, "usage: registry_tool path | load | add USER UNC SERVICE | message CODE | event-text FILE ID [STRING...] | "
                  "lock SECONDS | "
                  "hold SECONDS | "
                  "seed COUNT USER [--registry-only] | seed-pairs FILE\n");
    return 2;
}

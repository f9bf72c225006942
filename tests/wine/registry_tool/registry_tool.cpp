// Runs one registry operation with the real Win32 implementations:
//   registry_tool path                     the registry path (creates the folder)
//   registry_tool load                     one line per record: the four fields, tab-separated
//   registry_tool add USER UNC SERVICE     add or replace a record; prints a kept copy's path
//   registry_tool message CODE             the system's error text for CODE
//   registry_tool seed COUNT USER [--registry-only]
//                                          a registry of COUNT records of USER, every
//                                          credential stored too unless --registry-only
// Errors go to standard error as "error: TEXT" with exit status 1.
#include <windows.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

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

int seed(platform::System& sys, std::size_t count, const std::string& user, bool credentials) {
    auto path = registry::get_registry_path(sys);
    if (!path) return report(path.error());
    const std::string date = registry::format_stored_date(sys.clock.now());
    std::vector<registry::CredentialEntry> entries;
    entries.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::string share = seed_share(i);
        std::string service = vault::make_service_name(share, user);
        entries.push_back({user, std::move(share), std::move(service), date});
    }
    if (credentials) {
        for (const auto& e : entries) {
            auto credential = vault::VaultCredential::open(sys.credentials, e.service_name, e.username);
            if (!credential) return report(Error(credential.error()));
            if (auto written = credential->write_password("bench-secret"); !written)
                return report(Error(written.error()));
        }
    }
    if (auto saved = registry::save_registry(sys.files, *path, entries); !saved) return report(saved.error());
    print(stdout, std::to_string(count) + "\n");
    return 0;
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
        auto path = registry::get_registry_path(sys);
        if (!path) return report(path.error());
        print(stdout, *path + "\n");
        return 0;
    }
    if (command == "load" && args.size() == 1) {
        auto path = registry::get_registry_path(sys);
        if (!path) return report(path.error());
        auto entries = registry::load_registry(files, *path);
        if (!entries) return report(entries.error());
        for (const auto& e : *entries)
            print(stdout, e.username + "\t" + e.remote_path + "\t" + e.service_name + "\t" + e.stored_date + "\n");
        return 0;
    }
    if (command == "add" && args.size() == 4) {
        auto added = registry::add_registry_entry(sys, args[1], args[2], args[3]);
        if (!added) return report(added.error());
        if (added->kept_invalid_copy) print(stdout, *added->kept_invalid_copy + "\n");
        return 0;
    }
    if (command == "message" && args.size() == 2) {
        print(stdout, os_error_text(static_cast<std::uint32_t>(std::stoul(args[1]))) + "\n");
        return 0;
    }
    if (command == "seed" && (args.size() == 3 || (args.size() == 4 && args[3] == "--registry-only")))
        return seed(sys, std::stoul(args[1]), args[2], args.size() == 3);
    print(stderr, "usage: registry_tool path | load | add USER UNC SERVICE | message CODE | "
                  "seed COUNT USER [--registry-only]\n");
    return 2;
}

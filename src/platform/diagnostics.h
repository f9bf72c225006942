// What the program asks of Windows only to explain a failure or to check a
// setup: how this process's logon session is elevated, what Credential Manager
// may keep in it, machine settings under HKEY_LOCAL_MACHINE, whose user name a
// connection uses, and whether a file could be written. Part of the seam (see
// system.h): no Windows number crosses it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "util/error.h"

namespace norvex::platform {

// The process token's elevation type. Full is an elevated token of an
// administrator whose logon also holds a filtered (linked) one: an "as
// administrator" console, which has drive mappings of its own.
enum class Elevation { Default, Full, Limited };

// The longest that Credential Manager keeps a generic credential in this logon
// session: None (a policy forbids storing, or a logon that may not store, such
// as a network logon), Session (until logoff), LocalMachine (this computer), or
// Enterprise (travels with a roaming profile).
enum class CredentialPersistence { None, Session, LocalMachine, Enterprise };

class Diagnostics {
public:
    virtual ~Diagnostics() = default;
    virtual Result<Elevation> elevation() = 0;
    virtual Result<CredentialPersistence> generic_credential_persistence() = 0;
    // The DWORD `value` of HKEY_LOCAL_MACHINE\`key`; nullopt when the key or
    // the value does not exist or the value is not a DWORD.
    virtual Result<std::optional<std::uint32_t>> machine_dword(std::string_view key, std::string_view value) = 0;
    // The text `value` (REG_SZ or REG_EXPAND_SZ, as stored, nothing expanded) of
    // HKEY_LOCAL_MACHINE\`key`; nullopt when the key or the value does not exist
    // or the value is not a text.
    virtual Result<std::optional<std::string>> machine_string(std::string_view key, std::string_view value) = 0;
    // The user name a connection uses, as the network reports it; `name` is a
    // drive ("Z:") or the \\server\share of a connection without one. nullopt
    // when it reports none.
    virtual std::optional<std::string> connection_user(std::string_view name) = 0;
    // Whether the existing file (or folder) could be opened for writing (for
    // a folder: for adding a file to it), without writing anything.
    virtual Result<void> check_writable(std::string_view path, bool folder) = 0;
};

}  // namespace norvex::platform

// The registry updates in the order the commands make them, for the tests and
// the fuzz target: store's (the pair's records replaced, then saved) and
// cleanup's (records dropped by a test, saved only when one was). delete's is
// registry::remove_registry_entry itself.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "registry/registry.h"

namespace norvex::registry::testing {

inline Result<UpdateReport> store_update(platform::System& sys, std::string_view user, std::string_view path,
                                         std::string_view service) {
    ASSIGN_OR_RETURN(auto registry_path, registry_path_creating_folder(sys));
    identity::CredentialKey key{std::string(user), std::string(path)};
    ASSIGN_OR_RETURN(auto update, RegistryUpdate::begin_for_pair(sys, std::move(registry_path), key));
    update.add(key, service);
    return update.save();
}

struct Pruned {
    std::size_t dropped = 0;
    bool invalid_document = false;
};
inline Result<Pruned> cleanup_update(platform::System& sys,
                                     const std::function<Result<bool>(const CredentialEntry&)>& keep) {
    ASSIGN_OR_RETURN(auto registry_path, registry_path_creating_folder(sys));
    ASSIGN_OR_RETURN(auto update, RegistryUpdate::begin(sys, std::move(registry_path)));
    ASSIGN_OR_RETURN(const std::size_t dropped, update.retain(keep));
    if (dropped) RETURN_IF_ERROR(update.save());
    return Pruned{dropped, update.invalid_document()};
}

}  // namespace norvex::registry::testing

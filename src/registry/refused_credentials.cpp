#include "registry/refused_credentials.h"

#include <algorithm>
#include <utility>

#include <nlohmann/json.hpp>

#include "identity/credential_key.h"
#include "registry/lock_wait.h"
#include "registry/registry.h"

namespace norvex::registry {
namespace {

constexpr std::string_view kFileName = "refused_credentials.json";

Result<std::vector<RefusedCredential>> parse(std::string_view path, const std::string& bytes) {
    auto invalid = [&] { return fail("The list of refused passwords " + std::string(path) + " is not valid"); };
    // A NUL would end nlohmann's input early and hide what follows it.
    if (bytes.find('\0') != std::string::npos) return invalid();
    auto document = nlohmann::json::parse(bytes, nullptr, false);
    if (document.is_discarded() || !document.is_object()) return invalid();
    auto list = document.find("refused");
    if (list == document.end() || !list->is_array()) return invalid();
    std::vector<RefusedCredential> refusals;
    for (const auto& item : *list) {
        if (!item.is_object()) return invalid();
        std::string username, remote_path, service_name, date;
        for (auto [key, field] : {std::pair{"username", &username}, std::pair{"remote_path", &remote_path},
                                  std::pair{"service_name", &service_name}, std::pair{"date", &date}}) {
            auto value = item.find(key);
            if (value == item.end() || !value->is_string()) return invalid();
            *field = value->get<std::string>();
        }
        auto code = item.find("error");
        if (code == item.end() || !code->is_number_unsigned() || code->get<std::uint64_t>() > 0xFFFFFFFFu)
            return invalid();
        refusals.push_back({identity::CredentialKey(std::move(username), std::move(remote_path)),
                            std::move(service_name), static_cast<std::uint32_t>(code->get<std::uint64_t>()),
                            std::move(date)});
    }
    return refusals;
}

std::string serialise(std::span<const RefusedCredential> refusals) {
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const auto& r : refusals)
        list.push_back({{"username", r.key.username()},
                        {"remote_path", r.key.remote_path()},
                        {"service_name", r.service_name},
                        {"error", r.code},
                        {"date", r.date}});
    nlohmann::ordered_json document = {{"version", 1}, {"refused", std::move(list)}};
    return document.dump(2) + "\n";
}

}  // namespace

std::string refused_credentials_path(platform::Files& files, std::string_view registry_path) {
    return file_beside(files, registry_path, kFileName);
}

Result<std::vector<RefusedCredential>> read_refused_credentials(platform::Files& files, std::string_view path) {
    ASSIGN_OR_RETURN(auto bytes, read_if_present(files, path));
    if (!bytes) return std::vector<RefusedCredential>{};
    return parse(path, *bytes);
}

const RefusedCredential* find_refusal(std::span<const RefusedCredential> refusals, const identity::CredentialKey& key) {
    auto it = std::find_if(refusals.begin(), refusals.end(), [&](const auto& r) { return r.key.same_pair(key); });
    return it == refusals.end() ? nullptr : &*it;
}

// Another run holds the refusals only for a read and a write: a short wait.
constexpr std::uint64_t kRefusalsLockWaitMs = 10000;

Result<std::unique_ptr<platform::FileLock>> lock_refusals(platform::Files& files, platform::Clock& clock,
                                                          std::string_view path) {
    ASSIGN_OR_RETURN(auto lock,
                     wait_for_lock(files, clock, std::string(path) + ".lock", LockWait{kRefusalsLockWaitMs, 0, {}}));
    if (!lock) return fail("Gave up waiting for another norvex to finish with " + std::string(path));
    return lock;
}

Result<void> update_refused_credentials(platform::Files& files, platform::Clock& clock, std::string_view path,
                                        const std::function<bool(std::vector<RefusedCredential>&)>& change) {
    auto lock = lock_refusals(files, clock, path);
    RETURN_IF_ERROR(lock);
    ASSIGN_OR_RETURN(auto bytes, read_if_present(files, path));
    std::vector<RefusedCredential> refusals;
    if (bytes)
        if (auto parsed = parse(path, *bytes)) refusals = std::move(*parsed);
    if (!change(refusals)) return {};
    // A run killed between writing the temporary file and the rename leaves it
    // behind; only the lock's holder writes one, so every one found is a leftover.
    if (auto leftovers = files.find_files(std::string(path) + std::string(platform::kReplaceTemporaryInfix)))
        for (const auto& leftover : *leftovers) (void)files.remove_file(leftover);
    if (refusals.empty()) {
        if (!bytes) return {};
        return files.remove_file(path);
    }
    return files.replace(path, serialise(refusals));
}

Result<void> record_refusal(platform::Files& files, platform::Clock& clock, std::string_view path,
                            RefusedCredential refusal) {
    return update_refused_credentials(files, clock, path, [&](std::vector<RefusedCredential>& refusals) {
        std::erase_if(refusals, [&](const auto& r) { return r.key.same_pair(refusal.key); });
        refusals.push_back(std::move(refusal));
        return true;
    });
}

Result<void> forget_refusal(platform::Files& files, platform::Clock& clock, std::string_view path,
                            const identity::CredentialKey& key) {
    // The usual case, no refusal on record, takes no lock and leaves no lock file.
    auto present = files.exists(path);
    RETURN_IF_ERROR(present);
    if (!*present) return {};
    return update_refused_credentials(files, clock, path, [&](std::vector<RefusedCredential>& refusals) {
        return std::erase_if(refusals, [&](const auto& r) { return r.key.same_pair(key); }) > 0;
    });
}

}  // namespace norvex::registry

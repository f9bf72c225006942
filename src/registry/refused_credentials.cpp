#include "registry/refused_credentials.h"

#include <algorithm>
#include <utility>

#include <boost/json/parse.hpp>

#include "identity/credential_key.h"
#include "json/json_text.h"
#include "registry/lock_wait.h"
#include "registry/registry.h"

namespace norvex::registry {
namespace {

constexpr std::string_view kFileName = "refused_credentials.json";

Result<std::vector<RefusedCredential>> parse(std::string_view path, const std::string& bytes) {
    auto invalid = [&] { return fail("The list of refused passwords " + std::string(path) + " is not valid"); };
    boost::json::error_code ec;
    const auto document = boost::json::parse(bytes, ec);
    const auto* object = ec ? nullptr : document.if_object();
    const auto* refused = object ? object->if_contains("refused") : nullptr;
    const auto* list = refused ? refused->if_array() : nullptr;
    if (!list) return invalid();
    std::vector<RefusedCredential> refusals;
    for (const auto& item : *list) {
        const auto* record = item.if_object();
        if (!record) return invalid();
        static constexpr std::string_view kTexts[] = {"username", "remote_path", "service_name", "date"};
        const auto texts = json::string_members(*record, kTexts);
        if (!texts) return invalid();
        const auto& [username, remote_path, service_name, date] = *texts;
        // The code as written: a whole number from 0 to 0xFFFFFFFF.
        const auto* code = record->if_contains("error");
        if (!code || !code->is_number() || code->is_double()) return invalid();
        boost::json::error_code range;
        const auto number = code->to_number<std::uint32_t>(range);
        if (range) return invalid();
        refusals.push_back({identity::CredentialKey(std::string(username), std::string(remote_path)),
                            std::string(service_name), number, std::string(date)});
    }
    return refusals;
}

std::string serialise(std::span<const RefusedCredential> refusals) {
    boost::json::array list;
    for (const auto& r : refusals)
        list.push_back(boost::json::object{{"username", r.key.username()},
                                           {"remote_path", r.key.remote_path()},
                                           {"service_name", r.service_name},
                                           {"error", r.code},
                                           {"date", r.date}});
    const boost::json::object document = {{"version", 1}, {"refused", std::move(list)}};
    return json::write_json(document, json::Layout::Indented) + "\n";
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

#include "vault/unrecorded.h"

#include <algorithm>
#include <string_view>
#include <unordered_set>

#include "identity/credential_key.h"
#include "vault/vault.h"

namespace norvex::vault {
namespace {

// "norvex 1.1.0.0": this program's comment, of this version or another.
bool is_program_comment(std::string_view comment) {
    constexpr std::string_view kPrefix = "norvex ";
    if (!comment.starts_with(kPrefix) || comment.size() == kPrefix.size()) return false;
    comment.remove_prefix(kPrefix.size());
    return std::all_of(comment.begin(), comment.end(), [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
}

// user + "." + "Norvex_..." with the record's own user name.
bool has_program_target(const platform::CredentialInfo& c) {
    std::string_view target = c.target_name;
    return target.size() > c.user_name.size() && target.starts_with(c.user_name) &&
           target.substr(c.user_name.size()).starts_with(".Norvex_");
}

}  // namespace

Result<std::vector<UnrecordedCredential>> find_unrecorded(platform::Credentials& store,
                                                          std::span<const registry::CredentialEntry> entries) {
    auto all = store.enumerate();
    RETURN_IF_ERROR(all);
    // Records name their credentials as written, so nearly every credential
    // is found by its exact name; the rest are compared without regard to case.
    std::vector<std::string> recorded;
    recorded.reserve(entries.size());
    for (const auto& e : entries) recorded.push_back(identity::make_target_name(e.service_name, e.key.username()));
    const std::unordered_set<std::string_view> exact(recorded.begin(), recorded.end());

    std::vector<UnrecordedCredential> found;
    for (const auto& c : *all) {
        if (!is_program_comment(c.comment) || !has_program_target(c)) continue;
        if (exact.contains(c.target_name)) continue;
        if (std::any_of(recorded.begin(), recorded.end(),
                        [&](const std::string& r) { return identity::same_target(r, c.target_name); }))
            continue;
        found.push_back({c.target_name, c.user_name});
    }
    return found;
}

}  // namespace norvex::vault

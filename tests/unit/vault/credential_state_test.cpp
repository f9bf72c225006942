/*
 * Checks that a single credential read is turned into the right state, with a fake store prepared
 * to produce each outcome. The records are built first, then stored, damaged, made to fail or left
 * out, and the loop sends each one through both read_credential and classify, which must agree.
 */
#include "vault/credential_state.h"

#include <gtest/gtest.h>

#include "command_test_support.h"

namespace norvex::testing {
namespace {

using vault::CredentialState;

TEST(CredentialState, OneReadTellsEachState) {
    CommandWorld world;
    const auto ok = record("CORP\\jdoe", "\\\\fs\\a", "Norvex___fs_a_CORP_jdoe");
    const auto missing = record("CORP\\jdoe", "\\\\fs\\b", "Norvex___fs_b_CORP_jdoe");
    const auto bad_data = record("CORP\\jdoe", "\\\\fs\\c", "Norvex___fs_c_CORP_jdoe");
    // This record is never stored, so the user name alone has to give Unnamed; a plain lookup
    // would give Missing.
    const auto unnamed = record(kTooLongUser, "\\\\fs\\d", "Norvex___fs_d");
    const auto no_session = record("CORP\\jdoe", "\\\\fs\\e", "Norvex___fs_e_CORP_jdoe");
    const auto denied = record("CORP\\jdoe", "\\\\fs\\f", "Norvex___fs_f_CORP_jdoe");
    world.store(ok);
    world.store_bad_data(bad_data);
    world.store(no_session);
    // The record is stored as well, so VaultUnavailable must come from the failing read and not
    // from an absent record.
    world.fail_read(no_session, fakes::no_logon_session());
    world.store(denied);
    world.fail_read(denied, fakes::access_denied());

    auto& credentials = world.fake.credentials;
    const std::pair<registry::CredentialEntry, CredentialState> cases[] = {
        {ok, CredentialState::Ok},
        {missing, CredentialState::Missing},
        {bad_data, CredentialState::Unreadable},
        {unnamed, CredentialState::Unnamed},
        {no_session, CredentialState::VaultUnavailable},
        {denied, CredentialState::VaultUnavailable},
    };
    for (const auto& [entry, state] : cases) {
        SCOPED_TRACE(entry.service_name);
        const auto read = vault::read_credential(credentials, entry.service_name, entry.key.username());
        EXPECT_EQ(read.state, state);
        // An error accompanies every state except Ok, Missing included.
        EXPECT_EQ(read.error.has_value(), state != CredentialState::Ok);
        EXPECT_EQ(vault::classify(credentials, entry.service_name, entry.key.username()), state);
    }
    const auto read = vault::read_credential(credentials, ok.service_name, ok.key.username());
    EXPECT_EQ(read.password.view(), "secret");
}

}  // namespace
}  // namespace norvex::testing

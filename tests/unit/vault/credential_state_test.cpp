#include "vault/credential_state.h"

#include <gtest/gtest.h>

#include "command_test_support.h"

namespace norvex::testing {
namespace {

TEST(CredentialState, EachStateWithItsTagNameAndDocumentShape) {
    CommandWorld world;
    const auto ok = record("CORP\\jdoe", "\\\\fs\\a", "Norvex___fs_a_CORP_jdoe");
    const auto missing = record("CORP\\jdoe", "\\\\fs\\b", "Norvex___fs_b_CORP_jdoe");
    const auto error = record(kTooLongUser, "\\\\fs\\c", "Norvex___fs_c");
    world.store(ok);

    auto& vault = world.fake.credentials;
    EXPECT_EQ(commands::judge_credential(vault, ok), commands::CredentialState::Ok);
    EXPECT_EQ(commands::judge_credential(vault, missing), commands::CredentialState::Missing);
    EXPECT_EQ(commands::judge_credential(vault, error), commands::CredentialState::Error);
    EXPECT_EQ(commands::state_tag(commands::CredentialState::Missing), "[MISSING]");

    fakes::FakeStream out;
    auto document = commands::json_document("list");
    document["credentials"] = nlohmann::ordered_json::array(
        {commands::credential_json(record("Jos\xc3\xa9", "\\\\fs\\d", "svc", "2025-03-14 09:26:53 UTC"),
                                   commands::CredentialState::Error)});
    commands::write_json_document(out, document);
    EXPECT_EQ(out.text,
              "{\"version\":1,\"command\":\"list\",\"credentials\":[{\"username\":\"Jos\xc3\xa9\","
              "\"remote_path\":\"\\\\\\\\fs\\\\d\",\"service_name\":\"svc\",\"stored_date\":\"2025-03-14 09:26:53 "
              "UTC\",\"state\":\"error\"}]}\n");
}

}  // namespace
}  // namespace norvex::testing

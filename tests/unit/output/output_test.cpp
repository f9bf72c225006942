#include "output/output.h"

#include <gtest/gtest.h>

#include "command_test_support.h"

namespace norvex::testing {
namespace {

using vault::CredentialState;

// A vault that cannot be asked says nothing of the credential: it is unknown, never missing.
TEST(Output, EachStateWithItsTagNameAndDocumentShape) {
    const std::tuple<CredentialState, const char*, const char*> states[] = {
        {CredentialState::Ok, "[OK]", "ok"},
        {CredentialState::Missing, "[MISSING]", "missing"},
        {CredentialState::Unreadable, "[UNREADABLE]", "unreadable"},
        {CredentialState::VaultUnavailable, "[UNKNOWN]", "unknown"},
        {CredentialState::Unnamed, "[ERROR]", "error"},
    };
    for (const auto& [state, tag, name] : states) {
        EXPECT_EQ(output::state_tag(state), tag);
        EXPECT_EQ(output::state_name(state), name);
    }

    // Members in the order they were added; a character that could disguise
    // text as an escape, other non-ASCII as UTF-8.
    fakes::FakeStream out;
    auto document = output::document("list");
    document["credentials"] = {output::credential_record(
        record("Jos\xc3\xa9\xe2\x80\xae", "\\\\fs\\d", "svc", "2025-03-14 09:26:53 UTC"), CredentialState::Unnamed)};
    output::write_document(out, document);
    EXPECT_EQ(out.text,
              "{\"version\":1,\"command\":\"list\",\"credentials\":[{\"username\":\"Jos\xc3\xa9\\u202E\","
              "\"remote_path\":\"\\\\\\\\fs\\\\d\",\"service_name\":\"svc\",\"stored_date\":\"2025-03-14 09:26:53 "
              "UTC\",\"state\":\"error\"}]}\n");
}

}  // namespace
}  // namespace norvex::testing

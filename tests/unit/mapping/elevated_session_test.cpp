/*
 * Checks how a session is classified from the elevation of its token and the
 * EnableLinkedConnections value, and that the printed warning agrees with that classification.
 * Each row of one table is loaded into a new fake system, classified through its diagnostics, then
 * given to the warning function. Only a Trapped session may print, and then to the error stream
 * alone.
 */
#include "mapping/elevated_session.h"

#include <gtest/gtest.h>

#include "fakes/fake_system.h"

namespace norvex::mapping {
namespace {

using platform::Elevation;

const std::string kWarning =
    "[WARNING] This console is elevated (run as administrator): drives mapped here are not seen by Explorer and "
    "the user's other programs, nor theirs here. Run norvex from a console that is not elevated, or set "
    "EnableLinkedConnections to 1 (DWORD) under HKLM\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Policies\\System "
    "and restart Windows.\n";

TEST(ElevatedSession, WarnsOnlyForAnElevatedTokenWithoutLinkedConnections) {
    struct Case {
        const char* name;
        // A Result, so that a row can also hold a token query that failed.
        Result<Elevation> elevation;
        std::optional<std::uint32_t> linked;  // EnableLinkedConnections; nullopt: absent
        std::optional<Error> setting_error;
        ElevatedSession expected;
    } cases[] = {
        {"not elevated", Elevation::Default, std::nullopt, std::nullopt, ElevatedSession::NotElevated},
        {"filtered token", Elevation::Limited, std::nullopt, std::nullopt, ElevatedSession::NotElevated},
        {"elevated, value absent", Elevation::Full, std::nullopt, std::nullopt, ElevatedSession::Trapped},
        {"elevated, value 0", Elevation::Full, 0u, std::nullopt, ElevatedSession::Trapped},
        {"elevated, value 2", Elevation::Full, 2u, std::nullopt, ElevatedSession::Trapped},
        {"elevated, linked", Elevation::Full, 1u, std::nullopt, ElevatedSession::Linked},
        {"token unreadable", std::unexpected(fakes::access_denied()), std::nullopt, std::nullopt,
         ElevatedSession::Unknown},
        {"setting unreadable", Elevation::Full, std::nullopt, fakes::access_denied(), ElevatedSession::Unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fakes::FakeSystem f;
        f.diagnostics.elevation_answer = c.elevation;
        // An absent value is left unset rather than written as 0. Both must give Trapped, and so
        // must 2: just the exact value 1 counts as linked.
        if (c.linked) f.diagnostics.set_machine_dword(kSystemPolicyKey, kLinkedConnectionsValue, *c.linked);
        // A failed read must give Unknown; taken for an absent value it would give Trapped and
        // print the warning.
        f.diagnostics.machine_dword_error = c.setting_error;

        EXPECT_EQ(elevated_session(f.diagnostics), c.expected);
        warn_if_elevated_session(f.sys);
        EXPECT_EQ(f.err.text, c.expected == ElevatedSession::Trapped ? kWarning : "");
        EXPECT_EQ(f.out.text, "");
    }
}

}  // namespace
}  // namespace norvex::mapping

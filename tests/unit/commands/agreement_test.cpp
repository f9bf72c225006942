// status, doctor and reconnect judge a remembered drive through one plan:
// what the first two say of a drive is what the third does with it.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "command_test_support.h"
#include "mapping/drive_plan.h"
#include "mapping/network_drives.h"
#include "mapping/refused_passwords.h"
#include "registry/refused_credentials.h"

namespace norvex::testing {
namespace {

// kJdoe and kAdmin are two users on one share, which makes the choice of password ambiguous. kHome
// is the same user as kJdoe on another server, for a refusal that has to carry over from one share
// to the other.
const auto kJdoe = record(R"(CORP\jdoe)", R"(\\fileserver\projects)", "Norvex___fileserver_projects_CORP_jdoe");
const auto kAdmin = record(R"(CORP\admin)", R"(\\fileserver\projects)", "Norvex___fileserver_projects_CORP_admin");
const auto kHome = record(R"(CORP\jdoe)", R"(\\nas01\home)", "Norvex___nas01_home_CORP_jdoe");

TEST(Agreement, StatusDoctorAndReconnectGiveOneVerdictPerDrive) {
    struct Case {
        const char* name;
        std::function<void(CommandWorld&)> setup;  // Q: is remembered for \\fileserver\projects
        const char* decision;
        const char* reason;  // nullptr: none
    };
    const Case cases[] = {
        {"connected",
         [](CommandWorld& w) {
             w.write_registry({kJdoe});
             w.store(kJdoe);
             w.connect("Q:", kJdoe.key.remote_path());
         },
         "up_to_date", nullptr},
        {"one stored password",
         [](CommandWorld& w) {
             w.write_registry({kJdoe});
             w.store(kJdoe);
         },
         "connect", nullptr},
        {"no stored password", [](CommandWorld& w) { w.write_registry({kJdoe}); }, "skip", "no_password"},
        {"several stored passwords",
         [](CommandWorld& w) {
             w.write_registry({kJdoe, kAdmin});
             w.store(kJdoe);
             w.store(kAdmin);
         },
         "skip", "several_passwords"},
        {"its password refused",
         [](CommandWorld& w) {
             w.write_registry({kJdoe});
             w.store(kJdoe);
             // ASSERT_TRUE returns from this lambda only, so a refusal that could not be recorded
             // shows as a failure here and the case still runs on. 1326 is the Windows error for a
             // failed logon.
             ASSERT_TRUE(registry::record_refusal(w.fake.files, w.fake.clock,
                                                  std::string(kRegistryFolder) + "\\refused_credentials.json",
                                                  {{kJdoe.key.username(), kJdoe.key.remote_path()},
                                                   kJdoe.service_name,
                                                   1326,
                                                   "2026-12-17 08:00:00 UTC"}));
         },
         "skip", "refused"},
        {"the same password refused on another share",
         [](CommandWorld& w) {
             w.write_registry({kJdoe, kHome});
             w.store(kJdoe);
             w.store(kHome);
             // The refusal is recorded for kHome, yet the drive being judged uses kJdoe. store()
             // gives both records the same password, so trying it on \\fileserver would repeat a
             // logon already known to fail.
             ASSERT_TRUE(registry::record_refusal(w.fake.files, w.fake.clock,
                                                  std::string(kRegistryFolder) + "\\refused_credentials.json",
                                                  {{kHome.key.username(), kHome.key.remote_path()},
                                                   kHome.service_name,
                                                   1326,
                                                   "2026-12-17 08:00:00 UTC"}));
         },
         "skip", "refused"},
        // Windows will answer 1219: reconnect tries (no logon is spent) and
        // doctor warns, but the verdict is the same.
        {"the server reached under another user",
         [](CommandWorld& w) {
             w.write_registry({kJdoe});
             w.store(kJdoe);
             w.connect("Y:", R"(\\fileserver\other)");
             w.fake.network.remembered_users["Y:"] = R"(CORP\admin)";
         },
         "connect", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const boost::json::object expected = {
            {"decision", c.decision},
            {"reason", c.reason ? boost::json::value(c.reason) : boost::json::value(nullptr)}};
        // A new world for each case keeps drives, passwords and refusals from leaking into the
        // next. The folder is put in place before setup runs, because two of the setups record a
        // refusal in a file inside it.
        CommandWorld w;
        w.fake.files.dirs.insert(kRegistryFolder);
        w.remember("Q:", kJdoe.key.remote_path());
        c.setup(w);

        // The plan itself, as reconnect makes it.
        auto drives = mapping::network_drives(w.fake.network);
        ASSERT_TRUE(drives);
        auto contents = registry::read_registry(w.fake.files, kRegistryPath);
        ASSERT_TRUE(contents);
        const auto* entries = &contents->entries;
        // The refusals are loaded after setup has recorded them; a judge made earlier would not
        // know them and would let the refused cases connect.
        mapping::RefusalJudge judge(w.fake.credentials, mapping::load_refusals(w.fake.sys));
        const auto plans = mapping::plan_remembered_drives(w.fake.credentials, *drives, *entries, &judge);
        ASSERT_FALSE(plans.empty());
        ASSERT_EQ(plans.front().drive.letter, "Q:");
        EXPECT_EQ(mapping::plan_json(plans.front().decision, plans.front().reason), expected);

        // Status and doctor run before reconnect, which may connect Q: and so change the state
        // that the verdict is drawn from.
        ASSERT_TRUE(commands::run_status(w.fake.sys, command_args("status", {}, {"json"})));
        const auto status = compact_document(w.fake.out.text);
        EXPECT_EQ(status.at_pointer("/drives/0/drive"), "Q:");
        EXPECT_EQ(status.at_pointer("/drives/0/plan"), expected);

        // Output accumulates in the fake, and compact_document accepts exactly one line, so the
        // status document has to go first.
        w.fake.out.text.clear();
        (void)commands::run_doctor(w.fake.sys, command_args("doctor", {}, {"json"}));
        // Counting the findings that carry a plan for Q: keeps the loop from passing without
        // having compared anything. Doctor's own result is ignored, since its findings are what is
        // tested.
        int judged = 0;
        const auto doctor = compact_document(w.fake.out.text);
        for (const auto& finding : doctor.at("findings").as_array())
            if (finding.at("drive") == "Q:" && finding.as_object().contains("plan")) {
                ++judged;
                EXPECT_EQ(finding.at("plan"), expected) << finding.at("message");
            }
        EXPECT_GE(judged, 1) << w.fake.out.text;

        // And reconnect does what the plan says: it tries Q: exactly when it connects it.
        w.fake.network.calls.clear();
        (void)commands::run_reconnect(w.fake.sys, command_args("reconnect", {}, {"quiet"}));
        int tried = 0;
        // The comparison adds 1 for each attempt made at Q:. Clearing the calls beforehand leaves
        // just those of reconnect, so "connect" must give exactly 1, and both "skip" and
        // "up_to_date" must give 0.
        for (const auto& call : w.fake.network.calls) tried += call.local_name == "Q:";
        EXPECT_EQ(tried, std::string(c.decision) == "connect" ? 1 : 0);
    }
}

}  // namespace
}  // namespace norvex::testing

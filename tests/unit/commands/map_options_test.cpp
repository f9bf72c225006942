/*
 * Checks how command-line options become a mapping configuration, and which values are then
 * refused. The drive is read and checked on its own by drive_from_args, while map_config_from_args
 * fills in the rest from the options, a policy or the defaults, and validate() looks at the remote
 * path and then the user name. The tests build cli::Matches by hand, so no parsing of a command
 * line is involved, and connect nothing.
 */
#include "mapping/map_config.h"

#include <gtest/gtest.h>

#include "fakes/fake_system.h"
#include "commands/map_options.h"

namespace norvex::mapping {
namespace {

// The options alone: no Group Policy is in effect.
MapConfig map_config_from_args(const cli::Matches& args) {
    // A fresh system for each call, so no policy set by another test can leak into the defaults.
    fakes::FakeSystem fake;
    return commands::map_config_from_args(fake.sys, args);
}

Result<identity::DriveLetter> with_drive(const char* drive) {
    cli::Matches args("map");
    args.set_value("local-drive", drive);
    return commands::drive_from_args(args);
}

TEST(MapConfig, DefaultsWhenNothingIsGiven) {
    // Works for a command other than map too; options that were not set simply take their
    // defaults.
    const MapConfig c = map_config_from_args(cli::Matches("store"));
    EXPECT_EQ(c.drive.text(), "E:");
    EXPECT_EQ(commands::drive_from_args(cli::Matches("map"))->text(), "E:");
    EXPECT_EQ(c.remote_path, R"(\\server\share)");
    EXPECT_EQ(c.username, R"(domain\user)");
    // Backslashes turn into underscores: "Norvex_", then "__server_share", then "_", then
    // "domain_user".
    EXPECT_EQ(c.service_name, "Norvex___server_share_domain_user");
    EXPECT_EQ(c.max_retries, 30u);
    EXPECT_EQ(c.retry_delay_ms, 1000u);
    EXPECT_EQ(c.mode, platform::ConnectMode::Temporary);
    EXPECT_TRUE(c.validate().has_value());
}

TEST(MapConfig, TakesOptionsAndDerivesServiceName) {
    cli::Matches args("map");
    args.set_value("local-drive", "z");
    args.set_value("remote-path", R"( \\srv\Bücher )");
    args.set_value("username", " jürgen ");
    args.set_value("max-retries", "7");
    args.set_flag("persistent");
    const MapConfig c = map_config_from_args(args);
    EXPECT_EQ(commands::drive_from_args(args)->text(), "Z:");
    EXPECT_EQ(c.remote_path, R"( \\srv\Bücher )");  // not trimmed
    EXPECT_EQ(c.username, " jürgen ");
    // The blanks that were kept become underscores as well, so the path gives "___srv_Bücher_" and
    // the name "_jürgen_", while ü stays. Trimming either value would derive another service name,
    // and a password stored under this one would no longer be found.
    EXPECT_EQ(c.service_name, "Norvex____srv_Bücher___jürgen_");
    EXPECT_EQ(c.max_retries, 7u);
    EXPECT_EQ(c.retry_delay_ms, 1000u);
    EXPECT_EQ(c.mode, platform::ConnectMode::Persistent);
}

TEST(MapConfig, ReadsMaxRetriesOrFallsBackToThirty) {
    // A value is taken only if the whole text is a number that fits 32 bits, with at most one plus
    // sign. 4294967295 is the largest; 4294967296 falls back to 30 and is not clamped. Leading
    // zeros do not count towards overflow, so the long text at the end still gives the maximum.
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"5", 5},   {"+5", 5},     {"0", 0},           {"0007", 7},  {"4294967295", 4294967295u},
        {"-5", 30}, {"abc", 30},   {" 5", 30},         {"5 ", 30},   {"4294967296", 30},
        {"+", 30},  {"", 30},      {"++5", 30},        {"5x", 30},   {"99999999999999999999", 30},
        {"000000000000004294967295", 4294967295u},
    };
    for (const auto& [text, expected] : cases) {
        cli::Matches args("map");
        args.set_value("max-retries", text);
        EXPECT_EQ(map_config_from_args(args).max_retries, expected) << '"' << text << '"';
    }
}

TEST(MapConfig, MaxRetriesPolicyIsTheDefaultAndTheOptionWins) {
    fakes::FakeSystem fake;
    // The policy's 4 replaces the built-in 30, and an option of 9 then replaces the policy's 4.
    // Neither step prints a warning.
    fake.policies.set(platform::PolicyScope::User, "MaxRetries", std::uint32_t{4});
    EXPECT_EQ(commands::map_config_from_args(fake.sys, cli::Matches("map")).max_retries, 4u);
    cli::Matches args("map");
    args.set_value("max-retries", "9");
    EXPECT_EQ(commands::map_config_from_args(fake.sys, args).max_retries, 9u);
    EXPECT_EQ(fake.err.text, "");
}

struct DriveCase {
    const char* option;
    const char* shown;  // the letter read, or the name the refusal shows
    bool passes;
};

// A drive is read as a letter where it is typed: any other name is refused
// before anything else is looked at.
TEST(MapConfig, ReadsTheDriveAsALetter) {
    const DriveCase cases[] = {
        {"z", "Z:", true},     {"Z", "Z:", true},       {"Z:", "Z:", true},   {"z:", "Z:", true},
        {"e:", "E:", true},    {"1", "1:", false},      {"ı", "I:", true},    {"EE", "EE:", false},
        {"E:\\", "E:\\:", false}, {"", ":", false},     {":", ":", false},    {"::", "::", false},
        {"é", "É:", false},    {"ß", "SS:", false},     {"z::", "Z::", false}, {"\x01", "<U+0001>:", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        auto drive = with_drive(c.option);
        if (c.passes) {
            ASSERT_TRUE(drive.has_value());
            EXPECT_EQ(drive->text(), c.shown);
        } else {
            ASSERT_FALSE(drive.has_value());
            EXPECT_EQ(drive.error().text, std::string("Invalid drive letter format: '") + c.shown +
                                              "'. Expected format: 'C:'");
        }
    }
}

TEST(MapConfig, ValidatesRemotePathByItsPrefixOnly) {
    // Two leading backslashes are all that is asked for, so even a bare `\\` passes. Forward
    // slashes or a blank in front fail, since the path is not trimmed.
    const std::pair<const char*, bool> cases[] = {
        {R"(\\server)", true},      {R"(\\server\share\)", true}, {R"(\\server\share\sub)", true},
        {R"(\\)", true},            {R"(\server\share)", false},  {"//server/share", false},
        {R"(server\share)", false}, {"", false},                  {R"( \\server\share)", false},
    };
    for (const auto& [path, passes] : cases) {
        SCOPED_TRACE(path);
        // The other members keep their defaults, which pass, so the result depends on the path
        // alone.
        MapConfig c;
        c.remote_path = path;
        auto result = c.validate();
        if (passes) {
            EXPECT_TRUE(result.has_value());
        } else {
            ASSERT_FALSE(result.has_value());
            EXPECT_EQ(result.error().text, std::string("Invalid UNC path format: '") + path +
                                               R"('. Expected format: '\\server\share')");
        }
    }
}

TEST(MapConfig, RefusesOnlyAnEmptyUsername) {
    MapConfig c;
    // A single blank counts as a name, in line with options being taken untrimmed.
    c.username = " ";
    EXPECT_TRUE(c.validate().has_value());
    c.username = "";
    ASSERT_FALSE(c.validate().has_value());
    EXPECT_EQ(c.validate().error().text, "Username cannot be empty");
}

TEST(MapConfig, ReportsOnlyTheFirstRefusedValue) {
    // Both values are bad, but the path is checked first and hides the user name until it is
    // mended.
    MapConfig c;
    c.remote_path = "server";
    c.username = "";
    EXPECT_EQ(c.validate().error().text, R"(Invalid UNC path format: 'server'. Expected format: '\\server\share')");
    c.remote_path = R"(\\server\share)";
    EXPECT_EQ(c.validate().error().text, "Username cannot be empty");
}

}  // namespace
}  // namespace norvex::mapping

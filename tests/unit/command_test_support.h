// What the tests of the registry-reading commands share: a fake system with a
// registry file written by hand and credentials put straight into the fake vault.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <boost/json/object.hpp>
#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>

#include "cli/matches.h"
#include "commands/commands.h"
#include "fakes/fake_system.h"
#include "registry/registry.h"

namespace norvex::testing {

inline constexpr const char* kRegistryPath = fakes::FakeSystem::registry_path;
inline constexpr const char* kRegistryFolder = "C:\\Users\\jdoe\\AppData\\Roaming\\Norvex";

inline registry::CredentialEntry record(std::string user, std::string path, std::string service,
                                        std::string date = "2025-03-14 09:26:53 UTC") {
    return {{std::move(user), std::move(path)}, std::move(service), std::move(date)};
}

// The registry file layout, for records whose texts need no escape but the backslash.
inline std::string registry_json(const std::vector<registry::CredentialEntry>& entries) {
    if (entries.empty()) return "[]";
    auto quoted = [](const std::string& s) {
        std::string q = "\"";
        for (char c : s) q += c == '\\' ? std::string("\\\\") : std::string(1, c);
        return q + "\"";
    };
    std::string text = "[\n";
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        text += "  {\n    \"username\": " + quoted(e.key.username()) +
                ",\n    \"remote_path\": " + quoted(e.key.remote_path()) +
                ",\n    \"service_name\": " + quoted(e.service_name) +
                ",\n    \"stored_date\": " + quoted(e.stored_date) + "\n  }" + (i + 1 < entries.size() ? ",\n" : "\n");
    }
    return text + "]";
}

inline cli::Matches command_args(std::string command,
                                 std::initializer_list<std::pair<const char*, std::string>> values = {},
                                 std::initializer_list<const char*> flags = {}) {
    cli::Matches m(std::move(command));
    for (const auto& [id, value] : values) m.set_value(id, value);
    for (const char* id : flags) m.set_flag(id);
    return m;
}

// The text a console shows for `written`: a carriage return starts the line
// again, and what follows overwrites it; trailing spaces are not seen.
inline std::string screen(const std::string& written) {
    std::string shown, line;
    std::size_t column = 0;
    auto end_line = [&] {
        line.erase(line.find_last_not_of(' ') + 1);
        shown += line + "\n";
        line.clear();
        column = 0;
    };
    for (char c : written) {
        if (c == '\n') {
            end_line();
        } else if (c == '\r') {
            column = 0;
        } else {
            if (column < line.size())
                line[column] = c;
            else
                line += c;
            ++column;
        }
    }
    if (!line.empty()) end_line();
    return shown;
}

inline std::string lines(std::initializer_list<std::string> ls) {
    std::string text;
    for (const auto& l : ls) text += l + "\n";
    return text;
}

// Standard output as the one JSON document it must be: compact, on one line
// that ends the output. A parse failure fails the test.
inline boost::json::value compact_document(const std::string& out) {
    EXPECT_TRUE(out.ends_with("\n") && out.find('\n') == out.size() - 1) << out;
    boost::json::error_code ec;
    auto document = boost::json::parse(out, ec);
    EXPECT_FALSE(ec) << out;
    EXPECT_EQ(boost::json::serialize(document) + "\n", out);
    return document;
}

// The line that standard output must be for `expected`, members in the order
// given: one line, no spaces (for texts without characters that the program
// writes as escapes, which Boost.JSON writes raw).
inline std::string document_line(const boost::json::object& expected) {
    return boost::json::serialize(expected) + "\n";
}

// Standard output as the one JSON document it must be, for a look at a part:
// one line that ends the output. A parse failure fails the test.
inline boost::json::value parsed_document(const std::string& out) {
    EXPECT_TRUE(out.ends_with("\n") && out.find('\n') == out.size() - 1) << out;
    boost::json::error_code ec;
    auto document = boost::json::parse(out, ec);
    EXPECT_FALSE(ec) << out;
    return document;
}

// A record as the documents show it.
inline boost::json::object record_object(const registry::CredentialEntry& e, const char* state) {
    return {{"username", e.key.username()},
            {"remote_path", e.key.remote_path()},
            {"service_name", e.service_name},
            {"stored_date", e.stored_date},
            {"state", state}};
}

// A string member of a document, for comparing with the text a test expects.
inline std::string text_of(const boost::json::value& value) {
    const auto* text = value.if_string();
    EXPECT_TRUE(text) << boost::json::serialize(value);
    return text ? std::string(*text) : std::string();
}

// A JSON text as the program writes it, members in their order: one line, no
// spaces (for comparing a document with what a test expects, order included).
inline std::string serialized(std::string_view text) { return boost::json::serialize(boost::json::parse(text)); }

// A user name the vault refuses before any system call (its limit is tested
// with the vault), and the refusal a command passes on.
inline const std::string kTooLongUser(514, 'u');
inline const std::string kTooLongUserError = "Attribute 'user' is longer than platform limit of 513 chars";

// A fresh fake system with helpers; tables of cases make one per case.
class CommandWorld {
public:
    fakes::FakeSystem fake;

    void write_registry(const std::vector<registry::CredentialEntry>& entries) {
        fake.files.files[kRegistryPath] = registry_json(entries);
    }
    std::string registry_file() const { return fake.files.files.at(kRegistryPath); }
    bool registry_exists() const { return fake.files.files.contains(kRegistryPath); }

    // A readable credential under the record's target name.
    void store(const registry::CredentialEntry& e) {
        fake.credentials.put(e.key.username() + "." + e.service_name, e.key.username(), "secret");
    }
    bool stored(const registry::CredentialEntry& e) const {
        return fake.credentials.store.contains(e.key.username() + "." + e.service_name);
    }
    // A credential whose blob is not UTF-16 (odd length).
    void store_bad_data(const registry::CredentialEntry& e) {
        fake.credentials.store[e.key.username() + "." + e.service_name] = {e.key.username(), "x", {0x41}};
    }
    void fail_read(const registry::CredentialEntry& e, const Error& error) {
        fake.credentials.fail_read_for[e.key.username() + "." + e.service_name] = error;
    }

    // A network drive remembered for the next logon, or connected now.
    void remember(std::string letter, std::string remote) {
        fake.network.remembered.push_back({std::move(letter), std::move(remote), "Test Network"});
    }
    void connect(std::string letter, std::string remote) {
        fake.network.connected.push_back({std::move(letter), std::move(remote), "Test Network"});
    }

    const std::string& out() const { return fake.out.text; }
};

class CommandTest : public ::testing::Test, public CommandWorld {};

}  // namespace norvex::testing

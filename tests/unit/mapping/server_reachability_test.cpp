/*
 * Tests how remote paths are reduced to servers, how those servers are asked about their SMB port,
 * and how an answer becomes a hint for the user. check_servers returns its answers in the order of
 * the servers it was given, and unreachable_hint weighs one such answer against the error code of
 * the failed connection. The network is a fake whose ports can be held, so the tests of parallel
 * checks hold the ports, start the run on another thread, wait, release and join, in that order.
 */
#include "mapping/server_reachability.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fakes/fake_system.h"

namespace norvex::mapping {
namespace {

using platform::PortAnswer;
using platform::PortCheck;

TEST(ServerReachability, PathsAreGroupedByServerAsIdentityComparesThem) {
    struct Case {
        const char* name;
        std::vector<std::string> paths;
        std::vector<std::string> servers;
        // One entry for each path: its index in servers, or nullopt when there is no server to
        // check for it.
        std::vector<std::optional<std::size_t>> of_path;
    };
    // In the first case Files takes index 0 and nas index 1; FILES and files then find index 0
    // again, which gives {0, 1, 0, 0} and keeps the spelling seen first. In the WebDAV case only
    // \\dav\smb gets an index, although two WebDAV paths before it name the same host.
    const Case cases[] = {
        {"one server in any case, named by its first path",
         {R"(\\Files\a)", R"(\\nas\b)", R"(\\FILES\c\sub)", R"(\\files\)"},
         {"Files", "nas"},
         {0, 1, 0, 0}},
        {"case compared beyond ASCII", {R"(\\Ärchiv\a)", R"(\\ärchiv\b)"}, {"Ärchiv"}, {0, 0}},
        {"WebDAV servers and paths without a server are not checked",
         {R"(\\dav@SSL\DavWWWRoot)", R"(\\dav@8080\x)", "C:\\local", R"(\\dav\smb)", ""},
         {"dav"},
         {std::nullopt, std::nullopt, std::nullopt, 0, std::nullopt}},
        {"an address is a server like a name", {R"(\\127.0.0.7\share)", R"(\\127.0.0.9\share)"},
         {"127.0.0.7", "127.0.0.9"}, {0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ServerGroups groups = group_by_server(c.paths);
        EXPECT_EQ(groups.servers, c.servers);
        EXPECT_EQ(groups.of_path, c.of_path);
    }
}

// Every check is in flight before any answers: a server that holds its answer
// keeps no other waiting.
TEST(ServerReachability, ServersAreCheckedAtOnceAndAnsweredInTheirOrder) {
    fakes::FakeNetwork network;
    network.answer_port("dead", PortAnswer::NoAnswer, 10060);
    network.answer_port("closed", PortAnswer::Refused, 10061);
    const Error no_winsock{"ws2_32.dll missing", ErrorKind::SystemComponentMissing, 126};
    network.port_answers.insert_or_assign("broken", std::unexpected(no_winsock));
    const std::vector<std::string> servers = {"dead", "live", "closed", "broken"};
    network.hold_ports({"dead", "live", "closed", "broken"});

    std::vector<Result<PortCheck>> answers;
    // check_servers returns only once the answers are in, so it runs on its own thread while this
    // one watches the held checks. The answers may be read only after the join.
    std::jthread run([&] { answers = check_servers(network, servers, std::chrono::milliseconds(700)); });
    network.wait_for_port_checks(servers.size());
    EXPECT_EQ(network.most_port_checks_at_once, 4);
    network.release_all_ports();
    run.join();

    ASSERT_EQ(answers.size(), 4u);
    EXPECT_EQ(answers[0]->answer, PortAnswer::NoAnswer);
    EXPECT_EQ(answers[0]->code, 10060u);
    EXPECT_EQ(answers[1]->answer, PortAnswer::Answered);
    EXPECT_EQ(answers[2]->answer, PortAnswer::Refused);
    EXPECT_EQ(answers[3].error().kind, ErrorKind::SystemComponentMissing);
    EXPECT_EQ(network.port_check_bounds, std::vector<std::chrono::milliseconds>(4, std::chrono::milliseconds(700)));
}

TEST(ServerReachability, ChecksInFlightAreBounded) {
    fakes::FakeNetwork network;
    std::vector<std::string> servers;
    // Four servers more than the limit, so that the limit and not the number of servers decides
    // how many checks run at once.
    for (std::size_t i = 0; i < kMaxParallelChecks + 4; ++i) {
        servers.push_back("fs" + std::to_string(i));
        network.hold_port(servers.back());
    }
    std::jthread run([&] { (void)check_servers(network, servers); });
    // Waits for the limit, not for servers.size(): the last four checks cannot begin while the
    // held ones fill the limit, so waiting for them before the release would never end.
    network.wait_for_port_checks(kMaxParallelChecks);
    network.release_all_ports();
    run.join();
    EXPECT_EQ(network.port_checks.size(), servers.size());
    EXPECT_EQ(network.most_port_checks_at_once, static_cast<int>(kMaxParallelChecks));
    EXPECT_EQ(network.port_check_bounds.front(), platform::kPortCheckBound);
}

TEST(ServerReachability, WithoutThreadsTheChecksAreMadeOneAfterAnother) {
    fakes::FakeNetwork network;
    network.answer_port("b", PortAnswer::NameNotFound, 11001);
    const std::vector<std::string> servers = {"a", "b"};
    // The last argument takes the place of starting a thread, and its false says that none was
    // started. The checks are then made in sequence, which is why port_checks can be compared with
    // servers in exact order.
    auto answers = check_servers(network, servers, platform::kPortCheckBound,
                                 [](std::function<void()>, std::function<void()>&) { return false; });
    EXPECT_EQ(network.port_checks, servers);
    EXPECT_EQ(answers[0]->answer, PortAnswer::Answered);
    EXPECT_EQ(answers[1]->answer, PortAnswer::NameNotFound);
}

TEST(ServerReachability, HintOnlyForAPathNotFoundOnAServerThatDoesNotAnswer) {
    const std::string check = " To check: Test-NetConnection fs -Port 445";
    const std::string silent =
        "fs does not answer on the SMB port (TCP 445): usually a firewall, the VPN not connected yet, or an "
        "internet provider that blocks port 445.";
    const std::string refused =
        "fs refuses connections on the SMB port (TCP 445): file sharing is off on that computer, or a firewall "
        "there turns the port away.";
    const std::string unnamed = "The name fs cannot be resolved: usually the VPN is not connected yet, or the name "
                                "is mistyped.";
    struct Case {
        std::uint32_t final_code;
        Result<PortCheck> check;
        std::string hint;
    };
    // A hint needs both a final code of 53 or 67 and a check that found the server unreachable. A
    // silent server gives the hint with 53, but an empty text with 1326.
    const Case cases[] = {
        {53, PortCheck{PortAnswer::NoAnswer, 10060}, silent + check},
        {67, PortCheck{PortAnswer::NoAnswer, 10065}, silent + check},
        {53, PortCheck{PortAnswer::Refused, 10061}, refused + check},
        {53, PortCheck{PortAnswer::NameNotFound, 11001}, unnamed + check},
        // The server answered: the failure has another cause.
        {53, PortCheck{PortAnswer::Answered, 0}, ""},
        // No check could be made: nothing is known.
        {53, std::unexpected(Error{"no sockets", ErrorKind::SystemComponentMissing, 126}), ""},
        // A refused logon or a busy network is not about the port.
        {1326, PortCheck{PortAnswer::NoAnswer, 10060}, ""},
        {1231, PortCheck{PortAnswer::NoAnswer, 10060}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.final_code);
        EXPECT_EQ(unreachable_hint("fs", c.final_code, c.check), c.hint);
    }
    // A server's name is shown with its control characters visible.
    EXPECT_EQ(port_check_command("f\x1bs"), "Test-NetConnection f<U+001B>s -Port 445");
}

}  // namespace
}  // namespace norvex::mapping

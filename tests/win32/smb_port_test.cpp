// The check of the SMB port through real sockets, against this machine's
// loopback addresses: one with a listener answers, one without refuses, one
// whose queue of connections is full gives no answer within the bound. Binding
// port 445 needs root, which the tests have. The addresses are this test's
// own, away from those the end-to-end tests listen on.
#include <winsock2.h>
#include <ws2tcpip.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "platform/win32/win32_system.h"

namespace norvex::platform::win32 {
namespace {

constexpr const char* kListened = "127.0.0.17";
constexpr const char* kFull = "127.0.0.18";
constexpr const char* kNobody = "127.0.0.19";

class Winsock : public ::testing::Test {
protected:
    void SetUp() override {
        WSADATA data;
        ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
    }
    void TearDown() override {
        for (SOCKET s : sockets_) closesocket(s);
        WSACleanup();
    }
    // A socket listening on `address`:445 with room for `backlog` connections.
    void listen_on(const char* address, int backlog) {
        SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        ASSERT_NE(s, INVALID_SOCKET);
        sockets_.push_back(s);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(445);
        ASSERT_EQ(inet_pton(AF_INET, address, &where.sin_addr), 1);
        ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&where), sizeof(where)), 0) << WSAGetLastError();
        ASSERT_EQ(listen(s, backlog), 0);
    }
    // A connection to `address` that is never accepted: with a backlog of 0 it
    // fills the queue, and the system then drops every new one.
    void fill_queue(const char* address) {
        SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        ASSERT_NE(s, INVALID_SOCKET);
        sockets_.push_back(s);
        sockaddr_in where{};
        where.sin_family = AF_INET;
        where.sin_port = htons(445);
        ASSERT_EQ(inet_pton(AF_INET, address, &where.sin_addr), 1);
        ASSERT_EQ(connect(s, reinterpret_cast<sockaddr*>(&where), sizeof(where)), 0) << WSAGetLastError();
    }

    Win32Network network;

private:
    std::vector<SOCKET> sockets_;
};

TEST_F(Winsock, EachAnswerOfTheSmbPort) {
    listen_on(kListened, 8);
    listen_on(kFull, 0);
    fill_queue(kFull);
    const std::chrono::milliseconds bound(400);
    struct Case {
        const char* server;
        PortAnswer answer;
        std::uint32_t code;
    };
    const Case cases[] = {
        {kListened, PortAnswer::Answered, 0},
        {kNobody, PortAnswer::Refused, WSAECONNREFUSED},
        {kFull, PortAnswer::NoAnswer, WSAETIMEDOUT},
        {"no-such-host.invalid.", PortAnswer::NameNotFound, WSAHOST_NOT_FOUND},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.server);
        auto check = network.check_smb_port(c.server, bound);
        ASSERT_TRUE(check) << check.error().text;
        EXPECT_EQ(check->answer, c.answer);
        // A name unknown may come back as "no data" from some resolvers.
        if (c.answer != PortAnswer::NameNotFound || check->code != WSANO_DATA) EXPECT_EQ(check->code, c.code);
    }
    // A name is resolved before its port is tried.
    auto local = network.check_smb_port("localhost", bound);
    ASSERT_TRUE(local);
    EXPECT_NE(local->answer, PortAnswer::NameNotFound);
}

TEST_F(Winsock, ChecksFromSeveralThreadsAtOnceEachGetTheirAnswer) {
    listen_on(kListened, 64);
    std::vector<PortAnswer> answers(16, PortAnswer::NameNotFound);
    {
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < answers.size(); ++i)
            threads.emplace_back([&, i] {
                auto check = network.check_smb_port(i % 2 ? kListened : kNobody, kPortCheckBound);
                if (check) answers[i] = check->answer;
            });
    }
    for (std::size_t i = 0; i < answers.size(); ++i)
        EXPECT_EQ(answers[i], i % 2 ? PortAnswer::Answered : PortAnswer::Refused) << i;
}

}  // namespace
}  // namespace norvex::platform::win32

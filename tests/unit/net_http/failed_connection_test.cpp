// A request whose connection fails before any answer, asked for directly or reached through a
// redirect: the failure is that request's own, whatever an earlier hop answered.

#include "net/http/download.hpp"
#include "net/http/http_client.hpp"
#include "net/http/http_error.hpp"

#include "http_test_support.hpp"
#include "support/regex_literal.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora::net {
namespace {

using test::HttpTest;
using test::ScopedEnv;
using test::SilentListener;
using velmora::testing::directory_listing;
using velmora::testing::regex_literal;

// A port on 127.0.0.1 that refuses connections: bound, so no one else takes it, but not
// listening.
class RefusingPort {
  public:
    RefusingPort() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("refusing port: cannot bind on 127.0.0.1");
        }
        m_port = ntohs(address.sin_port);
    }
    ~RefusingPort() { ::close(m_fd); }
    RefusingPort(const RefusingPort&) = delete;
    RefusingPort& operator=(const RefusingPort&) = delete;

    int port() const { return m_port; }
    std::string url(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(m_port) + path;
    }

  private:
    int m_fd = -1;
    int m_port = 0;
};

enum class Target { Refusing, Silent };

struct FailedConnectionCase {
    std::string name;
    Target target;
    bool through_redirect;
    // VELMORA_CONNECT_TIMEOUT and VELMORA_STALL_TIMEOUT.
    std::string connect_timeout;
    std::string stall_timeout;
};

void PrintTo(const FailedConnectionCase& c, std::ostream* out) {
    *out << c.name;
}

// A regular expression that matches `text` as it is, but for "{ms}", which stands for the whole
// number of milliseconds that libcurl puts into some of its messages.
std::string pattern_of(const std::string& text) {
    const std::string placeholder = "{ms}";
    const auto at = text.find(placeholder);
    if (at == std::string::npos) {
        return regex_literal(text);
    }
    return regex_literal(text.substr(0, at)) + "[0-9]+" +
           regex_literal(text.substr(at + placeholder.size()));
}

template <class T> std::string failure_of(const Result<T>& result) {
    return result ? std::string("no failure") : result.error();
}

class FailedConnections : public HttpTest,
                          public ::testing::WithParamInterface<FailedConnectionCase> {
  protected:
    RefusingPort refusing;
    SilentListener silent;
};

TEST_P(FailedConnections, FailAsARequestWithTheirOwnCause) {
    const FailedConnectionCase& c = GetParam();
    ScopedEnv connect("VELMORA_CONNECT_TIMEOUT", c.connect_timeout);
    ScopedEnv stall("VELMORA_STALL_TIMEOUT", c.stall_timeout);
    const std::string target =
        c.target == Target::Refusing ? refusing.url("/lib.jar") : silent.url("/lib.jar");
    server.route("/moved", {302, "moved", "text/plain", {{"Location", target}}});
    const std::string asked = c.through_redirect ? url("/moved") : target;

    const std::string cause =
        c.target == Target::Refusing
            ? "Couldn't connect to server: Failed to connect to 127.0.0.1 port " +
                  std::to_string(refusing.port()) + " after {ms} ms: Couldn't connect to server"
            : "no connection within " + c.connect_timeout + " s (connect time-out)";
    const std::string expected = pattern_of(
        HttpError{HttpError::Kind::Request, target, std::nullopt, quote_debug(cause)}.describe());

    const auto asked_at = std::chrono::steady_clock::now();
    EXPECT_THAT(failure_of(get_bytes(asked)), ::testing::MatchesRegex(expected));
    EXPECT_THAT(failure_of(download_file(asked, temp / "libraries/a/lib.jar")),
                ::testing::MatchesRegex(expected));
    // Ended by the connect time-out, not by a stall limit (30 s by default) nor anything later.
    EXPECT_LT(std::chrono::steady_clock::now() - asked_at, std::chrono::seconds(25));
    EXPECT_EQ(directory_listing(temp.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Table, FailedConnections,
    ::testing::Values(
        FailedConnectionCase{"Refused", Target::Refusing, false, "10", "30"},
        FailedConnectionCase{"RefusedAfterARedirect", Target::Refusing, true, "10", "30"},
        FailedConnectionCase{"ConnectTimeOut", Target::Silent, false, "2", "30"},
        FailedConnectionCase{"ConnectTimeOutAfterARedirect", Target::Silent, true, "2", "30"},
        // A stall limit shorter than the connect time-out does not cut a connection short.
        FailedConnectionCase{"ConnectTimeOutAfterARedirectWithAShortStallLimit", Target::Silent,
                             true, "2", "1"}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace velmora::net

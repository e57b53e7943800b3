// A request whose connection fails before any answer, asked for directly or reached through a
// redirect: the failure is that request's own, whatever an earlier hop answered.

#include "net/http/download.hpp"
#include "net/http/http_client.hpp"
#include "net/http/http_error.hpp"

#include "http_test_support.hpp"
#include "support/regex_literal.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace velmora::net {
namespace {

using test::HttpTest;
using test::RefusingPort;
using test::ScopedEnv;
using test::SilentListener;
using velmora::testing::directory_listing;
using velmora::testing::regex_literal;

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

    // Each ended by the connect time-out, not by a stall limit (30 s by default) nor anything
    // later.
    auto asked_at = std::chrono::steady_clock::now();
    EXPECT_THAT(failure_of(get_bytes(asked)), ::testing::MatchesRegex(expected));
    EXPECT_LT(std::chrono::steady_clock::now() - asked_at, std::chrono::seconds(25));
    asked_at = std::chrono::steady_clock::now();
    EXPECT_THAT(failure_of(download_file(asked, temp / "libraries/a/lib.jar")),
                ::testing::MatchesRegex(expected));
    EXPECT_LT(std::chrono::steady_clock::now() - asked_at, std::chrono::seconds(25));
    EXPECT_EQ(directory_listing(temp.path()), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(
    Table, FailedConnections,
    ::testing::Values(
        FailedConnectionCase{"Refused", Target::Refusing, false, "10", "30"},
        FailedConnectionCase{"RefusedAfterARedirect", Target::Refusing, true, "10", "30"},
        // The connect time-out also bounds the redirect's own hop, whose TLS handshake a busy
        // machine (or the thread sanitizer) can slow by seconds: it is generous.
        FailedConnectionCase{"ConnectTimeOut", Target::Silent, false, "10", "30"},
        FailedConnectionCase{"ConnectTimeOutAfterARedirect", Target::Silent, true, "10", "30"},
        // A stall limit shorter than the connect time-out does not cut a connection short.
        FailedConnectionCase{"ConnectTimeOutAfterARedirectWithAShortStallLimit", Target::Silent,
                             true, "10", "1"}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace velmora::net

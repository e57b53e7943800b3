/*
 * Drives the fixture server's fault injection and checks each fault from two sides. One side is a
 * raw TLS client that reports status, headers, body bytes and whether the connection closed. The
 * other is curl run as a child process, whose exit code shows how a real client classes the
 * breakage. Each FixtureFaults test gets a fresh server without the world, holding only the
 * /object and /array routes. Faults are set per path with fault(), match that path whatever the
 * query, and last until clear_faults() or until their request count runs out.
 */
#include "raw_tls_client.hpp"
#include "support/fixture_server.hpp"
#include "support/run_process.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace velmora::testing {
namespace {

using namespace std::chrono_literals;

// The body is 61 bytes long; the truncation and half-body tests derive their expected lengths from
// its size().
const std::string k_object_body =
    R"({"version":"0.3.1","isSnapshot":false,"padding":"0123456789"})";
const std::string k_array_body = R"([{"version":"1.20.1","stable":true,"environment":"*"}])";

class FixtureFaults : public ::testing::Test {
  protected:
    // Both routes are registered in the constructor, so each test starts from the same two healthy
    // documents before it adds faults.
    FixtureFaults() : m_server(options()) {
        m_server.route("/object", {200, k_object_body, "application/json", {}});
        m_server.route("/array", {200, k_array_body, "application/json", {}});
    }

    // The world is switched off, so nothing but the two routes answers and every other path falls
    // through to the server's 404.
    static FixtureServer::Options options() {
        FixtureServer::Options options;
        options.with_world = false;
        return options;
    }

    RawResponse get(const std::string& target) {
        return raw_get(m_server.base_url(), m_server.cert_file(), target);
    }

    // Adds silent mode with errors shown, a 60-second transfer cap and the server's certificate as
    // the only trust anchor; the process itself gets two minutes, so a stuck curl still ends the
    // test.
    ProcessResult curl(std::vector<std::string> args) {
        std::vector<std::string> all{"-sS", "--max-time", "60", "--cacert", m_server.cert_file()};
        all.insert(all.end(), args.begin(), args.end());
        return run_process({"curl", all, {}, {}, {}, {}, std::chrono::minutes(2)});
    }

    FixtureServer m_server;
};

// One table row: the fault to set on `path`, and the status, content type and body the raw client
// must then read.
struct AnsweredFault {
    std::string name;
    Fault fault;
    std::string path;
    int status;
    std::string content_type;
    std::string body; // empty: only checked to be an HTML page
};

TEST_F(FixtureFaults, FaultsThatAnswerGiveTheirStatusTypeAndBody) {
    // Status defaults to 500 when no code is given, as the first row shows; SlowResponse still
    // answers 200 with the real body, so its status field is not what the client sees.
    const std::vector<AnsweredFault> cases{
        {"status 500", {FaultKind::Status}, "/object", 500, "text/html; charset=utf-8", ""},
        {"status 404", {FaultKind::Status, 404}, "/object", 404, "text/html; charset=utf-8", ""},
        {"status 503", {FaultKind::Status, 503}, "/array", 503, "text/html; charset=utf-8", ""},
        {"html page", {FaultKind::HtmlErrorPage}, "/object", 200, "text/html; charset=utf-8", ""},
        {"invalid json",
         {FaultKind::InvalidJson},
         "/object",
         200,
         "application/json",
         R"({"oops": )"},
        {"wrong shape of object",
         {FaultKind::WrongShapeJson},
         "/object",
         200,
         "application/json",
         "[1,2]"},
        {"wrong shape of array",
         {FaultKind::WrongShapeJson},
         "/array",
         200,
         "application/json",
         R"({"unexpected":true})"},
        {"slow",
         {FaultKind::SlowResponse, 500, 10ms},
         "/object",
         200,
         "application/json",
         k_object_body},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.fault(c.path, c.fault);
        const RawResponse response = get(c.path);
        EXPECT_EQ(response.status, c.status);
        EXPECT_EQ(response.header("content-type"), c.content_type);
        EXPECT_TRUE(response.complete);
        // An empty expected body stands for an injected HTML page whose exact text the table does
        // not fix, so only its doctype prefix is checked.
        if (c.body.empty()) {
            EXPECT_TRUE(response.body.starts_with("<!DOCTYPE html>")) << response.body;
        } else {
            EXPECT_EQ(response.body, c.body);
        }
        // Faults stay until cleared, so each case must clear its own or it would still be set when
        // a later case reads that path.
        m_server.clear_faults();
    }
}

TEST_F(FixtureFaults, StatusPageNamesTheStatus) {
    m_server.fault("/object", {FaultKind::Status, 502});
    const RawResponse response = get("/object");
    EXPECT_NE(response.body.find("<title>502 Injected</title>"), std::string::npos)
        << response.body;
}

TEST_F(FixtureFaults, TruncatedBodyPromisesMoreThanItSendsThenCloses) {
    m_server.fault("/object", {FaultKind::TruncatedBody});
    const RawResponse response = get("/object");
    EXPECT_EQ(response.status, 200);
    // The fault sends the whole body under a Content-Length 1024 bytes larger, then closes: with
    // the 61-byte body the header says 1085, only 61 bytes arrive, and the response is incomplete.
    EXPECT_EQ(response.header("content-length"), std::to_string(k_object_body.size() + 1024));
    EXPECT_EQ(response.body, k_object_body);
    EXPECT_FALSE(response.complete);
    EXPECT_TRUE(response.closed);
}

TEST_F(FixtureFaults, CloseDuringBodySendsHalfOfTheBody) {
    m_server.fault("/object", {FaultKind::CloseDuringBody});
    const RawResponse response = get("/object");
    EXPECT_EQ(response.status, 200);
    EXPECT_EQ(response.header("content-length"), std::to_string(k_object_body.size()));
    // Half is taken with integer division: 61 / 2 gives the first 30 bytes, while Content-Length
    // still announces all 61.
    EXPECT_EQ(response.body, k_object_body.substr(0, k_object_body.size() / 2));
    EXPECT_FALSE(response.complete);
    EXPECT_TRUE(response.closed);
}

TEST_F(FixtureFaults, CloseBeforeBodySendsNothingAtAll) {
    m_server.fault("/object", {FaultKind::CloseBeforeBody});
    const RawResponse response = get("/object");
    // `connected` separates a refused connection from one that was accepted and then closed
    // without a single byte, which is what this fault must produce.
    EXPECT_TRUE(response.connected) << response.error;
    EXPECT_EQ(response.bytes, "");
    EXPECT_FALSE(response.has_headers);
    EXPECT_TRUE(response.closed);
}

TEST_F(FixtureFaults, RedirectLoopPointsAtTheSameUrl) {
    m_server.fault("/object", {FaultKind::RedirectLoop});
    const RawResponse response = get("/object?q=1");
    EXPECT_EQ(response.status, 302);
    // The Location is the absolute URL of the request itself, query included, so a client that
    // follows it asks for the same resource again.
    EXPECT_EQ(response.header("location"), m_server.base_url() + "/object?q=1");
}

struct CurlCase {
    std::string name;
    Fault fault;
    std::vector<std::string> extra_args;
    int curl_exit;
};

// curl's view of the same faults: each must end in the error a real client reports.
TEST_F(FixtureFaults, CurlSeesEachBrokenTransferAsAnError) {
    // The exit codes are curl's own: 18 for a transfer shorter than its Content-Length, 47 when -L
    // would follow more than the five redirects allowed, and 22 for an error status under --fail,
    // without which a 503 page exits 0.
    const std::vector<CurlCase> cases{
        {"truncated", {FaultKind::TruncatedBody}, {}, 18}, // partial file
        {"close during body", {FaultKind::CloseDuringBody}, {}, 18},
        {"redirect loop", {FaultKind::RedirectLoop}, {"-L", "--max-redirs", "5"}, 47},
        {"status", {FaultKind::Status, 503}, {"--fail"}, 22},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_server.fault("/object", c.fault);
        std::vector<std::string> args = c.extra_args;
        // The URL goes after the case's options and always names /object, the path the fault was
        // set on.
        args.push_back(m_server.base_url() + "/object");
        const ProcessResult result = curl(args);
        EXPECT_EQ(result.exit_code, c.curl_exit) << describe(result);
        m_server.clear_faults();
    }
}

TEST_F(FixtureFaults, CurlGetsNoReplyWhenTheConnectionClosesBeforeTheBody) {
    m_server.fault("/object", {FaultKind::CloseBeforeBody});
    const ProcessResult result = curl({m_server.base_url() + "/object"});
    // 52: empty reply; 56: failure receiving (an abrupt end of the TLS stream).
    EXPECT_TRUE(result.exit_code == 52 || result.exit_code == 56) << describe(result);
    // Nothing reaches standard output, because the server closed before any header or body byte.
    EXPECT_EQ(result.out, "");
}

TEST_F(FixtureFaults, LimitedFaultAppliesToTheNextRequestsOnly) {
    // The fourth field limits the fault to two requests; the third request finds the route healthy
    // again without any clear.
    m_server.fault("/object", {FaultKind::Status, 500, 0ms, 2});
    EXPECT_EQ(get("/object").status, 500);
    EXPECT_EQ(get("/object").status, 500);
    const RawResponse third = get("/object");
    EXPECT_EQ(third.status, 200);
    EXPECT_EQ(third.body, k_object_body);
}

TEST_F(FixtureFaults, UnlimitedFaultStaysUntilCleared) {
    m_server.fault("/object", {FaultKind::InvalidJson});
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(get("/object").body, R"({"oops": )");
    }
    m_server.clear_faults();
    EXPECT_EQ(get("/object").body, k_object_body);
}

TEST_F(FixtureFaults, FaultOnOnePathLeavesOthersAlone) {
    m_server.fault("/object", {FaultKind::Status, 500});
    EXPECT_EQ(get("/array").body, k_array_body);
    // The query is not part of the match: /object?x=1 still gets the fault set on /object, while
    // /array keeps its normal body.
    EXPECT_EQ(get("/object?x=1").status, 500);
}

TEST_F(FixtureFaults, LaterFaultReplacesEarlierOne) {
    m_server.fault("/object", {FaultKind::Status, 500});
    // A second fault on the same path replaces the first instead of queueing behind it.
    m_server.fault("/object", {FaultKind::Status, 429});
    EXPECT_EQ(get("/object").status, 429);
}

TEST_F(FixtureFaults, SlowResponseWaitsItsDelay) {
    m_server.fault("/object", {FaultKind::SlowResponse, 500, 400ms, 1});
    const auto start = std::chrono::steady_clock::now();
    const RawResponse slow = get("/object");
    // Only a lower bound is checked, since the fault waits at least its 400 ms before answering.
    EXPECT_GE(std::chrono::steady_clock::now() - start, 400ms);
    EXPECT_EQ(slow.body, k_object_body);
}

TEST_F(FixtureFaults, FaultsAreRecordedLikeAnyRequest) {
    m_server.fault("/object", {FaultKind::CloseBeforeBody});
    get("/object");
    // A request that got no response at all is still logged, once, with its path.
    ASSERT_EQ(m_server.requests().size(), 1u);
    EXPECT_EQ(m_server.requests()[0].path, "/object");
}

TEST_F(FixtureFaults, ServerKeepsServingAfterEveryKindOfFault) {
    for (FaultKind kind : {FaultKind::TruncatedBody, FaultKind::CloseBeforeBody,
                           FaultKind::CloseDuringBody, FaultKind::RedirectLoop}) {
        // Each fault is limited to one request, so the second get shows both that the count
        // expired and that the server survived the broken connection.
        m_server.fault("/object", {kind, 500, 0ms, 1});
        get("/object");
        const RawResponse after = get("/object");
        EXPECT_EQ(after.body, k_object_body);
    }
}

} // namespace
} // namespace velmora::testing

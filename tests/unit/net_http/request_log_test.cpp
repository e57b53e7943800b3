/*
 * Checks what the HTTP client writes to its logger: one debug record per request with status, byte
 * count and time, nothing at level off, and libcurl's own trace lines with no headers or bodies.
 * CapturedRecords attaches a ring-buffer sink to platform::http_log for the length of one test and
 * detaches it afterwards. Further tests check that a transfer still running when the process exits
 * ends with exit code 0. They also check which libcurl text lines is_header_text takes for
 * headers.
 */
#include "net/http/download.hpp"
#include "net/http/http_client.hpp"
#include "platform/log.hpp"

#include "http_test_support.hpp"
#include "support/regex_literal.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/ringbuffer_sink.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace velmora::net {
namespace {

using test::HttpTest;
using ::testing::Contains;
using ::testing::ContainsRegex;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using velmora::testing::Fault;
using velmora::testing::FaultKind;
using velmora::testing::regex_literal;

// Collects the HTTP client's records ("{level} {text}") at `level` while alive; the logger is
// silent again afterwards.
class CapturedRecords {
  public:
    // Up to 1000 records are kept; older ones drop out of the ring.
    explicit CapturedRecords(spdlog::level::level_enum level)
        : m_sink(std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(1000)) {
        // The pattern %l %v gives the level name, a space and the message, which is the shape the
        // regexes below expect. The empty end-of-line string keeps newlines out of the captured
        // lines.
        m_sink->set_formatter(std::make_unique<spdlog::pattern_formatter>(
            "%l %v", spdlog::pattern_time_type::local, ""));
        platform::http_log().sinks().push_back(m_sink);
        // The logger's level decides which records reach the sink at all.
        platform::http_log().set_level(level);
    }
    ~CapturedRecords() {
        // Turns the level off and clears every sink on the logger, not only this one, so the next
        // test starts from a silent logger with no sinks.
        platform::http_log().set_level(spdlog::level::off);
        platform::http_log().sinks().clear();
    }
    CapturedRecords(const CapturedRecords&) = delete;
    CapturedRecords& operator=(const CapturedRecords&) = delete;

    // The retained records, oldest first.
    std::vector<std::string> lines() const { return m_sink->last_formatted(); }

  private:
    std::shared_ptr<spdlog::sinks::ringbuffer_sink_mt> m_sink;
};

// Four calls give five requests, counting the redirect, and four records. The redirect yields one
// record that names the final URL, while the download and both failures add one record each.
TEST_F(HttpTest, EachRequestLeavesOneDebugRecordWithStatusBytesAndTime) {
    server.route("/old", {302, "moved", "text/plain", {{"Location", url("/new")}}});
    server.route("/new", {200, "fresh", "application/octet-stream"});
    server.route("/lib.jar", {200, std::string(3000, 'j'), "application/java-archive"});
    server.fault("/missing", Fault{.kind = FaultKind::Status, .status = 404});
    server.route("/cut", {200, std::string(4096, 'c'), "application/java-archive"});
    server.fault("/cut", Fault{.kind = FaultKind::CloseBeforeBody});
    const CapturedRecords records(spdlog::level::debug);

    ASSERT_EQ(get_bytes(url("/old")), "fresh");
    ASSERT_TRUE(download_file(url("/lib.jar"), temp / "lib.jar", {}));
    const auto missing = get_bytes(url("/missing"));
    ASSERT_FALSE(missing.has_value());
    const auto cut = get_bytes(url("/cut"));
    ASSERT_FALSE(cut.has_value());

    // Every record ends with the elapsed time in whole milliseconds, in parentheses.
    const std::string ms = " \\([0-9]+ ms\\)";
    // ElementsAre also requires that nothing else was logged at debug and that the records come in
    // the order of the calls; the 5 bytes are the body fresh.
    EXPECT_THAT(
        records.lines(),
        ElementsAre(MatchesRegex("debug GET " + regex_literal(url("/old")) +
                                 " -> 200, 5 bytes from " + regex_literal(url("/new")) + ms),
                    MatchesRegex("debug GET " + regex_literal(url("/lib.jar")) +
                                 " -> 200, 3000 bytes" + ms),
                    MatchesRegex("debug GET " + regex_literal(url("/missing")) +
                                 " -> 404, [0-9]+ bytes" + ms),
                    MatchesRegex("debug GET " + regex_literal(url("/cut")) +
                                 " -> failed: " + regex_literal(cut.error()) + ms)));
}

TEST_F(HttpTest, WithTheLevelOffNothingIsRecorded) {
    server.route("/a", {200, "a", "text/plain"});
    // The sink is attached, but with the level off no record reaches it.
    const CapturedRecords records(spdlog::level::off);
    ASSERT_EQ(get_bytes(url("/a")), "a");
    EXPECT_THAT(records.lines(), ::testing::IsEmpty());
}

TEST_F(HttpTest, TraceRecordsCarryLibcurlsAccountButNoHeadersOrBodies) {
    server.route("/a", {200, "the-body-text", "text/plain"});
    const CapturedRecords records(spdlog::level::trace);
    // Two identical requests, so that the second can reuse the connection the first one left open.
    ASSERT_EQ(get_bytes(url("/a")), "the-body-text");
    ASSERT_EQ(get_bytes(url("/a")), "the-body-text");

    const auto lines = records.lines();
    EXPECT_THAT(lines, Contains(ContainsRegex("^trace #[0-9]+ .*Connected to 127\\.0\\.0\\.1")));
    EXPECT_THAT(lines, Contains(ContainsRegex("^trace #[0-9]+ .*TLS")));
    // The second request reuses the first one's connection, and says so.
    EXPECT_THAT(lines, Contains(ContainsRegex("^trace #[0-9]+ Re-using existing connection")));
    EXPECT_THAT(lines, Contains(MatchesRegex("debug GET .* -> 200, 13 bytes.*")));
    // No line may carry the body, the user agent's name, the status line, the request line or an
    // embedded newline.
    for (const std::string& line : lines) {
        EXPECT_THAT(line, Not(HasSubstr("the-body-text")));
        EXPECT_THAT(line, Not(HasSubstr("velmora-installer/")));
        EXPECT_THAT(line, Not(HasSubstr("HTTP/1.1 200")));
        EXPECT_THAT(line, Not(HasSubstr("GET /a")));
        EXPECT_THAT(line, Not(HasSubstr("\n")));
    }
}

// A transfer can still be running when the process exits; the I/O thread then ends it, and
// its record must find the logger alive although that thread made the logger after the client.
TEST(RequestLogAtExitTest, ATransferStillRunningAtExitEndsWithTheLoggerStillThere) {
    // The threadsafe style runs the death test in a freshly started copy of the binary, not in a
    // fork of a process that may already run the client's I/O thread.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The transfer is in flight once the listener sees its connection. std::exit then runs the
    // static destructors while the transfer is still open, and any crash would change the exit
    // code from 0.
    EXPECT_EXIT(
        {
            const test::SilentListener silent;
            auto pending = HttpClient::instance().fetch(silent.url("/never"));
            silent.wait_for_connection();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST(CurlTextTest, RequestHeadersReportedAsTextAreRecognised) {
    struct Case {
        std::string text;
        bool header;
    };
    for (const Case& c :
         {Case{"h2h3 [:method: GET]", true}, Case{"h2h3 [user-agent: velmora-installer/1]", true},
          Case{"[HTTP/2] [1] [accept: */*]", true}, Case{"[HTTP/3] [0] [:path: /v3]", true},
          Case{"[HTTP/2] [1] OPENED stream for https://x/a", false},
          Case{"Connected to 127.0.0.1 (127.0.0.1) port 443 (#0)", false},
          Case{"ALPN: offers h2,http/1.1", false}, Case{"h2h3 stream closed", false},
          Case{"", false}}) {
        // Going by the cases, bracketed header lines from HTTP/2 and HTTP/3 count as headers in
        // both prefix styles, while stream events, connection lines and the empty string do not.
        EXPECT_EQ(is_header_text(c.text), c.header) << c.text;
    }
}

} // namespace
} // namespace velmora::net

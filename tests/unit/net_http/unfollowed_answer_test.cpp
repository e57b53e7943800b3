/*
 * Checks answers the client must not follow: redirects to unparseable or disallowed URLs, and raw
 * TLS answers that carry no final HTTP status. Each table row gives the URL asked for, the
 * Location of the fixture's /moved 302 and the raw server's bytes, written with placeholders that
 * fill replaces with the three servers' base URLs. get_bytes and download_file must then fail with
 * the same HttpError text and leave the temporary directory empty.
 */
#include "net/http/download.hpp"
#include "net/http/http_client.hpp"
#include "net/http/http_error.hpp"

#include "http_test_support.hpp"
#include "support/plain_http_server.hpp"
#include "support/raw_tls_server.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::net {
namespace {

using velmora::testing::directory_listing;
using velmora::testing::PlainHttpServer;
using velmora::testing::RawTlsServer;

// In `asked`, `url` and `cause`, {fixture}, {plain} and {raw} stand for the base URLs of the
// fixture server, the plain-HTTP server and the raw TLS server.
struct UnfollowedCase {
    // Labels the generated test and is all that PrintTo shows of the row.
    std::string name;
    // The URL asked for.
    std::string asked;
    // The Location of the 302 with which the fixture server's /moved answers, and, when `asked`
    // is on the plain-HTTP server, every path of that server.
    std::string location;
    // The bytes with which the raw TLS server answers.
    std::string raw_answer;
    HttpError::Kind kind;
    // The URL that the failure names, and its cause.
    std::string url;
    std::string cause;
};

// Makes gtest print a row by its name instead of dumping all its fields.
void PrintTo(const UnfollowedCase& c, std::ostream* out) {
    *out << c.name;
}

// Turns a success into the text "no failure", so a result of any type compares with the expected
// message and an unexpected success still reads clearly.
template <class T> std::string failure_of(const Result<T>& result) {
    return result ? std::string("no failure") : result.error();
}

class UnfollowedAnswers : public test::HttpTest,
                          public ::testing::WithParamInterface<UnfollowedCase> {
  protected:
    // Replaces every occurrence of each placeholder in turn, resuming the search where the last
    // replacement began; for example "{plain}/moved" becomes the plain server's base URL followed
    // by /moved.
    std::string fill(std::string text) const {
        for (const auto& [name, value] : {std::pair<std::string, std::string>{"{fixture}", url("")},
                                          {"{plain}", plain.base_url()},
                                          {"{raw}", raw.base_url()}}) {
            for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at)) {
                text.replace(at, name.size(), value);
            }
        }
        return text;
    }

    // Both servers are built from the row when the fixture is constructed; the plain server
    // answers with the row's Location only when the asked URL is on it, and with an empty one
    // otherwise.
    RawTlsServer raw{GetParam().raw_answer};
    PlainHttpServer plain{GetParam().asked.starts_with("{plain}") ? GetParam().location : ""};
};

TEST_P(UnfollowedAnswers, FailWithTheirKindTheUrlAndWhatHappened) {
    const UnfollowedCase& c = GetParam();
    server.route("/moved", {302, "moved", "text/plain", {{"Location", fill(c.location)}}});
    // The expected text has no status and a quoted cause, with placeholders filled the same way as
    // in the URLs.
    const std::string expected =
        HttpError{c.kind, fill(c.url), std::nullopt, quote_debug(fill(c.cause))}.describe();

    EXPECT_EQ(failure_of(get_bytes(fill(c.asked))), expected);
    // The target lies three directories deep, and the empty listing shows none of them was
    // created.
    EXPECT_EQ(failure_of(download_file(fill(c.asked), temp / "libraries/a/b/lib.jar")), expected);
    EXPECT_EQ(directory_listing(temp.path()), std::vector<std::string>{});
}

// Redirect refusals name the asked URL, but in NoStatusLineAfterARedirect the failure names the
// raw server's URL that the redirect led to. From plain HTTP, ftp is refused with a cause that
// allows http and https, while from https only https is allowed.
INSTANTIATE_TEST_SUITE_P(
    Table, UnfollowedAnswers,
    ::testing::Values(
        UnfollowedCase{"UnparseableLocation", "{fixture}/moved", "https://[::1", "",
                       HttpError::Kind::Redirect, "{fixture}/moved",
                       "the redirect to https://[::1 cannot be followed: it is not a valid URL"},
        UnfollowedCase{"FtpFromHttps", "{fixture}/moved", "ftp://127.0.0.1/lib.jar", "",
                       HttpError::Kind::Redirect, "{fixture}/moved",
                       "the redirect to ftp://127.0.0.1/lib.jar was refused: only https is "
                       "followed from https"},
        UnfollowedCase{"FileFromHttps", "{fixture}/moved", "file:///etc/passwd", "",
                       HttpError::Kind::Redirect, "{fixture}/moved",
                       "the redirect to file:///etc/passwd was refused: only https is followed "
                       "from https"},
        UnfollowedCase{"PlainHttpFromHttps", "{fixture}/moved", "{plain}/lib.jar", "",
                       HttpError::Kind::Redirect, "{fixture}/moved",
                       "the redirect to plain HTTP was refused ({plain}/lib.jar)"},
        UnfollowedCase{"FtpFromPlainHttp", "{plain}/moved", "ftp://127.0.0.1/lib.jar", "",
                       HttpError::Kind::Redirect, "{plain}/moved",
                       "the redirect to ftp://127.0.0.1/lib.jar was refused: only http and https "
                       "are followed"},
        UnfollowedCase{"NoStatusLine", "{raw}/lib.jar", "", "jar bytes without any status line\n",
                       HttpError::Kind::Request, "{raw}/lib.jar",
                       "the answer has no HTTP status line"},
        UnfollowedCase{"NoStatusLineAfterARedirect", "{fixture}/moved", "{raw}/lib.jar",
                       "jar bytes without any status line\n", HttpError::Kind::Request,
                       "{raw}/lib.jar", "the answer has no HTTP status line"},
        UnfollowedCase{"OnlyAnInterimStatus", "{raw}/lib.jar", "",
                       "HTTP/1.1 102 Processing\r\n\r\n", HttpError::Kind::Request, "{raw}/lib.jar",
                       "the server answered with only the interim status 102"},
        UnfollowedCase{"AnInterimStatusAndNoFinalOne", "{raw}/lib.jar", "",
                       "HTTP/1.1 103 Early Hints\r\nLink: </lib.jar>\r\n\r\njar bytes\n",
                       HttpError::Kind::Request, "{raw}/lib.jar",
                       "the server answered with only the interim status 103"}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace velmora::net

/*
 * Checks, case by case from a table, how document_url treats a URL that a document names. https
 * stays as it is, and http is upgraded to https unless the URL lies at or below a base URL that
 * the environment sets. Anything with no scheme, another scheme or no host is refused with a
 * Builder error. Every case runs with the same environment, and its expected result is either the
 * URL text or the exact failure that refused builds.
 */
#include "net/http/document_url.hpp"
#include "net/http/http_error.hpp"

#include "http_test_support.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velmora::net {
namespace {

using test::ScopedEnv;

// Builds the whole expected failure text: a Builder HttpError for the URL, with the cause passed
// through quote_debug and rendered by describe. A changed wording or escape in the cause therefore
// fails the case.
Result<std::string> refused(const std::string& url, const std::string& cause) {
    return fail(
        HttpError{HttpError::Kind::Builder, url, std::nullopt, quote_debug(cause)}.describe());
}

// Cause expected for empty input, scheme-relative input, and input where text comes before the
// scheme.
const std::string k_no_scheme =
    "the URL has no scheme (a URL from a document is fetched over https only)";

// Cause expected for any scheme other than http or https, with the scheme spelled as the input has
// it.
std::string other_scheme(const std::string& scheme) {
    return "the scheme " + scheme +
           " is not https (a URL from a document is fetched over https only)";
}

// One table row; name becomes the test's name through the name generator below and PrintTo.
struct UrlCase {
    std::string name;
    std::string url;
    Result<std::string> expected;
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const UrlCase& c, std::ostream* out) {
    *out << c.name;
}

class DocumentUrlTest : public ::testing::TestWithParam<UrlCase> {};

TEST_P(DocumentUrlTest, IsFetchedOverHttpsOnly) {
    // Base URLs the user set over plain http; documents name other hosts.
    ScopedEnv meta("VELMORA_META_URL", "http://mirror.example");
    // A base with a port and a path that ends in a slash. The cases expect /maven/releases below
    // it to stay http, while /mavenx is upgraded.
    ScopedEnv maven("VELMORA_MAVEN_URL", "http://mirror.example:8080/maven/");
    // Unset, so no manifest base takes part in any case.
    ScopedEnv manifest("VELMORA_MANIFEST_URL", std::nullopt);
    // Both sides are Result values, so a success where a failure is expected, or a different
    // cause, fails the case.
    EXPECT_EQ(document_url(GetParam().url), GetParam().expected);
}

// In the cases, port 80 is dropped on upgrade while any other port is kept, and the user part and
// bracketed IPv6 host survive. Only an exact base host matches, so mirror.example.evil is
// upgraded.
INSTANTIATE_TEST_SUITE_P(
    Table, DocumentUrlTest,
    ::testing::Values(
        UrlCase{"HttpsStays", "https://repo.example/maven/a.jar",
                "https://repo.example/maven/a.jar"},
        UrlCase{"HttpsInCapitalsStays", "HTTPS://repo.example/a.jar", "HTTPS://repo.example/a.jar"},
        UrlCase{"HttpIsUpgraded",
                "http://repo.maven.apache.org/maven2/org/ow2/asm/asm/7.0/asm-7.0.jar",
                "https://repo.maven.apache.org/maven2/org/ow2/asm/asm/7.0/asm-7.0.jar"},
        UrlCase{"HttpInCapitalsIsUpgradedKeepingTheRest", "HTTP://Repo.Example/a.jar?x=1#f",
                "https://Repo.Example/a.jar?x=1#f"},
        UrlCase{"HttpWithoutPathIsUpgraded", "http://repo.example", "https://repo.example"},
        UrlCase{"HttpsOwnPortGoesWithTheScheme", "http://repo.example:80/a.jar",
                "https://repo.example/a.jar"},
        UrlCase{"AnotherPortStays", "http://repo.example:8080/a.jar",
                "https://repo.example:8080/a.jar"},
        UrlCase{"UserAndIpv6HostStay", "http://user@[::1]:80/a.jar", "https://user@[::1]/a.jar"},
        UrlCase{"BelowAUserBaseStays", "http://mirror.example:8080/maven/releases/a.jar",
                "http://mirror.example:8080/maven/releases/a.jar"},
        UrlCase{"AUserBaseItselfStays", "http://mirror.example", "http://mirror.example"},
        UrlCase{"ALookAlikeOfAUserBaseIsUpgraded", "http://mirror.example.evil/a.jar",
                "https://mirror.example.evil/a.jar"},
        UrlCase{"ALongerPathThanAUserBaseIsUpgraded", "http://mirror.example:8080/mavenx/a.jar",
                "https://mirror.example:8080/mavenx/a.jar"},
        UrlCase{"NoScheme", "repo.example/maven/a.jar",
                refused("repo.example/maven/a.jar", k_no_scheme)},
        UrlCase{"SchemeRelative", "//repo.example/a.jar",
                refused("//repo.example/a.jar", k_no_scheme)},
        UrlCase{"Empty", "", refused("", k_no_scheme)},
        UrlCase{"ControlCharactersAreEscaped", "\x1b[2Jhttp://x/a.jar",
                refused("\x1b[2Jhttp://x/a.jar", k_no_scheme)},
        UrlCase{"Ftp", "ftp://repo.example/a.jar",
                refused("ftp://repo.example/a.jar", other_scheme("ftp"))},
        UrlCase{"File", "file:///etc/passwd", refused("file:///etc/passwd", other_scheme("file"))},
        UrlCase{"NoHost", "https:///a.jar", refused("https:///a.jar", "the URL has no host")},
        UrlCase{"NothingAfterTheScheme", "http://", refused("http://", "the URL has no host")},
        UrlCase{"OnlyUserAndPort", "https://user@:443/a.jar",
                refused("https://user@:443/a.jar", "the URL has no host")},
        UrlCase{"NoAuthority", "http:repo.example/a.jar",
                refused("http:repo.example/a.jar", "the URL has no host")}),
    [](const auto& info) { return info.param.name; });

} // namespace
} // namespace velmora::net

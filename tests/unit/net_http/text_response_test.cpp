/*
 * Checks that get_text decodes each response body by the charset its Content-Type names. Every
 * k_decode_cases entry serves its body and header on /text and must come back as that entry's
 * expected string.
 */
#include "net/http/http_client.hpp"

#include "decode_cases.hpp"
#include "http_test_support.hpp"

#include <gtest/gtest.h>

namespace velmora::net {
namespace {

using test::DecodeCase;
using test::HttpTest;
using test::k_decode_cases;
using velmora::testing::FixtureResponse;

class GetText : public HttpTest, public ::testing::WithParamInterface<DecodeCase> {};

TEST_P(GetText, DecodesByTheResponseCharset) {
    server.route("/text", FixtureResponse{200, GetParam().body, GetParam().content_type, {}});
    EXPECT_EQ(get_text(url("/text")), GetParam().expected);
}

// Each generated test is named after its case's name field, so a failing charset shows up by name.
INSTANTIATE_TEST_SUITE_P(Cases, GetText, ::testing::ValuesIn(k_decode_cases),
                         [](const auto& info) { return info.param.name; });

} // namespace
} // namespace velmora::net

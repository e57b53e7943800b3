/*
 * Checks the unpadded base64 helpers: the encoder, the length predictor and the appending form.
 * They use the standard alphabet with + and / and never add = padding.
 */
#include "platform/base64.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::platform {
namespace {

struct Base64Case {
    std::string input;
    std::string expected;
};

TEST(Base64Test, EncodesWithTheStandardAlphabetAndNoPadding) {
    const std::vector<Base64Case> cases{
        {"", ""},
        {"f", "Zg"},
        {"fo", "Zm8"},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg"},
        {"fooba", "Zm9vYmE"},
        {"foobar", "Zm9vYmFy"},
        {std::string("\xFB\xFF\xBF", 3), "+/+/"},
        {std::string("\x00\x00\x00\x00", 4), "AAAAAA"},
        {std::string("\xFF\xFF", 2), "//8"},
        {"\x89PNG\r\n\x1A\n", "iVBORw0KGgo"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(base64_encode_unpadded(c.input), c.expected) << "input size " << c.input.size();
        // The predicted length must equal the real encoding's size in every case, so predictor and
        // encoder agree.
        EXPECT_EQ(base64_unpadded_length(c.input.size()), c.expected.size());
    }
}

TEST(Base64Test, LengthIsTheCeilingOfFourThirds) {
    // Length is ceil(4n/3): 4 bytes give 16/3, rounded up to 6, and 365675 bytes give 1462700/3 =
    // 487566.67, rounded up to 487567.
    const std::vector<std::pair<std::size_t, std::size_t>> cases{{0, 0}, {1, 2}, {2, 3},
                                                                 {3, 4}, {4, 6}, {365675, 487567}};
    for (const auto& [bytes, length] : cases) {
        EXPECT_EQ(base64_unpadded_length(bytes), length) << bytes;
    }
}

TEST(Base64Test, AppendsAfterExistingText) {
    std::string out = "prefix:";
    const std::string input = "any carnal pleasure.";
    // The encoding goes after the existing text, which is left as it was; the input is passed as a
    // span of bytes.
    append_base64_unpadded(out, std::as_bytes(std::span(input.data(), input.size())));
    EXPECT_EQ(out, "prefix:YW55IGNhcm5hbCBwbGVhc3VyZS4");
}

} // namespace
} // namespace velmora::platform

#include "platform/utf8.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace velmora::platform {
namespace {

TEST(Utf8PathPosixTest, BytesPassThroughUnchanged) {
    const std::string bytes = "/srv/a\xFF/b";
    EXPECT_EQ(utf8_path(bytes).native(), bytes);
    EXPECT_FALSE(is_unicode_path(utf8_path(bytes)));
    // A child must get the very name, so the argument keeps the bytes that path_text replaces.
    EXPECT_EQ(path_argument(utf8_path(bytes)), bytes);
    EXPECT_EQ(path_text(utf8_path(bytes)), "/srv/a\xEF\xBF\xBD/b");
}

} // namespace
} // namespace velmora::platform

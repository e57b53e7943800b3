#include "platform/plain_name.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velmora::platform {
namespace {

// POSIX reads these as ordinary names: they stay plain, as they always were here.
TEST(PlainNamePosixTest, NamesOnlyWindowsReadsSpeciallyStayPlain) {
    for (const std::string name : {"CON", "nul.json", "1.0:natives", "what?", "1.20.1.", "..."}) {
        EXPECT_TRUE(is_plain_name(name)) << name;
        EXPECT_FALSE(is_reserved_name(name)) << name;
    }
}

} // namespace
} // namespace velmora::platform

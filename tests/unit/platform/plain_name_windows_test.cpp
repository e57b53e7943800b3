#include "platform/plain_name.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velmora::platform {
namespace {

// On Windows these would name a device, an alternate stream or another file: refused.
TEST(PlainNameWindowsTest, NamesWindowsReadsSpeciallyAreNotPlain) {
    for (const std::string name : {"CON", "nul.json", "Com3", "lpt1.jar", "1.0:natives",
                                   "fabric<1>", "a|b", "what?", "1.20.1.", "1.20.1 ", "..."}) {
        EXPECT_FALSE(is_plain_name(name)) << name;
        EXPECT_TRUE(is_reserved_name(name)) << name;
    }
    for (const std::string name : {"1.20.1", "console", "COM10", "fabric-loader-0.16.14-1.20.1"}) {
        EXPECT_TRUE(is_plain_name(name)) << name;
    }
}

} // namespace
} // namespace velmora::platform

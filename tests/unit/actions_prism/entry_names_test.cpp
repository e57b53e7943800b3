#include "actions/prism_pack/entry_names.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::actions::prism_pack {
namespace {

TEST(CheckPlainName, AcceptsOrdinaryNames) {
    for (const std::string name : {"1.20.1", "net.velmoramc.a.b", "...", "a..b", ".", ""}) {
        EXPECT_TRUE(check_plain_name(name, "component id").has_value()) << name;
    }
}

TEST(CheckPlainName, RefusesNamesThatLeaveTheInstance) {
    for (const std::string name : {"..", "../x", "a/b", "/abs", "a\\b", "\\\\server\\x", "x/.."}) {
        auto checked = check_plain_name(name, "component id");
        ASSERT_FALSE(checked.has_value()) << name;
        EXPECT_EQ(checked.error(), "Refusing the component id \"" + name +
                                       "\": it is not a plain file name and could lead outside "
                                       "the instance");
    }
}

} // namespace
} // namespace velmora::actions::prism_pack

#include "actions/prism_pack/entry_names.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::actions::prism_pack {
namespace {

TEST(CheckPlainName, AcceptsOrdinaryNames) {
    // Runs of dots inside a longer name, such as "..x" or "a..b", and spaces are allowed; only
    // names that are wholly dots or that contain separators are refused.
    for (const std::string name : {"1.20.1", "net.velmoramc.a.b", "..x", "a..b", "1.14 Pre 5"}) {
        EXPECT_TRUE(check_plain_name(name, "component id").has_value()) << name;
    }
}

TEST(CheckPlainName, RefusesNamesThatLeaveTheInstance) {
    for (const std::string name :
         {"..", "../x", "a/b", "/abs", "a\\b", "\\\\server\\x", "x/..", ".", "", "C:x"}) {
        auto checked = check_plain_name(name, "component id");
        ASSERT_FALSE(checked.has_value()) << name;
        EXPECT_EQ(checked.error(), "Refusing the component id \"" + name +
                                       "\": it is not a plain file name and could lead outside "
                                       "the instance");
    }
}

TEST(CheckPlainName, RefusesControlCharactersAndShowsThemEscaped) {
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {std::string("a\0b", 3), "a\\u{0}b"},
        {"org.evil\x1b]0;x\x07", "org.evil\\u{1b}]0;x\\u{7}"},
        {"a\x7f", "a\\u{7f}"},
    };
    for (const auto& c : cases) {
        auto checked = check_plain_name(c.name, "component id");
        ASSERT_FALSE(checked.has_value()) << c.shown;
        EXPECT_EQ(checked.error(), "Refusing the component id \"" + c.shown +
                                       "\": it is not a plain file name and could lead outside "
                                       "the instance");
    }
}

TEST(CheckUniqueComponentId, RefusesAnIdThatAnotherComponentHasInAnyCase) {
    const std::vector<std::string> ids{"org.lwjgl3",    "net.minecraft", "net.velmoramc.a",
                                       "NET.Minecraft", "org.lwjgl3.x",  "net.velmoramc.b"};
    const struct {
        std::size_t library;
        std::string error; // empty: accepted
    } cases[] = {
        {2, ""},
        {3, "Refusing the library component id \"NET.Minecraft\": the instance already has a "
            "component with that id"},
        {4, ""},
        {5, ""},
    };
    for (const auto& c : cases) {
        // Index 3, "NET.Minecraft", is refused because of "net.minecraft" at index 1, while
        // "org.lwjgl3.x" passes even though it starts with another id.
        const auto checked = check_unique_component_id(ids, c.library);
        EXPECT_EQ(checked ? "" : checked.error(), c.error) << ids[c.library];
    }
}

} // namespace
} // namespace velmora::actions::prism_pack

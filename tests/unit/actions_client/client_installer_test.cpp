/*
 * Checks two helpers of the client installer against tables of inputs. The first is the version-id
 * check, which accepts only ids usable as one directory name and refuses the rest with a fixed
 * message. The second inserts the -javaagent argument into a launch JSON. Each row runs on its
 * own, and its input is streamed with any failure so the failing row can be named.
 */
#include "actions/client/client_installer.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace velmora::actions::client {
namespace {

using nlohmann::ordered_json;

// Ids that only start with dots, such as "..x", pass. Refused are the empty id, exactly "." and
// "..", and any id holding a slash or a backslash, so a backslash is refused whatever the
// platform.
TEST(CheckVersionIdTest, OnlyPlainDirectoryNamesPass) {
    struct Case {
        std::string id;
        bool accepted;
    };
    // The first four rows show real ids of vanilla, loader and old game versions that must keep
    // passing.
    const std::vector<Case> cases{
        {"1.20.1-gen2", true}, {"fabric-loader-0.16.9-1.20.1", true},
        {"b1.7.3-gen0", true}, {"..x", true},
        {"", false},           {".", false},
        {"..", false},         {"/etc", false},
        {"../escape", false},  {"a/b", false},
        {"a\\b", false},       {"..\\escape", false},
    };
    for (const auto& c : cases) {
        const auto result = check_version_id(c.id);
        EXPECT_EQ(result.has_value(), c.accepted) << c.id;
        if (!result) {
            EXPECT_EQ(result.error(), "Refusing to install the version id \"" + c.id +
                                          "\": it is not a plain directory name");
        }
    }
}

TEST(CheckVersionIdTest, ControlCharactersAreRefusedAndShownEscaped) {
    const struct {
        std::string id;
        std::string shown;
    } cases[] = {
        {std::string("..\0", 3), "..\\u{0}"},
        {std::string("1.19.2\0x", 8), "1.19.2\\u{0}x"},
        {"a\x1b[2Jb", "a\\u{1b}[2Jb"},
        {"a\x7f", "a\\u{7f}"},
        {"C:x", "C:x"},
    };
    for (const auto& c : cases) {
        const auto result = check_version_id(c.id);
        ASSERT_FALSE(result.has_value()) << c.shown;
        EXPECT_EQ(result.error(), "Refusing to install the version id \"" + c.shown +
                                      "\": it is not a plain directory name");
    }
}

TEST(InsertAgentArgumentTest, AgentComesFirstAmongTheJvmArguments) {
    struct Case {
        std::string name;
        std::string before;
        std::string after;
    };
    // The agent goes first in arguments.jvm, and arguments or jvm is created as the last key when
    // missing. When arguments or jvm has another JSON type, or the root is not an object, the JSON
    // is left as it was. ordered_json keeps insertion order, so dump() compares key order too.
    const std::vector<Case> cases{
        {"no arguments", R"({"id":"x","mainClass":"M"})",
         R"({"id":"x","mainClass":"M","arguments":{"jvm":["-javaagent:/v/x/zarn.jar"]}})"},
        {"arguments without jvm", R"({"arguments":{"game":["--demo"]},"id":"x"})",
         R"({"arguments":{"game":["--demo"],"jvm":["-javaagent:/v/x/zarn.jar"]},"id":"x"})"},
        {"three jvm arguments", R"({"arguments":{"jvm":["-Da=1","-Db=2","-Dc=3"],"game":[]}})",
         R"({"arguments":{"jvm":["-javaagent:/v/x/zarn.jar","-Da=1","-Db=2","-Dc=3"],"game":[]}})"},
        {"arguments an array", R"({"arguments":["a"]})", R"({"arguments":["a"]})"},
        {"arguments a string", R"({"arguments":"a"})", R"({"arguments":"a"})"},
        {"jvm an object", R"({"arguments":{"jvm":{"a":1}}})", R"({"arguments":{"jvm":{"a":1}}})"},
        {"root an array", R"([1,2])", R"([1,2])"},
    };
    for (const auto& c : cases) {
        auto json = ordered_json::parse(c.before);
        insert_agent_argument(json, "/v/x/zarn.jar");
        EXPECT_EQ(json.dump(), c.after) << c.name;
    }
}

} // namespace
} // namespace velmora::actions::client

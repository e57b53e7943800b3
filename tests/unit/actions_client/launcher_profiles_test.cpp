/*
 * Tests update_launcher_profiles, which adds or updates a Velmora profile in the launcher's
 * profiles JSON in a temporary directory, and the helpers behind the profile's name, icon data URL
 * and timestamps. The store-named file is used whenever present, otherwise the plain one. Any
 * failure must leave the chosen file's bytes as they were and add no other file. A success
 * rewrites the whole document compactly, keeping key order and every other entry.
 */
#include "actions/client/launcher_profiles.hpp"

#include "resources/icon.hpp"
#include "support/file_size_limit.hpp"
#include "support/json_keys.hpp"
#include "support/json_printers.hpp"
#include "support/real_fixtures.hpp"
#include "support/temp_dir.hpp"
#include "json/rfc3339.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace velmora::actions::client {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using testing::is_profile_date_time;
using testing::k_real_launcher_profiles;
using testing::keys_of;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Both names are looked up in the directory passed to update_launcher_profiles, and the store file
// wins when both exist.
constexpr const char* k_store = "launcher_profiles_microsoft_store.json";
constexpr const char* k_plain = "launcher_profiles.json";

net::MinecraftVersion game(std::string id) {
    net::MinecraftVersion version;
    version.id = std::move(id);
    version.type = "release";
    return version;
}

class LauncherProfilesTest : public ::testing::Test {
  protected:
    // The defaults give the profile name Velmora Gen2 Fabric 1.20.1, which most cases expect.
    Result<void> update(std::string_view version_id = "fabric-loader-0.16.9-1.20.1",
                        net::LoaderType type = net::LoaderType::Fabric,
                        std::uint32_t generation = 2, std::string game_id = "1.20.1") {
        return update_launcher_profiles(m_dir.path(), version_id, game(std::move(game_id)), type,
                                        generation);
    }
    fs::path path(const char* name) const { return m_dir / name; }

    TempDir m_dir;
};

// Each case overwrites the file and must fail with its message while the bytes stay identical. The
// message tells which step refused: invalid UTF-8, a parse error, a root without a profiles key,
// profiles that is not an object, or an entry under the Velmora name that is not an object.
TEST_F(LauncherProfilesTest, FailuresLeaveTheFileAsItWas) {
    struct Case {
        std::string name;
        std::string content;
        std::string message;
    };
    const std::vector<Case> cases{
        {"not UTF-8", "{\"profiles\":{\"a\":\"\xFF\"}}", "Failed to read launcher_profiles.json"},
        {"empty", "", "Failed to parse launcher_profiles.json json"},
        {"not JSON", "{\"profiles\": {", "Failed to parse launcher_profiles.json json"},
        {"root array", "[{\"profiles\":{}}]", "Invalid launcher_profiles.json file!"},
        {"no profiles", "{\"settings\":{}}", "Invalid launcher_profiles.json file!"},
        {"profiles array", "{\"profiles\":[]}", "\"profiles\" field must be an object"},
        {"profiles null", "{\"profiles\":null}", "\"profiles\" field must be an object"},
        {"profile a string", "{\"profiles\":{\"Velmora Gen2 Fabric 1.20.1\":\"x\"}}",
         "Cannot update profile of name Velmora Gen2 Fabric 1.20.1 because it is not an object!"},
    };
    for (const auto& c : cases) {
        write_file(path(k_plain), c.content);
        auto result = update();
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), c.message) << c.name;
        EXPECT_EQ(read_file(path(k_plain)), c.content) << c.name;
    }
}

// Neither file present is an error, and the directory stays empty.
TEST_F(LauncherProfilesTest, NeitherFileIsAFailure) {
    auto result = update();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Could not find a launcher_profiles json!");
    EXPECT_TRUE(fs::is_empty(m_dir.path()));
}

// The plain file keeps its trailing newline, which a rewrite would drop, so it was not touched.
TEST_F(LauncherProfilesTest, StoreFileIsPreferredOverThePlainOne) {
    const std::string plain = "{\"profiles\":{}}\n";
    write_file(path(k_plain), plain);
    write_file(path(k_store), "{ \"profiles\": {} }");
    ASSERT_TRUE(update());
    EXPECT_EQ(read_file(path(k_plain)), plain);
    const auto store = ordered_json::parse(read_file(path(k_store)));
    EXPECT_TRUE(store["profiles"].contains("Velmora Gen2 Fabric 1.20.1"));
}

// Existence alone decides: a directory with the store name is chosen, fails to read, and the plain
// file is not used as a fallback.
TEST_F(LauncherProfilesTest, DirectoryNamedLikeTheStoreFileCountsAsPresent) {
    const std::string plain = "{\"profiles\":{}}";
    write_file(path(k_plain), plain);
    fs::create_directory(path(k_store));
    auto result = update();
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "Failed to read launcher_profiles.json");
    EXPECT_EQ(read_file(path(k_plain)), plain);
}

// The update rewrites an indented real file with no newline. The new profile becomes the last key
// of profiles, with its keys in a fixed order, and created is not later than lastUsed. Removing
// the profile gives back the original document in compact form.
TEST_F(LauncherProfilesTest, NewProfileIsAppendedWithItsKeysInOrder) {
    // A real file of the launcher, written with indentation.
    const std::string original = read_file(k_real_launcher_profiles);
    write_file(path(k_plain), original);
    ASSERT_TRUE(update("quilt-loader-0.26.4-1.20.1", net::LoaderType::Quilt, 2, "1.20.1"));

    const std::string written = read_file(path(k_plain));
    EXPECT_EQ(written.find('\n'), std::string::npos);
    auto document = ordered_json::parse(written);
    auto& profiles = document["profiles"];
    const std::string name = "Velmora Gen2 Quilt 1.20.1";
    ASSERT_EQ(keys_of(profiles).back(), name);

    const ordered_json profile = profiles[name];
    EXPECT_EQ(keys_of(profile), (std::vector<std::string>{"name", "type", "created", "lastUsed",
                                                          "icon", "lastVersionId"}));
    EXPECT_EQ(profile["name"], name);
    EXPECT_EQ(profile["type"], "custom");
    EXPECT_EQ(profile["lastVersionId"], "quilt-loader-0.26.4-1.20.1");
    EXPECT_EQ(profile["icon"], profile_icon_data_url());

    const std::string created = profile["created"];
    const std::string last_used = profile["lastUsed"];
    EXPECT_TRUE(is_profile_date_time(created)) << created;
    EXPECT_TRUE(is_profile_date_time(last_used)) << last_used;
    auto created_time = json::parse_rfc3339(created);
    auto last_used_time = json::parse_rfc3339(last_used);
    ASSERT_TRUE(created_time && last_used_time);
    EXPECT_LE(*created_time, *last_used_time);

    // Everything else is the file as it was, compact.
    profiles.erase(name);
    EXPECT_EQ(document.dump(), ordered_json::parse(original).dump());
}

// The second run finds the profile by name even after the file was re-indented. Only lastVersionId
// changes: created, lastUsed and the position after "other" stay from the first run.
TEST_F(LauncherProfilesTest, SecondRunChangesOnlyLastVersionId) {
    write_file(path(k_plain), "{\"profiles\":{\"other\":{\"name\":\"x\"}},\"version\":3}");
    ASSERT_TRUE(update("first-id"));
    auto first = ordered_json::parse(read_file(path(k_plain)));
    write_file(path(k_plain), first.dump(2)); // the launcher may have re-indented it
    ASSERT_TRUE(update("second-id"));
    auto second = ordered_json::parse(read_file(path(k_plain)));

    const std::string name = "Velmora Gen2 Fabric 1.20.1";
    EXPECT_EQ(keys_of(second["profiles"]), (std::vector<std::string>{"other", name}));
    EXPECT_EQ(second["profiles"][name]["lastVersionId"], "second-id");
    first["profiles"][name]["lastVersionId"] = "second-id";
    EXPECT_EQ(second.dump(), first.dump());
}

// An existing profile keeps its own keys and gains lastVersionId at the end. No name, created,
// lastUsed or icon is added to it.
TEST_F(LauncherProfilesTest, ExistingProfileWithoutVersionGetsItAsLastKey) {
    write_file(
        path(k_plain),
        R"({"profiles":{"Velmora Gen0 Fabric b1.7.3":{"type":"custom","javaArgs":"-Xmx2G"}}})");
    ASSERT_TRUE(update("loader-id", net::LoaderType::Fabric, 0, "b1.7.3"));
    EXPECT_EQ(
        read_file(path(k_plain)),
        R"({"profiles":{"Velmora Gen0 Fabric b1.7.3":{"type":"custom","javaArgs":"-Xmx2G","lastVersionId":"loader-id"}}})");
}

// The rewrite leaves only the profiles file in the directory, and the mode of the old file, owner
// read and write plus group read, carries over to the new one.
TEST_F(LauncherProfilesTest, RewriteLeavesNoTemporaryFileAndKeepsTheMode) {
    write_file(path(k_plain), "{\"profiles\":{}}");
    fs::permissions(path(k_plain),
                    fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(update());
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(m_dir.path())) {
        names.push_back(entry.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{k_plain});
    EXPECT_EQ(fs::status(path(k_plain)).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

using velmora::testing::FileSizeLimit;

// The limit is held only while update runs. The write fails with the operating system's error
// text, the old bytes stay, and the directory holds one entry, so no temporary is left.
TEST_F(LauncherProfilesTest, FailedWriteKeepsTheOldFile) {
    const std::string original = "{\"profiles\":{\"mine\":{\"name\":\"mine\"}}}";
    write_file(path(k_plain), original);
    Result<void> result;
    {
        // The new profile carries the icon, far larger than this limit.
        FileSizeLimit limit(4096);
        result = update();
    }
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "File too large (os error 27)");
    EXPECT_EQ(read_file(path(k_plain)), original);
    EXPECT_EQ(std::distance(fs::directory_iterator(m_dir.path()), fs::directory_iterator()), 1);
}

// Base64 without = padding: 1 byte gives 2 characters, 2 bytes give 3, and 3 bytes give 4. For the
// real icon of n bytes, the 22-character prefix plus (4n+2)/3 in integer division matches that
// rule, so n=1 gives 2 and n=2 gives 3.
TEST(ProfileIconTest, DataUrlIsUnpaddedBase64OfTheIcon) {
    struct Case {
        std::vector<unsigned char> bytes;
        std::string expected;
    };
    const std::vector<Case> cases{
        {{}, "data:image/png;base64,"},
        {{0x89}, "data:image/png;base64,iQ"},
        {{0x89, 0x50}, "data:image/png;base64,iVA"},
        {{0x89, 0x50, 0x4E}, "data:image/png;base64,iVBO"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(icon_data_url(std::as_bytes(std::span(c.bytes))), c.expected);
    }

    const std::size_t n = resources::icon_png().size();
    ASSERT_GT(n, 0U);
    const std::string url = profile_icon_data_url();
    EXPECT_TRUE(url.starts_with("data:image/png;base64,iVBORw0KGgo"));
    EXPECT_NE(url.back(), '=');
    EXPECT_EQ(url.size(), 22 + (4 * n + 2) / 3);
}

// The name is Velmora Gen<generation> <loader> <game id>, with the generation in decimal.
TEST(ProfileNameTest, NamesGenerationLoaderAndGameVersion) {
    EXPECT_EQ(profile_name(2, net::LoaderType::Quilt, "1.20.1"), "Velmora Gen2 Quilt 1.20.1");
    EXPECT_EQ(profile_name(0, net::LoaderType::Fabric, "b1.7.3"), "Velmora Gen0 Fabric b1.7.3");
}

// Accepted forms end in Z and have no fraction or 3, 6 or 9 fraction digits. Refused are offsets,
// a space separator, other fraction lengths, an empty fraction and a one-digit second.
TEST(DateTimeFormTest, ShapeCheckAcceptsOnlyTheProfileForms) {
    for (const std::string good :
         {"2023-11-14T22:13:20Z", "2023-11-14T22:13:20.123Z", "2023-11-14T22:13:20.123456Z",
          "2023-11-14T22:13:20.123456700Z"}) {
        EXPECT_TRUE(is_profile_date_time(good)) << good;
    }
    for (const std::string bad :
         {"2023-11-14T22:13:20+00:00", "2023-11-14 22:13:20Z", "2023-11-14T22:13:20.12Z",
          "2023-11-14T22:13:20.Z", "2023-11-14T22:13:2Z"}) {
        EXPECT_FALSE(is_profile_date_time(bad)) << bad;
    }
}

// The fraction takes the shortest of 0, 3, 6 or 9 digits that is exact: 123456000 ns gives
// .123456, while 123456700 needs all nine digits.
TEST(DateTimeFormTest, FractionOnlyWhenNeededInTheShortestExactForm) {
    const std::vector<std::pair<json::DateTimeUtc, std::string>> cases{
        {{1700000000, 0}, "2023-11-14T22:13:20Z"},
        {{1700000000, 123000000}, "2023-11-14T22:13:20.123Z"},
        {{1700000000, 123456000}, "2023-11-14T22:13:20.123456Z"},
        {{1700000000, 123456700}, "2023-11-14T22:13:20.123456700Z"},
    };
    for (const auto& [time, text] : cases) {
        EXPECT_EQ(json::format_rfc3339_utc(time), text);
    }
}

} // namespace
} // namespace velmora::actions::client

/*
 * End-to-end tests that run the installer binary against a fixture server whose answers are
 * rewritten to carry hostile or awkward names. The names are loader ids that are not one plain
 * directory name, ids that would take the place of the installer's own outputs, control characters
 * in component ids and Zarn versions, a huge invalid launch body, and a game version with spaces.
 * Each fixture derives from InstallerRun, which holds one FixtureServer and one TempDir per test.
 * SetUp routes the replacement documents before the test body runs the installer. The body checks
 * the exit code, the exact report and the resulting tree, and the server's recorded requests show
 * how the spaced id was encoded.
 */
#include "e2e/installer_run.hpp"
#include "e2e/tree_contents.hpp"
#include "fault_injection_snapshot.hpp"
#include "support/fixture_server.hpp"
#include "support/real_fixtures.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using nlohmann::ordered_json;
using testing::contains;
using testing::FixtureServer;
using testing::has_raw_control;
using testing::k_real_launcher_profiles;
using testing::ProcessResult;
using testing::read_file;
using testing::TempDir;
using testing::with_base_url;
using testing::world_file;
using testing::write_file;

// The game version id with spaces used by the last tests; the world's fixture files serve it under
// this id.
constexpr const char* k_spaced_version = "1.14 Pre-Release 5";
// The same id with each space as %20, the form every request path must carry it in.
constexpr const char* k_spaced_in_url = "1.14%20Pre-Release%205";

// Base fixture: a fresh server and temporary directory per test, so no test sees another's routes
// or files.
class InstallerRun : public ::testing::Test {
  protected:
    // Runs in m_dir's path, so relative targets such as "mc", "out" or "srv" given with -d or
    // --dir land inside the temporary directory.
    ProcessResult installer(std::vector<std::string> args) const {
        return testing::run_installer(m_server, std::move(args), m_dir.path());
    }

    // Whether the server saw a request whose target starts with `prefix`.
    bool requested(const std::string& prefix) const {
        // Takes the server's recorded requests once and matches each path by prefix, so a query or
        // suffix after the prefix still counts.
        const auto requests = m_server.requests();
        return std::any_of(requests.begin(), requests.end(),
                           [&](const auto& request) { return request.path.starts_with(prefix); });
    }

    // One request path per line, streamed after a failing expectation so the failure shows every
    // request the installer made.
    std::string all_requests() const {
        std::string text;
        for (const auto& request : m_server.requests()) {
            text += request.path + "\n";
        }
        return text;
    }

    // The metadata requests of an installation of k_spaced_version carry it percent-encoded, and
    // no request holds a space.
    void expect_the_spaced_version_encoded() const {
        // Both the loader metadata and the library list for the version are checked, since each
        // builds its own URL from the id.
        const std::string in_url(k_spaced_in_url);
        EXPECT_TRUE(requested("/v3/versions/fabric-loader/" + in_url + "/")) << all_requests();
        EXPECT_TRUE(requested("/v3/versions/libraries/" + in_url)) << all_requests();
        // A space anywhere in the joined paths means some request carried the id unencoded; the
        // line feeds that join them never match.
        EXPECT_FALSE(contains(all_requests(), " ")) << all_requests();
    }

    FixtureServer m_server;
    TempDir m_dir;
};

// ---------------------------------------------------------------------------------------------
// Loader ids that are not one plain directory name never reach the launcher directory.

struct HostileId {
    // Used as the test name suffix and by PrintTo, so it must hold only letters, digits and
    // underscores.
    std::string label;
    // The id served in the loader's launch JSON, raw bytes and all.
    std::string id;
    std::string shown; // the id as the message must show it
};

// Printing only the label keeps the raw control bytes of `id` out of the test framework's own
// output.
void PrintTo(const HostileId& c, std::ostream* out) {
    *out << c.label;
}

class HostileLoaderIdTest : public InstallerRun, public ::testing::WithParamInterface<HostileId> {
  protected:
    void SetUp() override {
        // The launcher directory holds profiles, a save and an installed vanilla 1.19.2, so a
        // refusal that wrote, deleted or replaced any of them shows in the before/after
        // comparison; ids such as "1.19.2\0x" aim at that existing version directory.
        write_file(m_launcher / "launcher_profiles.json", read_file(k_real_launcher_profiles));
        write_file(m_launcher / "saves" / "MyWorld" / "level.dat", std::string("\x0a\x00\x00", 3));
        write_file(m_launcher / "versions" / "1.19.2" / "1.19.2.json", R"({"id":"1.19.2"})");
        write_file(m_launcher / "versions" / "1.19.2" / "1.19.2.jar", "not really a jar");
        // Every loader version's profile answers with the hostile id, whichever one is chosen.
        for (const std::string version : {"0.17.0-beta.1", "0.16.14", "0.16.13"}) {
            const std::string path =
                "/v3/versions/fabric-loader/1.20.1/" + version + "/profile/json";
            // world_file keeps the base URL marker, and with_base_url fills it in only after the
            // id is replaced; the JSON serializer escapes control characters such as NUL, so the
            // body stays valid JSON.
            auto document = ordered_json::parse(world_file(path));
            document["id"] = GetParam().id;
            m_server.route(path, {200, with_base_url(document.dump(), m_server.base_url())});
        }
    }

    // Matches "--dir mc" in the tests, because the installer runs in m_dir.
    fs::path m_launcher = m_dir / "mc";
};

TEST_P(HostileLoaderIdTest, IsRefusedAndTheLauncherDirectoryStaysAsItWas) {
    const testing::Tree before = testing::snapshot(m_launcher);
    const ProcessResult result = installer({"client", "-m", "1.20.1", "--dir", "mc"});

    EXPECT_EQ(result.exit_code, 1) << testing::describe(result);
    EXPECT_EQ(result.out, "Error while running Velmora Installer CLI: Refusing to install the "
                          "version id \"" +
                              GetParam().shown + "\": it is not a plain directory name\n");
    // Both streams are checked, so no escape or NUL from the id reaches the terminal through
    // either.
    EXPECT_FALSE(has_raw_control(result.out + result.err));
    const testing::Tree after = testing::snapshot(m_launcher);
    // An empty difference means no entry was added or removed; the loop then compares the bytes of
    // each entry that was there, and after.at would throw only for a vanished entry the line above
    // already reports.
    EXPECT_EQ(testing::tree_difference(before, after), "");
    for (const auto& [path, entry] : before) {
        EXPECT_EQ(after.at(path).bytes, entry.bytes) << path;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Ids, HostileLoaderIdTest,
    ::testing::Values(
        HostileId{"dot_dot_nul", std::string("..\0", 3), "..\\u{0}"},
        HostileId{"nul_inside", std::string("1.19.2\0x", 8), "1.19.2\\u{0}x"},
        HostileId{"nul_alone", std::string("\0", 1), "\\u{0}"},
        HostileId{"escape", "a\x1b[2Jb", "a\\u{1b}[2Jb"}, HostileId{"delete", "a\x7f", "a\\u{7f}"},
        HostileId{"line_feed", "1.19.2\nx", "1.19.2\\u{a}x"}, HostileId{"empty", "", ""},
        HostileId{"dot", ".", "."}, HostileId{"dot_dot", "..", ".."},
        HostileId{"absolute", "/abs", "/abs"}, HostileId{"backslash", "a\\b", "a\\b"},
        HostileId{"up_and_out", "../../x", "../../x"}, HostileId{"drive", "C:x", "C:x"},
        HostileId{"c1_csi", "fabric\u009b2J", "fabric\\u{9b}2J"},
        HostileId{"c1_next_line", "1.19.2\u0085x", "1.19.2\\u{85}x"}),
    [](const auto& info) { return info.param.label; });

// Names that Windows reads as a device, an alternate data stream or another name: the Windows
// build refuses them before anything is written; Linux reads them as ordinary names.
class WindowsNameLoaderIdTest : public HostileLoaderIdTest {};

// The same ids behave differently by build, so one test covers both: the Linux build must install,
// the Windows one under Wine must refuse.
TEST_P(WindowsNameLoaderIdTest, IsRefusedOnWindowsOnly) {
    const testing::Tree before = testing::snapshot(m_launcher);
    const ProcessResult result = installer({"client", "-m", "1.20.1", "--dir", "mc"});
    // Without Wine the id is an ordinary name, and the loader's version directory is named by it
    // and holds zarn.jar.
    if (testing::windows_installer_under_wine() == nullptr) {
        EXPECT_EQ(result.exit_code, 0) << testing::describe(result);
        EXPECT_TRUE(fs::is_regular_file(m_launcher / "versions" / GetParam().id / "zarn.jar"));
        return;
    }
    EXPECT_EQ(result.exit_code, 1) << testing::describe(result);
    EXPECT_EQ(result.out, "Error while running Velmora Installer CLI: Refusing to install the "
                          "version id \"" +
                              GetParam().shown + "\": it is not a plain directory name\n");
    // Under Wine only the tree's shape is compared, not the bytes of each file.
    EXPECT_EQ(testing::tree_difference(before, testing::snapshot(m_launcher)), "");
}

// Stream separators, device names with or without an extension or number, trailing dots and
// spaces, and reserved characters.
INSTANTIATE_TEST_SUITE_P(Ids, WindowsNameLoaderIdTest,
                         ::testing::Values(HostileId{"stream", "fabric:evil", "fabric:evil"},
                                           HostileId{"device", "CON", "CON"},
                                           HostileId{"device_with_extension", "nul.json",
                                                     "nul.json"},
                                           HostileId{"numbered_device", "com1", "com1"},
                                           HostileId{"trailing_dot", "1.20.1.", "1.20.1."},
                                           HostileId{"trailing_space", "1.20.1 ", "1.20.1 "},
                                           HostileId{"reserved_character", "a|b?", "a|b?"}),
                         [](const auto& info) { return info.param.label; });

// ---------------------------------------------------------------------------------------------
// Names a server chooses that would take the place of the installer's own outputs are refused
// before anything is written: a loader version id equal to the vanilla id beside it, and a
// generation library whose component id the instance already has (in either form of output).

struct Collision {
    std::string label;
    std::vector<std::string> args;
    std::string loader_id;              // client: what the loader launch JSON calls itself
    std::vector<std::string> libraries; // prism: the names of the generation's libraries
    // The refusal as it follows k_error_prefix on standard output.
    std::string message;
};

// Prints only the label, as for HostileId.
void PrintTo(const Collision& c, std::ostream* out) {
    *out << c.label;
}

class CollidingNameTest : public InstallerRun, public ::testing::WithParamInterface<Collision> {
  protected:
    void SetUp() override {
        // An earlier vanilla install named 1.20.1-gen1 and an earlier archive already exist, so
        // the refusal must come before either is replaced.
        write_file(m_dir / "mc" / "launcher_profiles.json", read_file(k_real_launcher_profiles));
        write_file(m_dir / "mc" / "versions" / "1.20.1-gen1" / "1.20.1-gen1.json", "earlier");
        write_file(m_dir / "out" / "Velmora Gen1 Fabric 1.20.1.zip", "earlier archive");
        // An empty loader_id leaves the world's loader profiles as they are; the prism rows need
        // only the library list.
        if (!GetParam().loader_id.empty()) {
            for (const std::string version : {"0.17.0-beta.1", "0.16.14", "0.16.13"}) {
                const std::string path =
                    "/v3/versions/fabric-loader/1.20.1/" + version + "/profile/json";
                auto document = ordered_json::parse(world_file(path));
                document["id"] = GetParam().loader_id;
                m_server.route(path, {200, with_base_url(document.dump(), m_server.base_url())});
            }
        }
        // Replaces the library list for 1.20.1 with one entry per name, each downloadable from the
        // server's /releases/ path.
        if (!GetParam().libraries.empty()) {
            ordered_json libraries = ordered_json::array();
            for (const auto& name : GetParam().libraries) {
                libraries.push_back({{"name", name}, {"url", m_server.base_url() + "/releases/"}});
            }
            m_server.route("/v3/versions/libraries/1.20.1", {200, libraries.dump()});
        }
    }
};

TEST_P(CollidingNameTest, IsRefusedAndNothingChanges) {
    // The whole temporary directory is compared, covering both "mc" and "out" whichever form of
    // output runs.
    const auto before = testing::tree_contents(m_dir.path());
    const ProcessResult result = installer(GetParam().args);

    EXPECT_EQ(result.exit_code, 1) << testing::describe(result);
    EXPECT_EQ(result.out, std::string(testing::k_error_prefix) + GetParam().message + "\n");
    EXPECT_EQ(testing::tree_contents(m_dir.path()), before);
}

// Client installs into "mc"; prism writes an archive into "out", or with --generate-zip false an
// instance directory there.
const std::vector<std::string> k_client_args{"client", "-m", "1.20.1", "-d", "mc"};
const std::vector<std::string> k_archive_args{"prism", "-m", "1.20.1", "-d", "out"};
const std::vector<std::string> k_directory_args{"prism",          "-m",   "1.20.1", "-d", "out",
                                                "--generate-zip", "false"};

// The refusal for a loader id equal to the vanilla id installed beside it.
std::string version_id_taken(const std::string& id) {
    return "Refusing to install the version id \"" + id +
           "\": the game version installed with it has the same id";
}

// The refusal for a library whose component id is already in the instance.
std::string component_id_taken(const std::string& id) {
    return "Refusing the library component id \"" + id +
           "\": the instance already has a component with that id";
}

// Each library collision in both forms of output.
std::vector<Collision> collisions() {
    // The capitals row expects the same refusal as "1.20.1-gen1", so the comparison must not
    // depend on case, while the message quotes the id as served.
    std::vector<Collision> rows{
        {"client_vanilla_id", k_client_args, "1.20.1-gen1", {}, version_id_taken("1.20.1-gen1")},
        {"client_vanilla_id_in_capitals",
         k_client_args,
         "1.20.1-GEN1",
         {},
         version_id_taken("1.20.1-GEN1")},
    };
    // The expected component id joins a library's group and artifact with a dot and drops the
    // version: "net.fabricmc:intermediary:1.20.1" gives "net.fabricmc.intermediary". The two
    // dorvent-compat versions give one id and so collide with each other; capitals are kept in the
    // message.
    const struct {
        std::string label;
        std::vector<std::string> libraries;
        std::string id;
    } libraries[] = {
        {"minecraft", {"net:minecraft:1.0"}, "net.minecraft"},
        {"lwjgl", {"org:lwjgl3:3.3.3"}, "org.lwjgl3"},
        {"intermediary", {"net.fabricmc:intermediary:1.20.1"}, "net.fabricmc.intermediary"},
        {"loader", {"net.fabricmc:fabric-loader:0.16.14"}, "net.fabricmc.fabric-loader"},
        {"zarn", {"net.velmoramc:zarn:1.0"}, "net.velmoramc.zarn"},
        {"another_library",
         {"net.velmoramc:dorvent-compat:1.0.0", "net.velmoramc:dorvent-compat:1.1.0"},
         "net.velmoramc.dorvent-compat"},
        {"minecraft_in_capitals", {"NET:Minecraft:1.0"}, "NET.Minecraft"},
    };
    // Each library case becomes two rows, archive_ and directory_, giving 2 + 7 × 2 = 16 rows in
    // all.
    for (const auto& library : libraries) {
        rows.push_back({"archive_" + library.label, k_archive_args, "", library.libraries,
                        component_id_taken(library.id)});
        rows.push_back({"directory_" + library.label, k_directory_args, "", library.libraries,
                        component_id_taken(library.id)});
    }
    return rows;
}

INSTANTIATE_TEST_SUITE_P(Names, CollidingNameTest, ::testing::ValuesIn(collisions()),
                         [](const auto& info) { return info.param.label; });

// A generation library whose component id holds a control character makes no instance.
TEST_F(InstallerRun, PrismRefusesAComponentIdWithAControlCharacter) {
    ordered_json libraries = ordered_json::array();
    // The group holds an ESC and a BEL; the expected id escapes both and joins group and artifact
    // with a dot.
    libraries.push_back(
        {{"name", "org.evil\x1b]0;x\x07:lib:1.0"}, {"url", m_server.base_url() + "/releases/"}});
    m_server.route("/v3/versions/libraries/1.20.1", {200, libraries.dump()});

    const ProcessResult result = installer({"prism", "-m", "1.20.1", "-d", "out"});

    EXPECT_EQ(result.exit_code, 1) << testing::describe(result);
    EXPECT_TRUE(contains(result.out,
                         "Refusing the library component id \"org.evil\\u{1b}]0;x\\u{7}.lib\": it "
                         "is not a plain file name and could lead outside the instance\n"))
        << result.out;
    EXPECT_FALSE(has_raw_control(result.out + result.err));
    // An empty listing of "out" means neither an archive nor an instance directory was made.
    EXPECT_EQ(testing::directory_listing(m_dir / "out"), std::vector<std::string>{});
}

// A Zarn version that is no plain name stops the server installation before its jar is stored.
TEST_F(InstallerRun, ServerRefusesAZarnVersionWithANul) {
    // The latest-version answer names a Zarn version of "..", NUL, a three-byte string built with
    // its length.
    m_server.route(
        "/api/maven/latest/version/releases/net/velmoramc/zarn",
        {200, ordered_json{{"isSnapshot", false}, {"version", std::string("..\0", 3)}}.dump()});

    const ProcessResult result = installer({"server", "-m", "1.20.1", "-d", "srv"});

    EXPECT_EQ(result.exit_code, 1) << testing::describe(result);
    EXPECT_TRUE(contains(result.out, "Invalid Zarn version: ..\\u{0}")) << result.out;
    EXPECT_FALSE(has_raw_control(result.out + result.err));
    // The Maven-layout directory where the Zarn jar would be stored must not exist at all.
    EXPECT_FALSE(fs::exists(m_dir / "srv" / "libraries" / "net" / "velmoramc" / "zarn"));
}

// ---------------------------------------------------------------------------------------------
// A body quoted in a message is cut short and cannot steer the terminal.

TEST_F(InstallerRun, AHugeInvalidLaunchJsonIsQuotedShortAndEscaped) {
    // The body starts with terminal escape sequences and repeats a line holding more, plus a
    // carriage return, until it passes 2 MiB.
    std::string body = "\x1b[2J\x1b]0;owned\x07";
    while (body.size() < 2 * 1024 * 1024) {
        body += "not json \x1b[31mred\x1b[0m\r\n";
    }
    m_server.route("/mc-versions/launch/1.20.1.json", {200, body});

    const ProcessResult result = installer({"client", "-m", "1.20.1", "-d", "."});

    EXPECT_EQ(result.exit_code, 1) << testing::describe(result);
    // No ESC byte at all may appear, in addition to the wider check on the next line.
    EXPECT_EQ(result.out.find('\x1b'), std::string::npos);
    EXPECT_FALSE(has_raw_control(result.out));
    // The whole report stays under 4096 bytes, so the quote is cut far below the body's size; the
    // failure output is cut at the same length.
    EXPECT_LT(result.out.size(), 4096U) << result.out.substr(0, 4096);
    // The quote begins at the body's first byte, with each control shown escaped.
    EXPECT_TRUE(contains(result.out, "\\u{1b}[2J\\u{1b}]0;owned\\u{7}not json"))
        << result.out.substr(0, 4096);
    // The cut quote ends with an ellipsis character and the body's full size, counted in bytes.
    EXPECT_TRUE(
        contains(result.out, "\xe2\x80\xa6 (" + std::to_string(body.size()) + " bytes in all)\n"))
        << result.out.substr(0, 4096);
}

// ---------------------------------------------------------------------------------------------
// A game version whose id holds spaces installs everywhere; its id goes into URL paths encoded.

TEST_F(InstallerRun, GameVersionsListsTheVersionWithSpaces) {
    // Versions are listed separated by single spaces, so the id appears whole between 1.16.5 and
    // 1.12.2.
    const ProcessResult result = installer({"game-versions", "--show-snapshots"});

    EXPECT_EQ(result.exit_code, 0) << testing::describe(result);
    EXPECT_TRUE(contains(result.out, "1.16.5 1.14 Pre-Release 5 1.12.2")) << result.out;
}

TEST_F(InstallerRun, ClientInstallsAVersionWithSpaces) {
    // The client install needs an existing launcher profiles file in the target directory.
    write_file(m_dir / "mc" / "launcher_profiles.json", read_file(k_real_launcher_profiles));

    const ProcessResult result = installer({"client", "-m", k_spaced_version, "-d", "mc"});

    ASSERT_EQ(result.exit_code, 0) << testing::describe(result);
    // On disk the spaces stay: the vanilla copy is the id plus "-gen1", and the loader version
    // joins loader 0.17.0-beta.1 with the id.
    const std::string vanilla = std::string(k_spaced_version) + "-gen1";
    EXPECT_TRUE(fs::is_regular_file(m_dir / "mc" / "versions" / vanilla / (vanilla + ".json")));
    const std::string loader = "fabric-loader-0.17.0-beta.1-" + std::string(k_spaced_version);
    EXPECT_TRUE(fs::is_regular_file(m_dir / "mc" / "versions" / loader / (loader + ".json")))
        << testing::describe(result);
    expect_the_spaced_version_encoded();
}

TEST_F(InstallerRun, ServerInstallsAVersionWithSpaces) {
    const ProcessResult result = installer({"server", "-m", k_spaced_version, "-d", "srv"});

    ASSERT_EQ(result.exit_code, 0) << testing::describe(result);
    expect_the_spaced_version_encoded();
    const std::string in_url(k_spaced_in_url);
    // The intermediary jar's URL carries the encoded id twice, in the version directory and in the
    // file name.
    EXPECT_TRUE(requested("/releases/net/velmoramc/dorvent-intermediary/" + in_url +
                          "/dorvent-intermediary-" + in_url + ".jar"))
        << all_requests();
    const std::string jar = std::string("dorvent-intermediary-") + k_spaced_version + ".jar";
    // The stored jar keeps the spaces in both its directory and its file name.
    EXPECT_TRUE(fs::is_regular_file(m_dir / "srv" / "libraries" / "net" / "velmoramc" /
                                    "dorvent-intermediary" / k_spaced_version / jar));
    EXPECT_TRUE(fs::is_regular_file(m_dir / "srv" / "server.jar"));
}

TEST_F(InstallerRun, PrismInstallsAVersionWithSpaces) {
    const ProcessResult result = installer({"prism", "-m", k_spaced_version, "-d", "out"});

    ASSERT_EQ(result.exit_code, 0) << testing::describe(result);
    // The archive's name holds the id with its spaces.
    EXPECT_TRUE(fs::is_regular_file(
        m_dir / "out" / ("Velmora Gen1 Fabric " + std::string(k_spaced_version) + ".zip")))
        << testing::describe(result);
    expect_the_spaced_version_encoded();
}

} // namespace
} // namespace velmora

/*
 * Tests run_server end to end against the test server world, with a shell script standing in for
 * java that writes its arguments and working directory to a record file. The ServerRunTest fixture
 * builds a request and can leave an earlier launch jar in the server directory. Its run helper
 * runs run_server as a task of a fresh TestRuntime, keeps the progress messages it sent, and waits
 * for the started program to exit. Parametrized suites cover worker counts, when an existing
 * launch jar counts as present, how its recorded server.jar digest and Class-Path libraries lead
 * to starting, reinstalling or refusing, and how the args string is split. Other tests cover PATH
 * lookup, the directory lock, and failures while installing or starting.
 */
#include "actions/server/launch_jar.hpp"
#include "actions/server/server_installer.hpp"
#include "platform/sha1.hpp"
#include "support/launch_jar_rewrite.hpp"
#include "unit/actions_server/server_test_world.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace velmora::actions::server {
namespace {

namespace fs = std::filesystem;
using actions::ProgressMessage;
using server_world::request_paths;
using server_world::server;
using server_world::TestRuntime;
using testing::Notes;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Every run sends k_checking first, and k_starting is the last message before the program starts;
// tests compare both fraction and text exactly.
const ProgressMessage k_checking{0.0F, "Checking for present server installation..."};
const ProgressMessage k_starting{0.95F, "Starting server..."};

// Writes an executable script that stands in for java: it records its arguments (one per line,
// in brackets) and its working directory in `record`, then runs `tail`.
void write_fake_java(const fs::path& script, const fs::path& record, const std::string& tail = "") {
    // The record is written to a .part file and then renamed, so a reader sees either no record or
    // a whole one. `tail` runs only after that rename. `pwd -P` prints the working directory with
    // links resolved.
    write_file(script, "#!/bin/sh\n"
                       "{ for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done; pwd -P; } > '" +
                           record.string() +
                           ".part'\n"
                           "mv '" +
                           record.string() + ".part' '" + record.string() + "'\n" + tail);
    // owner_all replaces the permissions with read, write and execute for the owner, which is what
    // lets the runtime execute the script.
    fs::permissions(script, fs::perms::owner_all);
}

// What the fake java recorded: its arguments and, last, its working directory.
std::vector<std::string> recorded(const fs::path& record) {
    std::vector<std::string> lines;
    // A missing record opens as a failed stream, so the loop never runs and the result is empty.
    std::ifstream in(record);
    for (std::string line; std::getline(in, line);) {
        lines.push_back(line);
    }
    return lines;
}

// Each test gets a fresh TempDir, so m_dir does not exist until install_earlier or run_server
// creates it.
class ServerRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Faults are set on the shared test server, so each test clears any that an earlier test
        // left behind.
        server().clear_faults();
        write_fake_java(m_java, m_record);
    }

    // The loader version follows the type: "0.16.14" for Fabric and "0.28.1" otherwise. Version
    // "23w13a" is asked for only by the failing-installation test, and it also loses its
    // intermediary.
    ServerRequest request(const std::string& game = "1.20.1",
                          net::LoaderType type = net::LoaderType::Fabric) {
        auto r = server_world::request(
            game, type, type == net::LoaderType::Fabric ? "0.16.14" : "0.28.1", m_dir);
        r.include_zarn = false;
        if (game == "23w13a") {
            r.intermediary.reset();
        }
        return r;
    }

    // A launch jar recording `version`, as an earlier installation leaves it.
    void install_earlier(const std::string& version,
                         net::LoaderType type = net::LoaderType::Fabric) {
        // The directory is created first because the launch jar is written into it. A failed
        // ASSERT below ends only this helper, not the calling test.
        fs::create_directories(m_dir);
        const auto written = write_launch_jar({.server_dir = m_dir,
                                               .game_version = version,
                                               .loader_type = type,
                                               .fabric_main_class = "a.Main",
                                               .launch_main_class = "b.Main"});
        ASSERT_TRUE(written) << written.error();
    }

    // Runs run_server as a task of a fresh runtime and shuts the runtime down, then waits for the
    // started program (its end in m_ended). Yields whether it installed now.
    Result<bool> run(const ServerRequest& r, const std::optional<fs::path>& java,
                     const std::optional<std::string>& args, std::size_t workers = 2) {
        // Clearing first makes request_paths() show only what this run asked of the test server.
        server().clear_requests();
        TestRuntime runtime(workers);
        auto sender = m_notes.sender;
        auto result = runtime.run([&] { return run_server(sender, r, java, args); });
        runtime.shut_down();
        // take runs after shut_down, so it sees everything the runtime's tasks sent before they
        // stopped.
        m_seen = m_notes.take();
        if (!result) {
            // When run_server fails no program was started, so m_ended stays empty.
            return fail(std::move(result).error());
        }
        // wait returns only once the script has exited, so its record (and anything `tail` wrote)
        // is complete before the test reads it.
        m_ended = result->process.wait();
        return result->installed_now;
    }

    fs::path canonical_jar(const std::string& name = "fabric-server-launch.jar") const {
        // fs::canonical throws if the file is missing, so this must only be called after a launch
        // jar was written.
        return fs::canonical(m_dir / name);
    }

    TempDir m_temp;
    fs::path m_dir = m_temp / "server";
    fs::path m_java = m_temp / "bin" / "fake-java";
    fs::path m_record = m_temp / "record.txt";
    Notes m_notes;
    std::vector<ProgressMessage> m_seen;
    // Set only by a successful run; it holds the exit status, or the error from waiting.
    std::optional<Result<platform::ExitStatus>> m_ended;
};

// Runs each test with 1 and with 4 runtime workers (see the instantiation below).
class ServerRunWorkersTest : public ServerRunTest,
                             public ::testing::WithParamInterface<std::size_t> {};

TEST_P(ServerRunWorkersTest, WithoutLaunchJarItInstallsThenStartsTheServer) {
    // The args string "-Xmx1G -Dvelmora.extra=1" must reach java as two arguments, placed before
    // -jar.
    const auto started = run(request(), m_java, "-Xmx1G -Dvelmora.extra=1", GetParam());
    ASSERT_TRUE(started) << started.error();
    EXPECT_TRUE(*started) << "installed now";

    ASSERT_GE(m_seen.size(), 3U);
    EXPECT_EQ(m_seen.front(), k_checking);
    EXPECT_EQ(m_seen[1].fraction, 0.1F);
    // With no launch jar present, the second-to-last message is the server jar download at 0.9,
    // just before starting at 0.95.
    EXPECT_EQ(m_seen[m_seen.size() - 2], (ProgressMessage{0.9F, "Downloading server jar..."}));
    EXPECT_EQ(m_seen.back(), k_starting);
    EXPECT_TRUE(fs::exists(m_dir / "server.jar"));
    EXPECT_EQ(recorded(m_record),
              (std::vector<std::string>{"[-Xmx1G]", "[-Dvelmora.extra=1]", "[-jar]",
                                        "[" + canonical_jar().string() + "]", "[nogui]",
                                        m_dir.string()}));
}

TEST_P(ServerRunWorkersTest, TheStartedServerIsHandedBackAndItsEndIsSeen) {
    // The launch jar already records 1.20.1, so nothing is installed and the returned flag is
    // false.
    install_earlier("1.20.1");
    // A server that goes on after run_server has returned, then leaves a mark and fails.
    write_fake_java(m_java, m_record,
                    "echo stopped > '" + (m_temp / "ended.txt").string() + "'\nexit 7\n");

    const auto started = run(request(), m_java, std::nullopt, GetParam());

    ASSERT_TRUE(started) << started.error();
    EXPECT_FALSE(*started);
    ASSERT_TRUE(m_ended.has_value());
    ASSERT_TRUE(*m_ended) << m_ended->error();
    // The exit code 7 from the script's tail must reach the caller through the handed-back
    // process.
    EXPECT_EQ(**m_ended, (platform::ExitStatus{7, 0}));
    EXPECT_TRUE(fs::exists(m_temp / "ended.txt"));
}

TEST_F(ServerRunTest, TheDirectoryLockIsReleasedOnceTheServerHasStarted) {
    install_earlier("1.20.1");
    const fs::path go = m_temp / "go";
    // Opening a FIFO blocks until the other side opens it, so the script stops at its read until
    // the test writes below.
    ASSERT_EQ(::mkfifo(go.c_str(), 0600), 0);
    const fs::path tried = m_temp / "tried.txt";
    // The stand-in waits until run_server has returned, then tries the lock without waiting.
    write_fake_java(m_java, m_record,
                    "read line < '" + go.string() + "'\nflock -n . true\necho $? > '" +
                        tried.string() + "'\n");

    TestRuntime runtime(2);
    auto sender = m_notes.sender;
    auto started = runtime.run([&] { return run_server(sender, request(), m_java, std::nullopt); });
    runtime.shut_down();
    ASSERT_TRUE(started) << started.error();
    {
        // This write happens only after run_server returned and the runtime was shut down, so a 0
        // from flock means the server directory was no longer locked by then.
        std::ofstream release(go);
        release << "go\n";
    }
    const auto ended = started->process.wait();
    ASSERT_TRUE(ended) << ended.error();
    EXPECT_EQ(*ended, (platform::ExitStatus{0, 0}));
    EXPECT_EQ(read_file(tried), "0\n") << "the server found the directory still locked";
}

// The name generator turns each worker count into the test name's suffix, such as "/1" and "/4".
INSTANTIATE_TEST_SUITE_P(Workers, ServerRunWorkersTest, ::testing::Values(1U, 4U),
                         [](const auto& info) { return std::to_string(info.param); });

TEST_F(ServerRunTest, APresentInstallationIsStartedWithoutAnyRequest) {
    install_earlier("1.20.1");
    const auto started = run(request(), m_java, std::nullopt);
    ASSERT_TRUE(started) << started.error();
    EXPECT_FALSE(*started);
    // A present installation sends only the checking and starting messages and makes no request to
    // the test server.
    EXPECT_EQ(m_seen, (std::vector<ProgressMessage>{k_checking, k_starting}));
    EXPECT_EQ(request_paths(), std::vector<std::string>{});
    EXPECT_EQ(recorded(m_record),
              (std::vector<std::string>{"[-jar]", "[" + canonical_jar().string() + "]", "[nogui]",
                                        m_dir.string()}));
}

struct PresenceCase {
    std::string name;
    net::LoaderType requested;
    // Written through install_earlier, so it is a real launch jar recording this loader and
    // version.
    std::optional<std::pair<net::LoaderType, std::string>> earlier_jar; // loader, version
    // When non-empty, this text is written raw as the requested loader's launch jar.
    std::string earlier_file;                                           // a non-jar launch jar
    bool installs;
};

// gtest prints the case by its name in failure messages, instead of dumping the struct's bytes.
void PrintTo(const PresenceCase& c, std::ostream* out) {
    *out << c.name;
}

class ServerRunPresenceTest : public ServerRunTest,
                              public ::testing::WithParamInterface<PresenceCase> {};

TEST_P(ServerRunPresenceTest, InstallsUnlessTheLaunchJarRecordsTheVersion) {
    const auto& c = GetParam();
    // No case sets both earlier_jar and earlier_file.
    if (c.earlier_jar) {
        install_earlier(c.earlier_jar->second, c.earlier_jar->first);
    }
    if (!c.earlier_file.empty()) {
        write_file(m_dir / launch_jar_name(c.requested), c.earlier_file);
    }
    const auto started = run(request("1.20.1", c.requested), m_java, std::nullopt);
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(*started, c.installs);
    // More than two messages means install steps ran between checking and starting.
    EXPECT_EQ(m_seen.size() > 2, c.installs);
    if (c.installs) {
        EXPECT_EQ(server_world::manifest_attributes(m_dir / launch_jar_name(c.requested))
                      .at("Minecraft-Version"),
                  "1.20.1");
    }
    // With no args, the record starts with "[-jar]", so index 1 is the launch jar's path.
    EXPECT_EQ(recorded(m_record).at(1),
              "[" + canonical_jar(launch_jar_name(c.requested)).string() + "]");
}

// The cases show that whitespace around the recorded version (tabs and form feeds included) is
// ignored. A version that is only a prefix, such as "1.20" against "1.20.1", does not match. A
// file that is not a jar counts as absent. Only the requested loader's launch jar counts, so a
// Fabric jar does not satisfy a Quilt request.
INSTANTIATE_TEST_SUITE_P(Cases, ServerRunPresenceTest,
                         ::testing::Values(PresenceCase{"SameVersion",
                                                        net::LoaderType::Fabric,
                                                        {{net::LoaderType::Fabric, "1.20.1"}},
                                                        "",
                                                        false},
                                           PresenceCase{"SameVersionInWhiteSpace",
                                                        net::LoaderType::Fabric,
                                                        {{net::LoaderType::Fabric, " \t1.20.1\f "}},
                                                        "",
                                                        false},
                                           PresenceCase{"OtherVersion",
                                                        net::LoaderType::Fabric,
                                                        {{net::LoaderType::Fabric, "1.16.5"}},
                                                        "",
                                                        true},
                                           PresenceCase{"VersionPrefix",
                                                        net::LoaderType::Fabric,
                                                        {{net::LoaderType::Fabric, "1.20"}},
                                                        "",
                                                        true},
                                           PresenceCase{"NotAJar", net::LoaderType::Fabric,
                                                        std::nullopt, "just text", true},
                                           PresenceCase{"OnlyTheOtherLoadersJar",
                                                        net::LoaderType::Quilt,
                                                        {{net::LoaderType::Fabric, "1.20.1"}},
                                                        "",
                                                        true},
                                           PresenceCase{"QuiltJar",
                                                        net::LoaderType::Quilt,
                                                        {{net::LoaderType::Quilt, "1.20.1"}},
                                                        "",
                                                        false}),
                         [](const auto& info) { return info.param.name; });

// starts: runs the present installation; installs: installs, then runs; refuses: fails before any
// download or start.
enum class RunOutcome : std::uint8_t { starts, installs, refuses };

// An earlier installation's launch jar and what stands beside it: whether `run` trusts it.
struct RecordCase {
    std::string name;
    std::optional<std::string> server_jar;    // the content of server.jar, if there is one
    std::optional<std::string> recorded_from; // whose digest is recorded; none when nothing
    bool record_dropped;                      // as a launch jar from before the record
    std::vector<std::string> missing;         // of the Class-Path's libraries, not on disk
    RunOutcome outcome;
};

void PrintTo(const RecordCase& c, std::ostream* out) {
    *out << c.name;
}

class ServerRunRecordTest : public ServerRunTest,
                            public ::testing::WithParamInterface<RecordCase> {};

// Builds an installation whose launch jar lists the two libraries in its Class-Path and records
// `recorded_from`'s digest. It then checks run's outcome and what it left behind.
TEST_P(ServerRunRecordTest, InstallsOnlyOverAServerJarThatTheLaunchJarRecords) {
    const auto& c = GetParam();
    // Paths with a space and a percent sign, which the Class-Path holds percent-encoded.
    const std::vector<std::string> libraries{"org/a b/1.0/a b-1.0 100%.jar", "org/c/1.0/c-1.0.jar"};
    std::vector<fs::path> library_paths;
    for (const auto& library : libraries) {
        library_paths.push_back(m_dir / "libraries" / library);
        // Every library not named in `missing` is written to disk, so the Class-Path then points
        // at a file that does exist.
        if (std::find(c.missing.begin(), c.missing.end(), library) == c.missing.end()) {
            write_file(library_paths.back(), "library");
        }
    }
    if (c.server_jar) {
        write_file(m_dir / "server.jar", *c.server_jar);
    }
    std::optional<std::string> digest;
    // The digest covers the text itself, so it matches server.jar only when both strings are
    // equal, as with "game A" and "game A".
    if (c.recorded_from) {
        platform::Sha1 sha1;
        sha1.update(*c.recorded_from);
        digest = sha1.hex_digest();
    }
    const auto jar = m_dir / "fabric-server-launch.jar";
    ASSERT_TRUE(write_launch_jar({.server_dir = m_dir,
                                  .game_version = "1.20.1",
                                  .loader_type = net::LoaderType::Fabric,
                                  .fabric_main_class = "a.Main",
                                  .launch_main_class = "b.Main",
                                  .downloaded_paths = library_paths,
                                  .server_jar_sha1 = digest}));
    if (c.record_dropped) {
        // Taking the line out imitates a launch jar from before the digest was recorded; the
        // assertion checks that the line really went.
        testing::drop_manifest_line(jar, "Server-Jar-SHA1: ");
        ASSERT_FALSE(server_world::manifest_attributes(jar).contains("Server-Jar-SHA1"));
    }

    // Kept so the refusing case can prove the launch jar was left byte for byte as it was.
    const std::string launch_jar_before = read_file(jar);

    const auto started = run(request(), m_java, std::nullopt);
    if (c.outcome == RunOutcome::refuses) {
        ASSERT_FALSE(started);
        EXPECT_EQ(started.error(),
                  (m_dir / "server.jar").string() +
                      " is not the one installed with fabric-server-launch.jar: move it away to "
                      "install again, or install with --download-minecraft false (without run) to "
                      "start the server with it");
        // A refusal happens after checking and before any download: nothing is requested, neither
        // file changes, and java never starts, so no record exists.
        EXPECT_EQ(m_seen, (std::vector<ProgressMessage>{k_checking}));
        EXPECT_EQ(request_paths(), std::vector<std::string>{});
        EXPECT_EQ(read_file(m_dir / "server.jar"), c.server_jar.value());
        EXPECT_EQ(read_file(jar), launch_jar_before);
        EXPECT_FALSE(fs::exists(m_record)) << "started";
        return;
    }
    ASSERT_TRUE(started) << started.error();
    EXPECT_EQ(*started, c.outcome == RunOutcome::installs);
    EXPECT_EQ(recorded(m_record).at(1), "[" + canonical_jar().string() + "]");
    // Starting leaves server.jar exactly as it was, and still absent if the case had none.
    if (c.outcome == RunOutcome::starts) {
        EXPECT_EQ(m_seen, (std::vector<ProgressMessage>{k_checking, k_starting}));
        EXPECT_EQ(fs::exists(m_dir / "server.jar"), c.server_jar.has_value());
        if (c.server_jar) {
            EXPECT_EQ(read_file(m_dir / "server.jar"), *c.server_jar);
        }
        return;
    }
    // The new launch jar records the server.jar that came with it.
    const auto served_sha1 = server_world::served_server_jar_sha1("1.20.1");
    EXPECT_EQ(platform::file_sha1(m_dir / "server.jar"), served_sha1);
    EXPECT_EQ(server_world::manifest_attributes(jar).at("Server-Jar-SHA1"), served_sha1);
}

// In these cases, a server.jar whose digest differs from the record is refused, even when a
// library is also missing. A missing recorded server.jar, or a missing library, leads to a
// reinstall. With the record line dropped, run starts whatever is there. With no digest written, a
// missing library reinstalls only when no server.jar stands there, and otherwise refuses.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServerRunRecordTest,
    ::testing::Values(
        RecordCase{
            "TheServerJarItWasPublishedWith", "game A", "game A", false, {}, RunOutcome::starts},
        RecordCase{"AnotherServerJar", "game B", "game A", false, {}, RunOutcome::refuses},
        RecordCase{"AnotherServerJarAndAMissingLibrary",
                   "game B",
                   "game A",
                   false,
                   {"org/c/1.0/c-1.0.jar"},
                   RunOutcome::refuses},
        RecordCase{"NoServerJar", std::nullopt, "game A", false, {}, RunOutcome::installs},
        RecordCase{"NoRecord", "game A", "game A", true, {}, RunOutcome::starts},
        RecordCase{"NoRecordAndAMissingLibrary",
                   "game B",
                   "game A",
                   true,
                   {"org/c/1.0/c-1.0.jar"},
                   RunOutcome::starts},
        RecordCase{"NoneWasPublishedSoServerJarIsTheUsers",
                   "mine",
                   std::nullopt,
                   false,
                   {},
                   RunOutcome::starts},
        RecordCase{"NoneWasPublishedAndAMissingLibrary",
                   "mine",
                   std::nullopt,
                   false,
                   {"org/c/1.0/c-1.0.jar"},
                   RunOutcome::refuses},
        RecordCase{"NoneWasPublishedAndThereIsNone",
                   std::nullopt,
                   std::nullopt,
                   false,
                   {},
                   RunOutcome::starts},
        RecordCase{"NoneWasPublishedNoneIsThereAndAMissingLibrary",
                   std::nullopt,
                   std::nullopt,
                   false,
                   {"org/c/1.0/c-1.0.jar"},
                   RunOutcome::installs},
        RecordCase{"AMissingLibrary",
                   "game A",
                   "game A",
                   false,
                   {"org/c/1.0/c-1.0.jar"},
                   RunOutcome::installs},
        RecordCase{"AMissingLibraryWithASpace",
                   "game A",
                   "game A",
                   false,
                   {"org/a b/1.0/a b-1.0 100%.jar"},
                   RunOutcome::installs}),
    [](const auto& info) { return info.param.name; });

struct ArgsCase {
    std::string name;
    std::optional<std::string> args;
    // The arguments expected before -jar, in order, each printed without its brackets.
    std::vector<std::string> pieces;
};

void PrintTo(const ArgsCase& c, std::ostream* out) {
    *out << c.name;
}

class ServerRunArgsTest : public ServerRunTest, public ::testing::WithParamInterface<ArgsCase> {};

// The string is split at each single space and nowhere else. For example, " -Da=b c " becomes "",
// "-Da=b", "c", "". An empty string gives one empty argument, and no string gives none.
TEST_P(ServerRunArgsTest, ArgsAreSplitAtEverySpace) {
    install_earlier("1.20.1");
    const auto started = run(request(), m_java, GetParam().args);
    ASSERT_TRUE(started) << started.error();
    std::vector<std::string> expected;
    for (const auto& piece : GetParam().pieces) {
        expected.push_back("[" + piece + "]");
    }
    expected.insert(expected.end(),
                    {"[-jar]", "[" + canonical_jar().string() + "]", "[nogui]", m_dir.string()});
    EXPECT_EQ(recorded(m_record), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Pieces, ServerRunArgsTest,
    ::testing::Values(
        ArgsCase{"None", std::nullopt, {}}, ArgsCase{"Empty", "", {""}},
        ArgsCase{"Two", "-Xmx2G -Dfile.encoding=UTF-8", {"-Xmx2G", "-Dfile.encoding=UTF-8"}},
        ArgsCase{"Doubled", "-Xmx2G  -Da=1", {"-Xmx2G", "", "-Da=1"}},
        ArgsCase{"LeadingAndTrailing", " -Da=b c ", {"", "-Da=b", "c", ""}},
        ArgsCase{"TabsAndQuotesStay", "\"-Da=x y\"\t-Db", {"\"-Da=x", "y\"\t-Db"}}),
    [](const auto& info) { return info.param.name; });

TEST_F(ServerRunTest, WithoutJavaTheProgramJavaIsLookedUpInPath) {
    install_earlier("1.20.1");
    // This script is named plain "java", so only a PATH lookup can find it.
    write_fake_java(m_temp / "path" / "java", m_record);
    const std::string old_path = std::getenv("PATH");
    ::setenv("PATH", ((m_temp / "path").string() + ":" + old_path).c_str(), 1);
    const auto started = run(request(), std::nullopt, "-Dx=1");
    const auto first = recorded(m_record);
    // Removing the first record makes any record found later come from the second run alone.
    fs::remove(m_record);
    // A java path that is not Unicode text is not used either.
    const auto with_invalid = run(request(), fs::path("/no/\xFF/java"), "-Dy=2");
    ::setenv("PATH", old_path.c_str(), 1);

    ASSERT_TRUE(started) << started.error();
    ASSERT_TRUE(with_invalid) << with_invalid.error();
    EXPECT_EQ(first,
              (std::vector<std::string>{"[-Dx=1]", "[-jar]", "[" + canonical_jar().string() + "]",
                                        "[nogui]", m_dir.string()}));
    EXPECT_EQ(recorded(m_record),
              (std::vector<std::string>{"[-Dy=2]", "[-jar]", "[" + canonical_jar().string() + "]",
                                        "[nogui]", m_dir.string()}));
}

TEST_F(ServerRunTest, AProgramThatCannotStartFailsAndKeepsTheInstallation) {
    // There is no launch jar, so this run installs first and then fails to start the missing
    // program.
    const auto started = run(request(), m_temp / "no-such-java", std::nullopt);
    ASSERT_FALSE(started);
    // The error ends with the OS error number, here 2 for a missing file.
    EXPECT_EQ(started.error(), "No such file or directory (os error 2)");
    EXPECT_EQ(m_seen.back(), k_starting);
    EXPECT_TRUE(fs::exists(m_dir / "fabric-server-launch.jar"));
    EXPECT_TRUE(fs::exists(m_dir / "server.jar"));
}

TEST_F(ServerRunTest, AfterAFailedServerJarDownloadTheNextRunInstallsAgain) {
    const std::string server_jar = server_world::server_jar_path("1.20.1");
    testing::Fault fault{testing::FaultKind::Status};
    fault.status = 500;
    // Only the server jar download answers 500; the fault is cleared right after this run, so the
    // second run downloads normally.
    server().fault(server_jar, fault);
    const auto failed = run(request(), m_java, std::nullopt);
    server().clear_faults();
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error(),
              "Error { kind: Status(500), url: \"" + server().base_url() + server_jar + "\" }");
    // A failed server jar download leaves no launch jar behind, so the next run does not find the
    // version present.
    EXPECT_FALSE(fs::exists(m_dir / "fabric-server-launch.jar"));

    const auto started = run(request(), m_java, std::nullopt);
    ASSERT_TRUE(started) << started.error();
    EXPECT_TRUE(*started) << "installed again";
    EXPECT_TRUE(fs::exists(m_dir / "server.jar"));
}

TEST_F(ServerRunTest, AFailedInstallationStartsNothing) {
    // Installing 23w13a fails with the message below, so no program must be started.
    const auto started = run(request("23w13a"), m_java, std::nullopt);
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error(), "Version does not have download for side server");
    EXPECT_EQ(m_seen.front(), k_checking);
    EXPECT_NE(m_seen.back(), k_starting);
    // The runtime is down, so a started program would have finished its record by now.
    EXPECT_FALSE(fs::exists(m_record));
}

} // namespace
} // namespace velmora::actions::server

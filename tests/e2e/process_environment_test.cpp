// The real binary where the process meets its environment: started with closed standard
// streams, under a file size limit, with a clipboard program that never ends, and on a profiles
// file that belongs to the user while the installer runs as root, or that the user may not
// replace.

#include "e2e/installer_run.hpp"
#include "e2e/tree_contents.hpp"
#include "platform/clipboard.hpp"
#include "platform/temp_file.hpp"
#include "support/file_owner.hpp"
#include "support/fixture_server.hpp"
#include "support/live_process.hpp"
#include "support/pseudo_terminal.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"
#include "velmora/version.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::eventually;
using testing::FileOwner;
using testing::FixtureServer;
using testing::k_error_prefix;
using testing::k_install_report;
using testing::LiveProcess;
using testing::owner_of;
using testing::ProcessResult;
using testing::ProcessSpec;
using testing::read_file;
using testing::set_owner;
using testing::TempDir;
using testing::write_file;

constexpr const char* k_profiles = "launcher_profiles.json";
constexpr const char* k_empty_profiles = "{\"profiles\":{}}";
constexpr auto k_run_limit = std::chrono::minutes(2);

// Every entry below `dir` that has the form of a temporary name.
std::vector<std::string> temporaries_below(const fs::path& dir) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        if (platform::is_temporary_name(entry.path().filename().string())) {
            found.push_back(entry.path().lexically_relative(dir).string());
        }
    }
    return found;
}

// What the descriptor `fd` of the running process `pid` is open on: a path, or "socket:[...]".
std::string descriptor_target(pid_t pid, int fd) {
    std::error_code error;
    const fs::path target = fs::read_symlink(
        fs::path("/proc") / std::to_string(pid) / "fd" / std::to_string(fd), error);
    return error ? "(" + error.message() + ")" : target.string();
}

// The server saw only the installer's requests, each answered, and no connection carried
// anything else (text written into it ends it with a fatal alert).
void expect_only_well_formed_requests(const FixtureServer& server) {
    EXPECT_EQ(server.fatal_alerts_sent(), 0U);
    const auto requests = server.requests();
    EXPECT_FALSE(requests.empty());
    for (const auto& request : requests) {
        EXPECT_EQ(request.method, "GET") << request.path;
        EXPECT_TRUE(request.path.starts_with("/")) << request.path;
        EXPECT_TRUE(request.answered.has_value()) << request.path;
    }
}

bool running_as_root() {
    return ::geteuid() == 0;
}

TEST(ClosedStandardStreamsTest, AListingWithStandardOutputClosedWritesIntoNoSocket) {
    FixtureServer server;
    // The listing's request waits at the server until the test has looked at the installer's
    // standard output: by then its connections and files are open.
    server.hold_until_concurrent(2, std::chrono::minutes(1));
    ProcessSpec spec = testing::installer_spec(server, {"game-versions"});
    spec.closed_descriptors = {STDOUT_FILENO};
    LiveProcess installer(spec);
    ASSERT_TRUE(eventually([&] { return !server.requests().empty(); }));
    EXPECT_EQ(descriptor_target(installer.pid(), STDOUT_FILENO), "/dev/null");
    server.hold_until_concurrent(0, {});

    // As with `game-versions > /dev/null`: the listing is written, to nothing.
    const ProcessResult result = installer.wait(k_run_limit);
    EXPECT_EQ(result.exit_code, 0) << testing::describe(result);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    expect_only_well_formed_requests(server);
}

TEST(ClosedStandardStreamsTest, AClientInstallWithEveryStreamClosedAndDebugRecordsCompletes) {
    FixtureServer server;
    TempDir dir;
    const fs::path launcher = dir / ".minecraft";
    write_file(launcher / k_profiles, k_empty_profiles);
    ProcessSpec spec = testing::installer_spec(server, {"client", "-m", "1.20.1", "-d", launcher},
                                               {}, {{"VELMORA_LOG", "debug"}});
    spec.closed_descriptors = {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO};
    LiveProcess installer(spec);

    const ProcessResult result = installer.wait(k_run_limit);
    EXPECT_EQ(result.exit_code, 0) << testing::describe(result);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(nlohmann::json::parse(read_file(launcher / k_profiles))["profiles"].size(), 1U);
    EXPECT_EQ(temporaries_below(launcher), std::vector<std::string>{});
    expect_only_well_formed_requests(server);
}

// A limit below the size of the icon, which the profiles file (as Base64) and an instance
// archive carry, and above every other file they write.
std::uint64_t icon_size() {
    return fs::file_size(fs::path(VELMORA_SOURCE_DIR) / "resources/icon/velmora.png");
}

TEST(FileSizeLimitTest, AnInstallPastTheLimitFailsWithItsMessageAndLeavesNoTemporaryFile) {
    struct Case {
        std::string name;
        std::vector<std::string> args; // "{dir}" is the target directory
    };
    const std::vector<Case> cases{
        {"client", {"client", "-m", "1.20.1", "-d", "{dir}"}},
        {"prism", {"prism", "-m", "1.20.1", "-d", "{dir}"}},
    };
    FixtureServer server;
    for (const auto& c : cases) {
        TempDir dir;
        write_file(dir / k_profiles, k_empty_profiles);
        std::vector<std::string> args = c.args;
        std::replace(args.begin(), args.end(), std::string("{dir}"), dir.path().string());
        ProcessSpec spec = testing::installer_spec(server, args, dir.path());
        spec.file_size_limit = icon_size();
        LiveProcess installer(spec);

        const ProcessResult result = installer.wait(k_run_limit);
        EXPECT_EQ(result.exit_code, 1) << c.name << ": " << testing::describe(result);
        EXPECT_TRUE(
            result.out.ends_with(std::string(k_error_prefix) + "File too large (os error 27)\n"))
            << c.name << ": " << result.out;
        EXPECT_EQ(temporaries_below(dir.path()), std::vector<std::string>{}) << c.name;
        EXPECT_EQ(read_file(dir / k_profiles), k_empty_profiles) << c.name;
    }
}

TEST(WedgedClipboardTest, APrismRunStopsAClipboardProgramThatNeverEndsAndFails) {
    FixtureServer server;
    TempDir dir;
    // The stand-in for xclip waits to read a pipe that nobody ever writes.
    const fs::path wedge = dir / "wedge";
    ASSERT_EQ(::mkfifo(wedge.c_str(), 0600), 0);
    write_file(dir / "bin" / "xclip", "#!/bin/sh\nexec cat '" + wedge.string() + "'\n");
    fs::permissions(dir / "bin" / "xclip", fs::perms::owner_all);
    const fs::path out = dir / "out";
    ProcessSpec spec = testing::installer_spec(
        server, {"prism", "-m", "1.20.1", "--gen", "2", "-d", out.string(), "-c", "true"}, {},
        {{"DISPLAY", ":0"}, {"PATH", (dir / "bin").string() + ":/usr/bin:/bin"}});
    spec.unset_env.emplace_back("WAYLAND_DISPLAY");
    // Far beyond the clipboard program's time-out and the run on a busy machine: a run that does
    // not stop the program is killed here and fails the test.
    spec.timeout = std::chrono::minutes(3);

    const ProcessResult result = testing::run_process(spec);
    EXPECT_FALSE(result.timed_out) << "the clipboard program was not stopped";
    EXPECT_EQ(result.exit_code, 1) << testing::describe(result);
    EXPECT_TRUE(result.out.ends_with(std::string(k_error_prefix) + "Failed to copy profile path\n"))
        << result.out;
    EXPECT_GE(result.wall_time, platform::k_clipboard_helper_timeout);
    // The archive was finished before the copy.
    EXPECT_EQ(testing::directory_listing(out),
              std::vector<std::string>{"Velmora Gen2 Fabric 1.20.1.zip"});
    // The helper is gone: the pipe has no reader left.
    EXPECT_EQ(::open(wedge.c_str(), O_WRONLY | O_NONBLOCK), -1);
    EXPECT_EQ(errno, ENXIO);
}

TEST(ProfilesOwnerTest, ARunAsRootKeepsTheUsersOwnerGroupAndMode) {
    if (testing::windows_installer_under_wine() != nullptr) {
        GTEST_SKIP() << "Windows files have no owner or group";
    }
    if (!running_as_root()) {
        GTEST_SKIP() << "only root can give the profiles file to another user";
    }
    FixtureServer server;
    // Root may write a read-only file in place, so it is rewritten too, and stays read-only.
    for (const mode_t mode : {0640, 0444}) {
        TempDir dir;
        const fs::path profiles = dir / k_profiles;
        write_file(profiles, k_empty_profiles);
        const FileOwner user{12345, 23456, mode};
        set_owner(profiles, user);

        const ProcessResult result = testing::run_installer(
            server, {"client", "-m", "1.20.1", "-d", dir.path().string()}, dir.path());
        EXPECT_EQ(result.exit_code, 0) << testing::describe(result);
        EXPECT_EQ(result.out, k_install_report);
        EXPECT_EQ(owner_of(profiles), user);
        EXPECT_EQ(nlohmann::json::parse(read_file(profiles))["profiles"].size(), 1U);
    }
}

// A profiles file that the run could not replace fails it before any version is written: the
// earlier version stays, no new one appears, and the file keeps its owner, mode and bytes.
TEST(ProfilesOwnerTest, AProfilesFileTheUserMayNotReplaceFailsAndNothingChanges) {
    constexpr unsigned k_user = 65534;
    struct Case {
        std::string name;
        bool others_file; // root's rather than the user's
        mode_t mode;
        std::string error;
    };
    const std::vector<Case> cases{
        {"the user's read-only file", false, 0444, "Permission denied (os error 13)"},
        {"another user's file", true, 0644, "Permission denied (os error 13)"},
        {"another user's file that anyone may write", true, 0666,
         "Operation not permitted (os error 1)"},
    };
    // Root writes any file: the user's situation needs the user's ids.
    const bool as_user = running_as_root() && testing::windows_installer_under_wine() == nullptr;
    FixtureServer server;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.others_file && !as_user) {
            continue; // only root can make a file another user's, and Windows has no owners
        }
        TempDir dir;
        const fs::path profiles = dir / k_profiles;
        write_file(profiles, k_empty_profiles);
        write_file(dir / "versions" / "1.20.1-gen1" / "marker", "the user's");
        std::vector<std::pair<std::string, std::string>> env;
        if (as_user) {
            // The tree is the user's, and the user can read the server's certificate.
            const fs::path certificate = dir / "ca.pem";
            write_file(certificate, read_file(server.cert_file()));
            env.emplace_back("SSL_CERT_FILE", certificate.string());
            for (const fs::path& path : {dir.path(), dir / "versions", dir / "versions/1.20.1-gen1",
                                         dir / "versions/1.20.1-gen1/marker", certificate}) {
                set_owner(path, {k_user, k_user, fs::is_directory(path) ? 0755U : 0644U});
            }
            set_owner(profiles, {c.others_file ? 0U : k_user, c.others_file ? 0U : k_user, c.mode});
        } else {
            // Read-only, which on Windows is the file's read-only attribute.
            fs::permissions(profiles, static_cast<fs::perms>(c.mode));
        }
        const auto tree_before = testing::tree_contents(dir.path());
        const auto profiles_before = fs::status(profiles).permissions();

        const std::vector<std::string> args{"client", "-m", "1.20.1", "-d", dir.path().string()};
        ProcessResult result;
        if (as_user) {
            ProcessSpec spec = testing::installer_spec(server, args, dir.path(), env);
            spec.user_and_group_id = k_user;
            LiveProcess installer(spec);
            result = installer.wait(k_run_limit);
        } else {
            result = testing::run_installer(server, args, dir.path());
        }

        EXPECT_EQ(result.exit_code, 1) << testing::describe(result);
        EXPECT_EQ(result.out, std::string(k_error_prefix) + c.error + "\n");
        EXPECT_EQ(testing::tree_contents(dir.path()), tree_before);
        EXPECT_EQ(fs::status(profiles).permissions(), profiles_before);
        if (as_user) {
            EXPECT_EQ(owner_of(profiles).user, c.others_file ? 0U : k_user);
        }
    }
}

// The append-only flag of `path` set for as long as it lives (when the file system keeps inode
// flags: set() says whether it does).
class AppendOnly {
  public:
    explicit AppendOnly(fs::path path) : m_path(std::move(path)) {}
    AppendOnly(const AppendOnly&) = delete;
    AppendOnly& operator=(const AppendOnly&) = delete;
    ~AppendOnly() {
        if (m_set) {
            change(false);
        }
    }

    bool set() { return m_set = change(true); }

  private:
    bool change(bool on) const {
        const int fd = ::open(m_path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        int flags = 0;
        bool changed = fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
        flags = on ? flags | FS_APPEND_FL : flags & ~FS_APPEND_FL;
        changed = changed && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
        if (fd >= 0) {
            ::close(fd);
        }
        return changed;
    }

    fs::path m_path;
    bool m_set = false;
};

// An append-only profiles file cannot be renamed over, nor a name in an append-only launcher
// directory taken away: the run fails as the rename would, before any version is written.
TEST(InodeFlagsTest, AnAppendOnlyProfilesFileOrLauncherDirectoryFailsTheRunBeforeAnyWrite) {
    if (testing::windows_installer_under_wine() != nullptr) {
        GTEST_SKIP() << "Windows files have no inode flags";
    }
    if (!running_as_root()) {
        GTEST_SKIP() << "only root sets the append-only flag";
    }
    FixtureServer server;
    for (const std::string flagged : {k_profiles, "."}) {
        SCOPED_TRACE(flagged);
        TempDir dir;
        write_file(dir / k_profiles, k_empty_profiles);
        const auto before = testing::tree_contents(dir.path());
        AppendOnly append_only(dir / flagged);
        if (!append_only.set()) {
            GTEST_SKIP() << "the file system of " << dir.path() << " keeps no inode flags";
        }

        const ProcessResult result = testing::run_installer(
            server, {"client", "-m", "1.20.1", "-d", dir.path().string()}, dir.path());
        EXPECT_EQ(result.exit_code, 1) << testing::describe(result);
        EXPECT_EQ(result.out,
                  std::string(k_error_prefix) + "Operation not permitted (os error 1)\n");
        EXPECT_EQ(testing::tree_contents(dir.path()), before);
    }
}

// Every entry below `dir` (links not followed) whose owner or group is not `owner`'s, with the
// one it has.
std::vector<std::string> entries_owned_otherwise(const fs::path& dir, const FileOwner& owner) {
    std::vector<std::string> found;
    for (const auto& entry : fs::recursive_directory_iterator(dir)) {
        struct stat info {};
        EXPECT_EQ(::lstat(entry.path().c_str(), &info), 0) << entry.path();
        if (info.st_uid != owner.user || info.st_gid != owner.group) {
            found.push_back(entry.path().lexically_relative(dir).string() + " " +
                            std::to_string(info.st_uid) + ":" + std::to_string(info.st_gid));
        }
    }
    return found;
}

// Whether this process may start a program as root of a user namespace of its own; probed once.
bool user_namespaces_available() {
    static const bool available =
        testing::run_process({"unshare", {"-U", "-r", "true"}, {}}).exit_code == 0;
    return available;
}

// Every entry below `dir` by its relative path, without what the files hold.
std::set<std::string> entry_names(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& [name, contents] : testing::tree_contents(dir)) {
        names.insert(name);
    }
    return names;
}

// Run as root in a user's directory, the installer leaves there only what the user owns: the
// user's launcher can still write its game jar into a version directory, the user's server its
// world. A tree of root's stays root's. Root of a user namespace (a rootless container) may not
// give entries to an owner the namespace cannot map: there they keep the owner a plain run gives
// them, and the run completes as a plain run does.
TEST(RootInAUsersTreeTest, EveryEntryAnInstallationMakesHasTheDirectorysOwner) {
    if (testing::windows_installer_under_wine() != nullptr) {
        GTEST_SKIP() << "Windows files have no owner or group";
    }
    if (!running_as_root()) {
        GTEST_SKIP() << "only root makes files for another user";
    }
    struct Case {
        std::string name;
        std::vector<std::string> args; // "{dir}" is the directory
        FileOwner owner;               // the directory's, and so the profiles file's
        // Run as root of `unshare -U -r`, which cannot map `owner`, into a shared directory
        // (mode 1777) that holds no profiles file.
        bool in_user_namespace = false;
    };
    const FileOwner user{12345, 23456, 0755};
    const FileOwner shared{12345, 23456, 01777};
    const std::vector<Case> cases{
        {"client", {"client", "-m", "1.20.1", "-d", "{dir}"}, user},
        {"server", {"server", "-m", "1.20.1", "-d", "{dir}/srv"}, user},
        {"prism zip", {"prism", "-m", "1.20.1", "-d", "{dir}"}, user},
        {"prism directory",
         {"prism", "-m", "1.20.1", "-d", "{dir}", "--generate-zip", "false"},
         user},
        {"client in root's tree", {"client", "-m", "1.20.1", "-d", "{dir}"}, {0, 0, 0755}},
        // Last: where user namespaces are not available, the test ends skipped here.
        {"client, unmapped owner",
         {"client", "-m", "1.20.1", "-d", "{dir}", "--generate-profile", "false"},
         shared,
         true},
        {"server, unmapped owner", {"server", "-m", "1.20.1", "-d", "{dir}"}, shared, true},
        {"prism zip, unmapped owner", {"prism", "-m", "1.20.1", "-d", "{dir}"}, shared, true},
        {"prism directory, unmapped owner",
         {"prism", "-m", "1.20.1", "-d", "{dir}", "--generate-zip", "false"},
         shared,
         true},
    };
    FixtureServer server;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.in_user_namespace && !user_namespaces_available()) {
            GTEST_SKIP() << "user namespaces are not available here";
        }
        TempDir temp;
        const fs::path dir = temp / "user";
        const fs::path plain_dir = temp / "plain";
        if (c.in_user_namespace) {
            fs::create_directories(dir);
            fs::create_directories(plain_dir);
            set_owner(dir, c.owner);
        } else {
            write_file(dir / k_profiles, k_empty_profiles);
            set_owner(dir, c.owner);
            set_owner(dir / k_profiles, {c.owner.user, c.owner.group, 0644});
        }
        const auto args_for = [&](const fs::path& into) {
            std::vector<std::string> args = c.args;
            for (auto& arg : args) {
                arg = testing::replace_all(arg, "{dir}", into.string());
            }
            return args;
        };

        ProcessSpec spec = testing::installer_spec(server, args_for(dir), temp.path());
        if (c.in_user_namespace) {
            spec.args.insert(spec.args.begin(), {"-U", "-r", spec.program});
            spec.program = "unshare";
        }
        const ProcessResult result = testing::run_process(spec);
        ASSERT_EQ(result.exit_code, 0) << testing::describe(result);
        const std::size_t placed_by_the_test = c.in_user_namespace ? 0U : 1U;
        EXPECT_GT(testing::tree_contents(dir).size(), placed_by_the_test);
        if (!c.in_user_namespace) {
            EXPECT_EQ(entries_owned_otherwise(dir, c.owner), std::vector<std::string>{});
            continue;
        }
        // The namespace's root is this process's user outside it.
        EXPECT_EQ(entries_owned_otherwise(dir, {::geteuid(), ::getegid(), 0}),
                  std::vector<std::string>{});
        const ProcessResult plain =
            testing::run_installer(server, args_for(plain_dir), temp.path());
        ASSERT_EQ(plain.exit_code, 0) << testing::describe(plain);
        EXPECT_EQ(testing::replace_all(result.out, dir.string(), plain_dir.string()), plain.out);
        EXPECT_EQ(entry_names(dir), entry_names(plain_dir));
    }
}

// A FIFO where the installer reads a file (the profiles file, the server.jar whose digest `run`
// checks, the launch jar whose manifest it reads) never holds a run: what is not a regular file
// is refused at once, and the run ends as with any other file it cannot read.
TEST(FifoInPlaceOfAFileTest, EachRunEndsAtOnceWithItsOutcome) {
    if (testing::windows_installer_under_wine() != nullptr) {
        GTEST_SKIP() << "Windows has no FIFO in a directory";
    }
    struct Case {
        std::string name;
        bool server;      // the FIFO replaces a file of a server installation, and `run` starts
        std::string fifo; // below the directory
        int exit_code;
        std::string out; // the output, or how it begins
    };
    const std::string server_jar_message =
        std::string(k_error_prefix) +
        "srv/server.jar is not the one installed with fabric-server-launch.jar: move it away to "
        "install again, or install with --download-minecraft false (without run) to start the "
        "server with it\n";
    const std::vector<Case> cases{
        {"the profiles file", false, k_profiles, 1,
         std::string(k_error_prefix) + "Failed to read launcher_profiles.json\n"},
        {"the Microsoft Store profiles file", false, "launcher_profiles_microsoft_store.json", 1,
         std::string(k_error_prefix) + "Failed to read launcher_profiles.json\n"},
        {"server.jar", true, "server.jar", 1, server_jar_message},
        // Not installed, so installed anew over it.
        {"the launch jar", true, "fabric-server-launch.jar", 0, k_install_report},
    };
    FixtureServer server;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir temp;
        const fs::path dir = temp / (c.server ? "srv" : "mc");
        std::vector<std::string> args{c.server ? "server" : "client", "-m", "1.20.1", "-d",
                                      c.server ? "srv" : "mc"};
        if (c.server) {
            const ProcessResult installed = testing::run_installer(server, args, temp.path());
            ASSERT_EQ(installed.exit_code, 0) << testing::describe(installed);
            args.insert(args.end(), {"run", "--java", VELMORA_JAVA_EXECUTABLE});
        } else {
            write_file(dir / k_profiles, k_empty_profiles);
        }
        fs::remove(dir / c.fifo);
        ASSERT_EQ(::mkfifo((dir / c.fifo).c_str(), 0644), 0);
        const auto before = testing::tree_contents(dir);

        ProcessSpec spec = testing::installer_spec(server, args, temp.path());
        // Far beyond the run on a busy machine; a run that waits for a writer is killed here.
        spec.timeout = std::chrono::minutes(1);
        const ProcessResult result = testing::run_process(spec);
        EXPECT_FALSE(result.timed_out) << "the run waited at the FIFO";
        EXPECT_EQ(result.exit_code, c.exit_code) << testing::describe(result);
        EXPECT_TRUE(result.out.starts_with(c.out)) << result.out;
        if (c.exit_code != 0) {
            EXPECT_EQ(testing::tree_contents(dir), before);
        } else {
            EXPECT_TRUE(
                testing::contains(result.out, "velmora-fixture: minecraft-server version=1.20.1 "))
                << result.out;
            EXPECT_TRUE(fs::is_regular_file(dir / c.fifo));
        }
    }
}

// A user id that no process of the machine runs as: the process limit counts every process and
// thread of the user, so another program's would change what the installer may start.
unsigned user_without_processes() {
    std::set<unsigned> taken;
    for (const auto& entry : fs::directory_iterator("/proc")) {
        std::ifstream status(entry.path() / "status");
        for (std::string line; std::getline(status, line);) {
            if (line.starts_with("Uid:")) {
                taken.insert(static_cast<unsigned>(std::stoul(line.substr(4))));
            }
        }
    }
    unsigned user = 47000;
    while (taken.contains(user)) {
        ++user;
    }
    return user;
}

// At the process limit a thread the installer starts is refused: one of the start-up ends the run
// with the runtime's message and status 101, a later one with a failure message and status 1,
// never with an abort. The process counts as one; with one worker, the start-up needs three.
TEST(ProcessLimitTest, AThreadThatCannotStartFailsTheRunAndNeverAbortsIt) {
    if (testing::windows_installer_under_wine() != nullptr) {
        GTEST_SKIP() << "the limit on a user's processes is Linux's";
    }
    if (!running_as_root()) {
        GTEST_SKIP() << "root, which has no process limit, runs the installer as another user";
    }
    const std::string refused = "Resource temporarily unavailable";
    const std::string runtime_failure = "Failed building the Runtime: " + refused + "\n";
    FixtureServer server;
    const unsigned user = user_without_processes();
    const auto spec_for = [&](unsigned limit, std::vector<std::string> args) {
        ProcessSpec spec = testing::installer_spec(
            server, std::move(args), "/",
            {{"VELMORA_WORKER_THREADS", "1"}, {"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=1"}});
        spec.user_and_group_id = user;
        spec.process_limit = limit;
        return spec;
    };
    struct Case {
        unsigned limit;
        std::vector<std::string> args;
        int exit_code;
        std::string out;
        std::string err;
    };
    const std::vector<Case> cases{
        // The signal thread, then the worker.
        {1, {"--version"}, 101, "", runtime_failure},
        {2, {"--version"}, 101, "", runtime_failure},
        {3, {"--version"}, 0, "Velmora Installer " VELMORA_VERSION "\n", ""},
        // The HTTP client's thread.
        {3,
         {"intermediary-generations"},
         1,
         std::string(k_error_prefix) + "Error { kind: Request, url: \"" + server.base_url() +
             "/v3/versions/intermediary_generations\", source: \"could not start the HTTP "
             "client's thread: " +
             refused + " (os error 11)\" }\n",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args) + " at " + std::to_string(c.limit));
        LiveProcess installer(spec_for(c.limit, c.args));
        const ProcessResult result = installer.wait(k_run_limit);
        EXPECT_EQ(result.exit_code, c.exit_code) << testing::describe(result);
        EXPECT_EQ(result.out, c.out);
        EXPECT_EQ(result.err, c.err);
    }

    // On a terminal, the progress bar's thread comes before the installation's first request.
    testing::TerminalProcess installer(
        spec_for(3, {"client", "-m", "1.20.1", "-d", "/nonexistent"}), 200);
    EXPECT_EQ(installer.finish(k_run_limit), 1) << installer.screen();
    EXPECT_TRUE(testing::contains(installer.screen(),
                                  std::string(k_error_prefix) +
                                      "Could not start the progress bar's thread: " + refused +
                                      " (os error 11)"))
        << installer.screen();
}

} // namespace
} // namespace velmora

// The `prism` subcommand of the real binary publishes an instance whole or not at all: a full
// disk fails the run and leaves the output directory as it was, a rerun then works, and two
// generations into one output directory run one after the other.

#include "e2e/installer_run.hpp"
#include "platform/zip_archive.hpp"
#include "support/fixture_server.hpp"
#include "support/held_lock.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <future>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::directory_listing;
using testing::FixtureServer;
using testing::k_error_prefix;
using testing::ProcessResult;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

constexpr const char* k_no_space = "No space left on device (os error 28)";
constexpr const char* k_instance = "Velmora Gen2 Fabric 1.20.1";
// What the install task prints before the generation starts.
constexpr const char* k_resolved = "Using Intermediary Generation: 2\n";

// A tmpfs of `bytes` mounted over `dir` for one test, unmounted at the end.
class SmallDisk {
  public:
    SmallDisk(const fs::path& dir, std::uintmax_t bytes) : m_dir(dir) {
        fs::create_directories(dir);
        if (::mount("tmpfs", dir.c_str(), "tmpfs", 0, size_option(bytes).c_str()) == 0) {
            m_mounted = true;
        } else {
            m_error = std::strerror(errno);
        }
    }
    ~SmallDisk() {
        if (m_mounted) {
            ::umount2(m_dir.c_str(), MNT_DETACH);
        }
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;

    bool mounted() const { return m_mounted; }
    const std::string& error() const { return m_error; }

    // Gives the disk `bytes` in all, keeping what is on it.
    bool resize(std::uintmax_t bytes) const {
        return ::mount("tmpfs", m_dir.c_str(), "tmpfs", MS_REMOUNT, size_option(bytes).c_str()) ==
               0;
    }

  private:
    static std::string size_option(std::uintmax_t bytes) { return "size=" + std::to_string(bytes); }

    fs::path m_dir;
    bool m_mounted = false;
    std::string m_error;
};

// The instance icon is the largest file of an instance: a disk a quarter of its size is full
// long before an instance is written, and one many times its size holds a whole instance.
std::uintmax_t icon_size() {
    return fs::file_size(fs::path(VELMORA_SOURCE_DIR) / "resources/icon/velmora.png");
}

class PrismOutputsTest : public ::testing::Test {
  protected:
    // Runs `prism` for 1.20.1, generation 2, Fabric, into `out`, as an archive or a directory,
    // asking for the path on the clipboard; the clipboard program only keeps what it is given.
    ProcessResult generate(const fs::path& out, bool zip) const {
        testing::ProcessSpec spec = testing::installer_spec(
            m_server,
            {"prism", "-m", "1.20.1", "--gen", "2", "--loader-type", "fabric", "-d", out.string(),
             "-z", zip ? "true" : "false", "-c", "true"},
            {}, {{"DISPLAY", ":0"}, {"PATH", m_bin.string() + ":/usr/bin:/bin"}});
        spec.unset_env.emplace_back("WAYLAND_DISPLAY");
        return testing::run_process(spec);
    }

    void SetUp() override {
        write_file(m_bin / "xclip", "#!/bin/sh\ncat > '" + m_copied.string() + "'\n");
        fs::permissions(m_bin / "xclip", fs::perms::owner_all);
    }

    // Whether the instance at `path` is complete: it holds mmc-pack.json, which is written last.
    static bool complete_instance(const fs::path& path, bool zip) {
        if (!zip) {
            return fs::is_regular_file(path / "mmc-pack.json") &&
                   fs::is_regular_file(path / "instance.cfg");
        }
        auto archive = platform::ZipArchive::open_file(path);
        return archive && archive->find("mmc-pack.json") && archive->find("instance.cfg");
    }

    FixtureServer m_server;
    TempDir m_tmp;
    fs::path m_bin = m_tmp / "bin";
    fs::path m_copied = m_tmp / "copied.txt";
};

TEST_F(PrismOutputsTest, AFullDiskFailsTheRunPublishesNothingAndARerunWorks) {
    const struct {
        std::string label;
        bool zip;
        bool older_archive;
    } cases[] = {
        {"archive", true, false},
        {"archive over an older one", true, true},
        {"directory", false, false},
    };
    for (const auto& c : cases) {
        const fs::path disk = m_tmp / ("disk-" + std::to_string(&c - cases));
        const SmallDisk small(disk, icon_size() / 4);
        if (!small.mounted()) {
            GTEST_SKIP() << "cannot mount a tmpfs here: " << small.error();
        }
        const fs::path out = disk / "small";
        const fs::path target = out / (std::string(k_instance) + (c.zip ? ".zip" : ""));
        if (c.older_archive) {
            write_file(target, "an older archive");
        }
        fs::remove(m_copied);

        const ProcessResult failed = generate(out, c.zip);
        EXPECT_EQ(failed.exit_code, 1) << c.label << ": " << testing::describe(failed);
        EXPECT_EQ(failed.out, std::string(k_resolved) + k_error_prefix + k_no_space + "\n")
            << c.label;
        EXPECT_EQ(failed.err, "") << c.label;
        EXPECT_EQ(directory_listing(out), c.older_archive
                                              ? std::vector<std::string>{target.filename().string()}
                                              : std::vector<std::string>{})
            << c.label;
        if (c.older_archive) {
            EXPECT_EQ(read_file(target), "an older archive") << c.label;
        }
        EXPECT_FALSE(fs::exists(m_copied)) << c.label << ": the path of nothing was copied";

        // With room on the disk, the same generation goes through.
        ASSERT_TRUE(small.resize(icon_size() * 8)) << c.label;
        const ProcessResult rerun = generate(out, c.zip);
        ASSERT_EQ(rerun.exit_code, 0) << c.label << ": " << testing::describe(rerun);
        EXPECT_EQ(directory_listing(out), std::vector<std::string>{target.filename().string()})
            << c.label;
        EXPECT_TRUE(complete_instance(target, c.zip)) << c.label;
        EXPECT_EQ(read_file(m_copied), target.string()) << c.label;
    }
}

TEST_F(PrismOutputsTest, AFinishedDirectoryInstanceStillBlocksASecondGeneration) {
    const fs::path out = m_tmp / "out";
    const fs::path target = out / k_instance;
    const ProcessResult first = generate(out, false);
    ASSERT_EQ(first.exit_code, 0) << testing::describe(first);
    ASSERT_TRUE(complete_instance(target, false));
    write_file(target / "mine.txt", "keep");
    const auto before = directory_listing(target);

    const ProcessResult second = generate(out, false);
    EXPECT_EQ(second.exit_code, 1) << testing::describe(second);
    EXPECT_EQ(second.out, std::string(k_resolved) + k_error_prefix + "Instance already exists\n");
    EXPECT_EQ(directory_listing(out), std::vector<std::string>{k_instance});
    EXPECT_EQ(directory_listing(target), before);
    EXPECT_EQ(read_file(target / "mine.txt"), "keep");
}

TEST_F(PrismOutputsTest, ASecondGenerationWaitsForTheOneThatHoldsTheOutputDirectory) {
    const fs::path out = m_tmp / "out";
    fs::create_directories(out);
    // Declared before the lock, so on an early return the lock goes first and the run can end.
    std::future<ProcessResult> waiting;
    testing::HeldDirectoryLock held(out);
    ASSERT_TRUE(held.locked()) << std::strerror(errno);

    waiting = std::async(std::launch::async, [&] { return generate(out, true); });
    bool blocked = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!blocked && std::chrono::steady_clock::now() < deadline) {
        if (waiting.wait_for(std::chrono::milliseconds(5)) == std::future_status::ready) {
            break; // it did not wait
        }
        blocked = testing::someone_waits_for_lock(out);
    }
    ASSERT_TRUE(blocked) << "no generation waited for the lock on " << out;
    // While it waits it has written nothing, and the generation has not asked for the game's
    // launch JSON, its first request after the versions were resolved.
    EXPECT_EQ(directory_listing(out), std::vector<std::string>{});
    for (const auto& request : m_server.requests()) {
        EXPECT_EQ(request.path.find("/mc-versions/launch/"), std::string::npos) << request.path;
    }

    held.release();
    const ProcessResult result = waiting.get();
    ASSERT_EQ(result.exit_code, 0) << testing::describe(result);
    const fs::path target = out / (std::string(k_instance) + ".zip");
    EXPECT_EQ(directory_listing(out), std::vector<std::string>{target.filename().string()});
    EXPECT_TRUE(complete_instance(target, true));
}

} // namespace
} // namespace velmora

/*
 * Tests DirectoryLock. acquire waits while another holder has the directory, calls the given
 * callback when it has to wait, and returns an error text when it fails. Contender runs acquire on
 * its own thread, so the test can see it blocked, release the first lock and then join. Other
 * spellings of the same path contend for one lock, while different directories do not. A moved
 * lock stays held until its last owner is destroyed, even on another thread.
 */
#include "platform/directory_lock.hpp"
#include "platform/utf8.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;
using testing::directory_listing;
using testing::TempDir;

// Takes the lock on `path` on a thread of its own: `told` once it has to wait, `locked` once
// it holds the lock (which it keeps until the end of the thread).
struct Contender {
    std::atomic<bool> told{false};
    std::atomic<bool> locked{false};
    std::thread thread;

    explicit Contender(const fs::path& path) {
        thread = std::thread([this, path] {
            auto lock = DirectoryLock::acquire(path, [this] { told = true; });
            // Set only after acquire returns; it stays false if acquire failed.
            locked = static_cast<bool>(lock);
        });
    }
    void wait_until_told() const {
        // Also stops on locked, so a contender that got the lock at once does not spin forever;
        // the checks that follow then fail on told.
        while (!told.load() && !locked.load()) {
            std::this_thread::yield();
        }
    }
};

// The same directory under other names: any path to it meets the same lock.
class DirectoryLockPathTest : public ::testing::TestWithParam<std::string> {};

TEST_P(DirectoryLockPathTest, ASecondHolderWaitsUntilTheFirstLetsGo) {
    TempDir dir;
    const fs::path locked_dir = dir / fs::path(u8"caf\u00e9");
    fs::create_directories(locked_dir / "sub");
    std::optional<DirectoryLock> first;
    {
        auto acquired = DirectoryLock::acquire(locked_dir, [] { FAIL() << "nobody held it"; });
        ASSERT_TRUE(acquired) << acquired.error();
        // Moved out of the result so the lock outlives this block and is let go only by the reset
        // below.
        first = std::move(*acquired);
    }
    EXPECT_EQ(directory_listing(locked_dir), std::vector<std::string>{"sub"})
        << "the lock leaves no file behind";

    // The parameter is appended to the path: both "." and "sub/.." name locked_dir itself.
    Contender second(locked_dir / fs::path(GetParam()));
    second.wait_until_told();
    EXPECT_TRUE(second.told.load());
    EXPECT_FALSE(second.locked.load()) << "taken while the first still held it";
    // Releasing the first lets the contender's acquire return, which ends its thread and makes the
    // join below finish.
    first.reset();
    second.thread.join();
    EXPECT_TRUE(second.locked.load());
}

INSTANTIATE_TEST_SUITE_P(Paths, DirectoryLockPathTest, ::testing::Values(".", "sub/.."));

TEST(DirectoryLockTest, OtherDirectoriesDoNotContend) {
    TempDir dir;
    fs::create_directories(dir / "a");
    fs::create_directories(dir / "b");
    auto a = DirectoryLock::acquire(dir / "a", [] { FAIL() << "nobody held it"; });
    ASSERT_TRUE(a) << a.error();
    auto b = DirectoryLock::acquire(dir / "b", [] { FAIL() << "a lock of another directory"; });
    ASSERT_TRUE(b) << b.error();
}

TEST(DirectoryLockTest, AMovedLockIsHeldUntilDroppedOnAnotherThread) {
    TempDir dir;
    auto first = DirectoryLock::acquire(dir.path(), {});
    ASSERT_TRUE(first) << first.error();
    DirectoryLock moved = std::move(*first);
    first = fail("moved away"); // dropping the emptied object lets nothing go

    Contender second(dir.path());
    second.wait_until_told();
    EXPECT_FALSE(second.locked.load());
    // The lambda takes the lock and moves it into a local that dies as the thread ends, so the
    // release happens on a thread that never acquired it.
    std::thread([owned = std::move(moved)]() mutable { auto gone = std::move(owned); }).join();
    second.thread.join();
    EXPECT_TRUE(second.locked.load());
}

TEST(DirectoryLockTest, FailuresNameTheDirectory) {
    TempDir dir;
    const auto missing = dir / "missing";
    const auto result = DirectoryLock::acquire(missing, {});
    ASSERT_FALSE(result);
    // The expected error is this fixed prefix with the path, followed by the system message
    // carrying an os error code.
    const std::string start = "Could not lock the directory " + path_text(missing) + ": ";
    EXPECT_TRUE(result.error().starts_with(start)) << result.error();
    EXPECT_NE(result.error().find("(os error ", start.size()), std::string::npos) << result.error();
}

} // namespace
} // namespace velmora::platform

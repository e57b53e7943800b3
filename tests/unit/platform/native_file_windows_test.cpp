#include "platform/native_file.hpp"
#include "platform/os_error.hpp"
#include "platform/windows_text.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Opens `path` as an antivirus program or the indexer might: shared for nothing.
windows::UniqueHandle hold_unshared(const fs::path& path) {
    return windows::UniqueHandle(::CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr,
                                               OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

struct HeldCase {
    const char* name;
    // Runs the operation on the held file `held` in `dir`; true when it succeeded.
    std::function<bool(const fs::path& dir, const fs::path& held)> operation;
    // Whether the operation is done when it succeeds: the held file gone or replaced.
    std::function<bool(const fs::path& held)> done;
};

const HeldCase k_held_cases[] = {
    {"replaced by a rename",
     [](const fs::path& dir, const fs::path& held) {
         write_file(dir / "new", "new");
         return static_cast<bool>(native::rename_replacing(dir / "new", held));
     },
     [](const fs::path& held) { return read_file(held) == "new"; }},
    {"removed",
     [](const fs::path&, const fs::path& held) {
         return !native::remove_entry(held, native::EntryKind::Other);
     },
     [](const fs::path& held) { return !fs::exists(held); }},
    {"replaced, kept aside meanwhile",
     [](const fs::path& dir, const fs::path& held) {
         write_file(dir / "new", "new");
         return static_cast<bool>(
             native::rename_keeping_existing(dir / "new", held, dir / "parked"));
     },
     [](const fs::path& held) {
         return read_file(held) == "new" && testing::entry_count(held.parent_path()) == 1;
     }},
    {"put back where nothing is",
     [](const fs::path& dir, const fs::path& held) {
         return !native::rename_without_replacing(held, dir / "put back");
     },
     [](const fs::path& held) {
         return !fs::exists(held) && read_file(held.parent_path() / "put back") == "old";
     }},
};

// A file that another program holds for a moment is renamed over or removed once it lets go.
TEST(TransientSharingTest, AFileHeldForAMomentIsReplacedOrRemoved) {
    for (const auto& c : k_held_cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path held = dir / "library.jar";
        write_file(held, "old");
        windows::UniqueHandle handle = hold_unshared(held);
        ASSERT_TRUE(handle);
        std::thread release([&handle] {
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
            handle.reset();
        });
        const bool succeeded = c.operation(dir.path(), held);
        release.join();
        EXPECT_TRUE(succeeded);
        EXPECT_TRUE(c.done(held));
    }
}

// Held for good: the operation fails as it would at once, but only after trying for a while.
TEST(TransientSharingTest, AFileHeldForGoodFailsAfterTheBound) {
    for (const auto& c : k_held_cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const fs::path held = dir / "library.jar";
        write_file(held, "old");
        windows::UniqueHandle handle = hold_unshared(held);
        ASSERT_TRUE(handle);
        const auto started = std::chrono::steady_clock::now();
        EXPECT_FALSE(c.operation(dir.path(), held));
        EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1500));
        handle.reset();
        EXPECT_EQ(read_file(held), "old");
    }
}

// A directory in a file's place refuses the rename for good: it fails at once, where a retry
// would hold every other download's commit for two seconds.
TEST(TransientSharingTest, ADirectoryInAFilesPlaceFailsAtOnce) {
    TempDir dir;
    fs::create_directory(dir / "library.jar");
    write_file(dir / "new", "new");
    // Retried, these would take over 40 seconds.
    constexpr int k_renames = 20;
    const auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < k_renames; ++i) {
        const auto renamed = native::rename_replacing(dir / "new", dir / "library.jar");
        ASSERT_FALSE(renamed);
        EXPECT_EQ(renamed.error(), windows_error_message(ERROR_ACCESS_DENIED));
    }
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_TRUE(fs::is_directory(dir / "library.jar"));
    EXPECT_EQ(read_file(dir / "new"), "new");
}

} // namespace
} // namespace velmora::platform

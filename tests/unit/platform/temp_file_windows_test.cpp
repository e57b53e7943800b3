#include "platform/environment.hpp"
#include "platform/interrupt_ending.hpp"
#include "platform/log.hpp"
#include "platform/os_error.hpp"
#include "platform/temp_file.hpp"
#include "platform/utf8.hpp"
#include "platform/windows_text.hpp"

#include "support/child_test_windows.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <spdlog/sinks/ostream_sink.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>

namespace velmora::platform {
namespace {

using testing::read_file;
using testing::TempDir;

// The program's warnings while the object lives.
class CapturedWarnings {
  public:
    CapturedWarnings() : m_sink(std::make_shared<spdlog::sinks::ostream_sink_mt>(m_text)) {
        program_log().sinks().push_back(m_sink);
        m_level = program_log().level();
        program_log().set_level(spdlog::level::warn);
    }
    ~CapturedWarnings() {
        auto& sinks = program_log().sinks();
        sinks.erase(std::remove(sinks.begin(), sinks.end(), m_sink), sinks.end());
        program_log().set_level(m_level);
    }
    CapturedWarnings(const CapturedWarnings&) = delete;
    CapturedWarnings& operator=(const CapturedWarnings&) = delete;

    std::string text() const { return m_text.str(); }

  private:
    std::ostringstream m_text;
    std::shared_ptr<spdlog::sinks::ostream_sink_mt> m_sink;
    spdlog::level::level_enum m_level = spdlog::level::off;
};

// A parked file that another program holds cannot go back: the warning gives the system's own
// reason, not the nearest errno's.
TEST(TempFileWindowsTest, APutBackThatAHolderRefusesSaysWhy) {
    TempDir dir;
    const auto parked = dir / ".profiles.json.00000000000a.kept";
    testing::write_file(parked, "old");
    const windows::UniqueHandle held(::CreateFileW(parked.c_str(), GENERIC_READ, FILE_SHARE_READ,
                                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                                   nullptr));
    ASSERT_TRUE(held);
    const CapturedWarnings warnings;
    restore_parked_file(dir / "profiles.json");
    EXPECT_NE(warnings.text().find(windows_error_message(ERROR_SHARING_VIOLATION)),
              std::string::npos)
        << warnings.text();
    EXPECT_EQ(read_file(parked), "old");
}

TEST(TempFileWindowsTest, FailuresCarryTheSystemText) {
    TempDir dir;
    const auto missing = TempFile::create_beside(dir / "missing" / "file");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error(), "No such file or directory (os error 2)");

    // A directory in the target's place: the rename is refused and the temporary file goes.
    std::filesystem::create_directory(dir / "taken");
    auto file = TempFile::create_beside(dir / "taken");
    ASSERT_TRUE(file);
    ASSERT_TRUE(file->write("x"));
    const auto committed = file->commit();
    ASSERT_FALSE(committed);
    EXPECT_TRUE(committed.error().ends_with(" (os error 5)")) << committed.error();
    EXPECT_EQ(testing::entry_count(dir.path()), 1U);
    EXPECT_TRUE(std::filesystem::is_directory(dir / "taken"));
}

TEST(TempFileWindowsTest, AFailedReplaceLeavesTheEarlierFileAndNoTemporaryFile) {
    TempDir dir;
    std::filesystem::create_directory(dir / "taken");
    for (const auto keep : {KeepExisting::Nothing, KeepExisting::LinkAndMode}) {
        const auto result = replace_file(dir / "taken", "new", keep);
        ASSERT_FALSE(result);
        EXPECT_TRUE(result.error().ends_with(" (os error 5)")) << result.error();
        EXPECT_EQ(testing::entry_count(dir.path()), 1U);
    }
}

bool read_only(const std::filesystem::path& path) {
    return (std::filesystem::status(path).permissions() & std::filesystem::perms::owner_write) ==
           std::filesystem::perms::none;
}

// A read-only file is replaced as on POSIX, where only the directory's permissions count;
// but the user's own file (the profiles file) fails as a write in place would, and stays as it
// was.
TEST(TempFileWindowsTest, AReadOnlyFileIsReplacedUnlessItIsTheUsersOwnFile) {
    TempDir dir;
    const auto target = dir / "file.json";
    for (const auto keep : {KeepExisting::Nothing, KeepExisting::LinkAndMode}) {
        ASSERT_TRUE(replace_file(target, "old", KeepExisting::Nothing));
        std::filesystem::permissions(target, std::filesystem::perms::owner_read |
                                                 std::filesystem::perms::group_read |
                                                 std::filesystem::perms::others_read);
        ASSERT_TRUE(read_only(target));
        const auto replaced = replace_file(target, "new", keep);
        if (keep == KeepExisting::LinkAndMode) {
            ASSERT_FALSE(replaced);
            EXPECT_EQ(replaced.error(), "Permission denied (os error 13)");
            EXPECT_EQ(read_file(target), "old");
            EXPECT_TRUE(read_only(target));
        } else {
            ASSERT_TRUE(replaced) << replaced.error();
            EXPECT_EQ(read_file(target), "new");
            EXPECT_FALSE(read_only(target));
        }
        EXPECT_EQ(testing::entry_count(dir.path()), 1U);
        std::filesystem::permissions(target, std::filesystem::perms::owner_write,
                                     std::filesystem::perm_options::add);
    }
}

// The profiles file is replaced through the call that keeps what it has beyond its content
// (which Wine does not keep); the replaced file waits under a temporary name meanwhile, which
// goes too.
TEST(TempFileWindowsTest, AFileKeptIsReplacedWholeWithNothingLeftBeside) {
    TempDir dir;
    const auto target = dir / "launcher_profiles.json";
    testing::write_file(target, "old");
    const auto replaced = replace_file(target, "new", KeepExisting::LinkAndMode);
    ASSERT_TRUE(replaced) << replaced.error();
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(testing::entry_count(dir.path()), 1U);
}

// Where the child run of this program makes its temporary file.
constexpr const char* k_child_target = "VELMORA_INTERRUPTED_TARGET";
constexpr UINT k_interrupted_status = 130;

// Run only in a child started by the test below: a download's temporary file, still open, when
// Ctrl-C's clean-up runs and the process ends as the console handler ends it.
TEST(TempFileWindowsTest, DISABLED_ChildIsInterruptedWhileWriting) {
    const auto target = environment_variable(k_child_target);
    ASSERT_TRUE(target.has_value());
    auto file = TempFile::create_beside(utf8_path(*target));
    ASSERT_TRUE(file) << file.error();
    ASSERT_TRUE(file->write("the first part of a download"));
    ASSERT_EQ(testing::entry_count(utf8_path(*target).parent_path()), 1U);
    detail::clean_up_before_exit();
    ::TerminateProcess(::GetCurrentProcess(), k_interrupted_status);
}

TEST(TempFileWindowsTest, TheInterruptCleanUpRemovesATemporaryFileStillOpen) {
    TempDir dir;
    ASSERT_TRUE(set_environment_variable(k_child_target, path_text(dir / "server.jar")));
    const auto code = testing::run_disabled_test_in_child(
        L"TempFileWindowsTest.DISABLED_ChildIsInterruptedWhileWriting");
    set_environment_variable(k_child_target, std::nullopt);
    ASSERT_EQ(code, k_interrupted_status) << "the child did not reach its clean-up";
    EXPECT_EQ(testing::entry_count(dir.path()), 0U);
}

} // namespace
} // namespace velmora::platform

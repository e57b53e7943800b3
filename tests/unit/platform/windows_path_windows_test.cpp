#include "platform/file_operations.hpp"
#include "platform/temp_file.hpp"
#include "platform/windows_path.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>

namespace velmora::platform {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;

// 300 characters of path parts, each 9 characters and a separator.
std::wstring long_parts(wchar_t separator) {
    std::wstring parts;
    for (int i = 0; i < 30; ++i) {
        parts += L"directory";
        parts += separator;
    }
    return parts;
}

// What the system's own path handling makes of `path` (GetFullPathNameW); empty when it fails.
std::wstring full_path_name(const std::wstring& path) {
    std::wstring full(1024, L'\0');
    const DWORD got =
        ::GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (got == 0 || got >= full.size()) {
        return {};
    }
    full.resize(got);
    return full;
}

// The extended-length form of the absolute path `full`.
std::wstring prefixed(const std::wstring& full) {
    return full.starts_with(L"\\\\") ? L"\\\\?\\UNC\\" + full.substr(2) : L"\\\\?\\" + full;
}

struct ExtendedCase {
    const char* name;
    std::wstring path;
    std::wstring expected;
};

TEST(ExtendedLengthTest, OnlyLongAbsolutePathsTakeThePrefix) {
    const std::wstring parts = long_parts(L'\\');
    const std::wstring short_path = L"C:\\Users\\me\\AppData\\Roaming\\.minecraft\\versions";
    const ExtendedCase cases[] = {
        {"short drive path", short_path, short_path},
        {"at the limit", L"C:\\" + std::wstring(244, L'a'), L"C:\\" + std::wstring(244, L'a')},
        {"just over the limit", L"C:\\" + std::wstring(245, L'a'),
         L"\\\\?\\C:\\" + std::wstring(245, L'a')},
        {"long drive path", L"C:\\" + parts + L"x.jar", L"\\\\?\\C:\\" + parts + L"x.jar"},
        {"forward slashes, dots and repeats", L"D:/" + long_parts(L'/') + L"./a//b/../x.jar",
         L"\\\\?\\D:\\" + parts + L"a\\x.jar"},
        {"dot-dot never above the drive", L"C:\\..\\..\\" + parts + L"x",
         L"\\\\?\\C:\\" + parts + L"x"},
        {"UNC path", L"\\\\server\\share\\" + parts + L"x.jar",
         L"\\\\?\\UNC\\server\\share\\" + parts + L"x.jar"},
        {"UNC with forward slashes", L"//server/share/" + long_parts(L'/') + L"x",
         L"\\\\?\\UNC\\server\\share\\" + parts + L"x"},
        {"UNC without a share", L"\\\\server" + std::wstring(260, L'a'),
         L"\\\\server" + std::wstring(260, L'a')},
        {"already extended", L"\\\\?\\C:\\" + parts + L"./x", L"\\\\?\\C:\\" + parts + L"./x"},
        {"device path", L"\\\\.\\" + parts + L"x", L"\\\\.\\" + parts + L"x"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(windows::extended_length(fs::path(c.path)), c.expected) << c.name;
    }
}

// The system joins a relative path to the current directory (or its drive's), and the limit
// holds for the whole: the prefix goes on the whole, as the system forms it.
TEST(ExtendedLengthTest, ARelativePathTakesThePrefixOnItsAbsoluteForm) {
    const std::wstring parts = long_parts(L'\\');
    const std::wstring cases[] = {
        parts.substr(0, 240) + L"abc.jar", // short itself, long once joined to any directory
        parts + L"x.jar",
        L"C:" + parts + L"x",
        L"\\" + parts + L"x",
        L".\\" + parts + L"..\\x. ",
        L"versions",
    };
    ASSERT_EQ(cases[0].size(), 247U);
    for (const auto& path : cases) {
        const std::wstring full = full_path_name(path);
        ASSERT_FALSE(full.empty());
        const std::wstring expected = full.size() < 248 ? path : prefixed(full);
        EXPECT_EQ(windows::extended_length(fs::path(path)), expected) << fs::path(path).string();
    }
}

// The prefix turns off the system's own path handling, which drops trailing dots and spaces: the
// long form must name what the plain form names.
TEST(ExtendedLengthTest, TrailingDotsAndSpacesGoAsTheSystemDropsThem) {
    const std::wstring parts = long_parts(L'\\');
    const std::wstring cases[] = {
        L"D:\\" + parts + L"My server ",
        L"D:\\" + parts + L"My server . . ",
        L"D:\\" + parts + L"name...",
        L"D:\\" + parts + L"a.\\b.\\c.jar.",
        L"D:\\" + parts + L"a \\b \\c",
        L"D:\\" + parts + L"a. \\b",
        L"D:\\" + parts + L"a.\\..\\b  ",
        L"D:\\" + parts + L"a.b\\.x.\\y",
        L"\\\\server\\share\\" + parts + L"dir.\\x. ",
    };
    for (const auto& path : cases) {
        const std::wstring full = full_path_name(path);
        ASSERT_FALSE(full.empty());
        EXPECT_EQ(windows::extended_length(fs::path(path)), prefixed(full))
            << fs::path(path).string();
    }
}

TEST(ExtendedLengthTest, ThePrefixComesOffPathsTheSystemGivesBack) {
    EXPECT_EQ(windows::without_extended_prefix(L"\\\\?\\C:\\Users\\me").native(), L"C:\\Users\\me");
    EXPECT_EQ(windows::without_extended_prefix(L"\\\\?\\UNC\\server\\share\\x").native(),
              L"\\\\server\\share\\x");
    EXPECT_EQ(windows::without_extended_prefix(L"\\\\?\\Volume{1234}\\x").native(),
              L"\\\\?\\Volume{1234}\\x");
    EXPECT_EQ(windows::without_extended_prefix(L"C:\\x").native(), L"C:\\x");
}

struct FullPathCase {
    std::wstring path;
    // What it resolves to; "{cwd}" stands for the current directory, "{drive}" for its drive.
    std::wstring full;
};

// Each form as the system itself resolves it: a UNC name and an extended-length one are absolute
// and never read against the current drive; "." and ".." go, never above the drive or share;
// an extended-length name is taken exactly as given.
TEST(FullPathTest, EachFormResolvesAsTheSystemResolvesIt) {
    const std::wstring cwd = fs::current_path().native();
    const std::wstring drive = cwd.substr(0, 2);
    const FullPathCase cases[] = {
        {L"C:\\a\\.\\b\\..\\c", L"C:\\a\\c"},
        {L"C:/a/b", L"C:\\a\\b"},
        {L"\\\\server\\share\\x\\..\\y", L"\\\\server\\share\\y"},
        {L"//server/share/x", L"\\\\server\\share\\x"},
        {L"\\\\server\\share\\..\\..\\x", L"\\\\server\\share\\x"},
        {L"\\\\?\\Z:\\x\\..\\y", L"\\\\?\\Z:\\x\\..\\y"},
        {L"\\\\?\\UNC\\server\\share\\x", L"\\\\?\\UNC\\server\\share\\x"},
        {L"rel\\x", L"{cwd}\\rel\\x"},
        {L"\\top", L"{drive}\\top"},
    };
    for (const auto& c : cases) {
        std::wstring expected = c.full;
        if (expected.starts_with(L"{cwd}")) {
            expected.replace(0, 5, cwd.ends_with(L'\\') ? cwd.substr(0, cwd.size() - 1) : cwd);
        } else if (expected.starts_with(L"{drive}")) {
            expected.replace(0, 7, drive);
        }
        fs::path full;
        const std::error_code error = windows::full_path(fs::path(c.path), full);
        ASSERT_FALSE(error) << fs::path(c.path).string() << ": " << error.message();
        EXPECT_EQ(full.native(), expected) << fs::path(c.path).string();
    }
    fs::path full;
    EXPECT_EQ(windows::full_path(fs::path(), full),
              std::make_error_code(std::errc::invalid_argument));
}

// Nothing above a root is made or walked to: "\\\\server" is no directory.
TEST(FullPathTest, RootsAreTheDriveTheShareAndTheirExtendedForms) {
    for (const wchar_t* root :
         {L"C:\\", L"C:", L"\\", L"", L"\\\\server\\share", L"\\\\server\\share\\", L"\\\\server",
          L"//server/share/", L"\\\\?\\C:\\", L"\\\\?\\C:", L"\\\\?\\UNC\\server\\share",
          L"\\\\?\\UNC\\server\\share\\", L"\\\\?\\UNC\\server", L"\\\\?\\Volume{1234}\\",
          L"\\\\.\\C:\\"}) {
        EXPECT_TRUE(windows::is_root(fs::path(root))) << fs::path(root).string();
    }
    for (const wchar_t* path :
         {L"C:\\a", L"C:a", L"\\a", L"a", L".", L"\\\\server\\share\\a", L"//server/share/a",
          L"\\\\?\\C:\\a", L"\\\\?\\UNC\\server\\share\\a", L"\\\\?\\Volume{1234}\\a"}) {
        EXPECT_FALSE(windows::is_root(fs::path(path))) << fs::path(path).string();
    }
}

// The whole round of an installation's file calls on a path far over the old limit. Wine does not
// enforce the limit, so this shows the calls take the long form, not that they need it.
TEST(ExtendedLengthTest, FileCallsWorkOnPathsOverTheOldLimit) {
    TempDir dir;
    const fs::path deep = fs::path(dir.path()) / long_parts(L'\\') / L"net" / L"lib";
    ASSERT_GT(deep.native().size(), 300U);
    ASSERT_TRUE(platform::create_directories(deep));
    ASSERT_TRUE(replace_file(deep / L"lib.jar", "jar", KeepExisting::Nothing));
    EXPECT_EQ(read_file(fs::path(windows::extended_length(deep / L"lib.jar"))), "jar");
    const auto resolved = canonical_path(deep / L".." / L"lib" / L"lib.jar");
    ASSERT_TRUE(resolved) << resolved.error();
    EXPECT_EQ(resolved->filename(), L"lib.jar");
    EXPECT_FALSE(resolved->native().starts_with(L"\\\\?\\"));
    ASSERT_TRUE(platform::remove_tree(fs::path(dir.path()) / L"directory"));
    EXPECT_EQ(testing::entry_count(dir.path()), 0U);
}

} // namespace
} // namespace velmora::platform

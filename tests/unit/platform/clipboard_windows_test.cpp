/*
 * Checks on Windows that set_clipboard_text turns UTF-8 into the UTF-16 text the system clipboard
 * holds. Each case is put on the clipboard, read back through the raw clipboard API and compared
 * with its expected wide string. The cases cover plain text, an empty text, characters outside the
 * Basic Multilingual Plane, and a byte that is not UTF-8.
 */
#include "platform/clipboard.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <string>

namespace velmora::platform {
namespace {

// What the clipboard holds as Unicode text, or nothing when it holds none.
std::wstring clipboard_text() {
    // A failed open returns a marker that no case expects, so a busy clipboard shows up as a
    // mismatch.
    if (!::OpenClipboard(nullptr)) {
        return L"<clipboard busy>";
    }
    std::wstring text;
    if (HANDLE data = ::GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* chars = static_cast<const wchar_t*>(::GlobalLock(data))) {
            text = chars;
            ::GlobalUnlock(data);
        }
    }
    ::CloseClipboard();
    return text;
}

struct ClipboardCase {
    std::string utf8;
    std::wstring expected;
};

class ClipboardWindowsTest : public ::testing::TestWithParam<ClipboardCase> {};

TEST_P(ClipboardWindowsTest, TheTextArrivesAsUtf16) {
    ASSERT_TRUE(set_clipboard_text(GetParam().utf8));
    EXPECT_EQ(clipboard_text(), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ClipboardWindowsTest,
    ::testing::Values(ClipboardCase{"0.16.9", L"0.16.9"}, ClipboardCase{"", L""},
                      ClipboardCase{"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80",
                                    L"caf\u00e9 \u20ac \U0001F600"},
                      ClipboardCase{"bad \xff byte", L"bad \uFFFD byte"}));

} // namespace
} // namespace velmora::platform

#include "platform/clipboard.hpp"

#include "platform/os_error.hpp"
#include "platform/windows_text.hpp"

#include <windows.h>

#include <cstring>
#include <string>

namespace velmora::platform {

namespace {

std::unexpected<std::string> failure(std::string_view what) {
    return fail(std::string(what) + ": " + windows_error_message(::GetLastError()));
}

// The clipboard's owner while the text is handed over: a window that only takes messages. With
// no window, emptying the clipboard leaves it without an owner, and setting data then fails.
class OwnerWindow {
  public:
    OwnerWindow()
        : m_window(::CreateWindowExW(0, L"STATIC", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                     ::GetModuleHandleW(nullptr), nullptr)) {}
    ~OwnerWindow() {
        if (m_window != nullptr) {
            ::DestroyWindow(m_window);
        }
    }
    OwnerWindow(const OwnerWindow&) = delete;
    OwnerWindow& operator=(const OwnerWindow&) = delete;

    HWND get() const { return m_window; }

  private:
    HWND m_window;
};

// Another program may hold the clipboard for a moment (a clipboard manager reading it).
bool open_clipboard(HWND owner) {
    constexpr int k_attempts = 20;
    for (int attempt = 0; attempt < k_attempts; ++attempt) {
        if (::OpenClipboard(owner)) {
            return true;
        }
        ::Sleep(10);
    }
    return false;
}

} // namespace

Result<void> set_clipboard_text(std::string_view text, std::chrono::milliseconds) {
    const std::wstring wide = windows::widen(text);
    const std::size_t bytes = (wide.size() + 1) * sizeof(wchar_t);
    HGLOBAL memory = ::GlobalAlloc(GMEM_MOVEABLE, bytes);
    if (memory == nullptr) {
        return failure("Could not hand the text to the clipboard");
    }
    void* target = ::GlobalLock(memory);
    if (target == nullptr) {
        auto result = failure("Could not hand the text to the clipboard");
        ::GlobalFree(memory);
        return result;
    }
    std::memcpy(target, wide.c_str(), bytes);
    ::GlobalUnlock(memory);

    const OwnerWindow owner;
    if (owner.get() == nullptr || !open_clipboard(owner.get())) {
        auto result = failure("Could not open the clipboard");
        ::GlobalFree(memory);
        return result;
    }
    if (!::EmptyClipboard()) {
        auto result = failure("Could not empty the clipboard");
        ::CloseClipboard();
        ::GlobalFree(memory);
        return result;
    }
    // On success the clipboard owns the memory.
    if (::SetClipboardData(CF_UNICODETEXT, memory) == nullptr) {
        auto result = failure("Could not hand the text to the clipboard");
        ::CloseClipboard();
        ::GlobalFree(memory);
        return result;
    }
    if (!::CloseClipboard()) {
        return failure("Could not close the clipboard");
    }
    return {};
}

} // namespace velmora::platform

/*
 * Starts and waits for child processes on Windows. start() resolves the program to a full path,
 * builds a quoted command line, makes inheritable copies of this process's standard handles,
 * limits inheritance to them through a handle-list attribute, then calls CreateProcessW. The
 * process handle is kept in the ChildProcess as an integer. wait() and reap() each take it out,
 * leaving handle 0 and id -1, so the handle is closed once and the child is waited for at most
 * once.
 */
#include "platform/process.hpp"

#include "platform/file_operations.hpp"
#include "platform/os_error.hpp"
#include "platform/windows_path.hpp"
#include "platform/windows_text.hpp"

#include <windows.h>

#include <algorithm>
#include <system_error>
#include <utility>

namespace velmora::platform {

namespace {

namespace fs = std::filesystem;

// Reads GetLastError() at once, so it must run directly after the failing call, before anything
// else can overwrite the code.
std::unexpected<std::string> last_error() {
    return fail(windows_error_message(::GetLastError()));
}

// The program's path: a bare name from PATH, a relative path from this process's current
// directory; either also with ".exe" added.
Result<fs::path> resolve_program(const fs::path& program) {
    // SetLastError makes an empty name fail with the same message as a program that is not found.
    if (program.empty()) {
        ::SetLastError(ERROR_FILE_NOT_FOUND);
        return last_error();
    }
    // A bare name: no directory, drive or root part.
    if (!program.has_parent_path() && !program.has_root_name() && !program.has_root_directory()) {
        std::wstring search_path;
        // With no buffer the call reports the size needed including the terminator; the second
        // call returns the length without it, so the resize trims the terminator.
        const DWORD needed = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
        if (needed > 0) {
            search_path.resize(needed);
            const DWORD length = ::GetEnvironmentVariableW(L"PATH", search_path.data(), needed);
            search_path.resize(std::min<DWORD>(length, needed));
        }
        // SearchPathW returns the length without terminator when the result fits, else the size
        // needed including it. For a 300-character result, the first try returns 301 (not below
        // 260), found grows to 301, and the second returns 300. ".exe" is added only when the name
        // has no extension.
        std::wstring found(MAX_PATH, L'\0');
        for (int attempt = 0; attempt < 2; ++attempt) {
            const DWORD length =
                ::SearchPathW(search_path.empty() ? nullptr : search_path.c_str(), program.c_str(),
                              L".exe", static_cast<DWORD>(found.size()), found.data(), nullptr);
            if (length == 0) {
                return last_error();
            }
            if (length < found.size()) {
                found.resize(length);
                return fs::path(found);
            }
            found.resize(length);
        }
        ::SetLastError(ERROR_FILE_NOT_FOUND);
        return last_error();
    }
    fs::path absolute;
    if (const std::error_code error = windows::full_path(program, absolute)) {
        return fail(os_error_message(error));
    }
    // As the system's own lookup does, a name without an extension also stands for its ".exe".
    if (!absolute.has_extension() && path_kind(absolute) == PathKind::Missing) {
        fs::path with_extension = absolute;
        with_extension += L".exe";
        if (path_kind(with_extension) == PathKind::File) {
            return with_extension;
        }
    }
    return absolute;
}

// Inheritable copies of this process's standard handles (those it has), for the child alone.
struct StandardHandles {
    windows::UniqueHandle input;
    windows::UniqueHandle output;
    windows::UniqueHandle error;
};

// GetStdHandle yields null or INVALID_HANDLE_VALUE when there is no such stream; the child then
// gets a null handle for it. The copy is inheritable while the original's flag is left unchanged,
// and it closes when StandardHandles is destroyed after CreateProcessW.
windows::UniqueHandle inheritable_copy(DWORD which) {
    HANDLE original = ::GetStdHandle(which);
    if (original == nullptr || original == INVALID_HANDLE_VALUE) {
        return {};
    }
    HANDLE copy = nullptr;
    if (!::DuplicateHandle(::GetCurrentProcess(), original, ::GetCurrentProcess(), &copy, 0, TRUE,
                           DUPLICATE_SAME_ACCESS)) {
        return {};
    }
    return windows::UniqueHandle(copy);
}

// A PROC_THREAD_ATTRIBUTE_HANDLE_LIST naming `handles`: the child inherits these and no other
// inheritable handle this process may hold (another thread's pipe, a file opened by a library).
class HandleListAttribute {
  public:
    explicit HandleListAttribute(std::vector<HANDLE> handles) : m_handles(std::move(handles)) {
        // With no handles there is no list; get() stays null and start() turns inheritance off.
        if (m_handles.empty()) {
            return;
        }
        // This first call only reports the size the list needs.
        SIZE_T size = 0;
        ::InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        m_storage.resize(size);
        auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(m_storage.data());
        if (!::InitializeProcThreadAttributeList(list, 1, 0, &size)) {
            return;
        }
        // Set before the update, so the destructor deletes an initialised list even when the
        // update fails.
        m_initialised = true;
        // The attribute refers to m_handles' array rather than copying it, so the vector is a
        // member that lives as long as the list.
        if (::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST,
                                        m_handles.data(), m_handles.size() * sizeof(HANDLE),
                                        nullptr, nullptr)) {
            m_list = list;
        }
    }
    ~HandleListAttribute() {
        if (m_initialised) {
            ::DeleteProcThreadAttributeList(
                reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(m_storage.data()));
        }
    }
    HandleListAttribute(const HandleListAttribute&) = delete;
    HandleListAttribute& operator=(const HandleListAttribute&) = delete;

    // The list, or null when it could not be made (the handles are then inherited with any
    // other inheritable one).
    LPPROC_THREAD_ATTRIBUTE_LIST get() const { return m_list; }

  private:
    std::vector<HANDLE> m_handles;
    std::vector<unsigned char> m_storage;
    bool m_initialised = false;
    LPPROC_THREAD_ATTRIBUTE_LIST m_list = nullptr;
};

} // namespace

Result<ChildProcess> ChildProcess::start(const fs::path& program,
                                         const std::vector<std::string>& args,
                                         const fs::path& working_dir) {
    const fs::path resolved = VELMORA_TRY(resolve_program(program));
    fs::path directory;
    if (!working_dir.empty()) {
        if (const std::error_code error = windows::full_path(working_dir, directory)) {
            return fail(os_error_message(error));
        }
    }

    // The program's own name is split by other rules (no escapes): it is simply quoted, and a
    // Windows path holds no quote.
    std::wstring command_line = L"\"" + resolved.native() + L"\"";
    for (const auto& arg : args) {
        command_line += L' ';
        windows::append_quoted(command_line, windows::widen(arg));
    }

    StandardHandles standard{inheritable_copy(STD_INPUT_HANDLE),
                             inheritable_copy(STD_OUTPUT_HANDLE),
                             inheritable_copy(STD_ERROR_HANDLE)};
    std::vector<HANDLE> inherited;
    for (const auto* handle : {&standard.input, &standard.output, &standard.error}) {
        if (*handle) {
            inherited.push_back(handle->get());
        }
    }
    HandleListAttribute attribute(inherited);

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    // STARTF_USESTDHANDLES makes the child use exactly these three; a missing stream passes a null
    // handle.
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = standard.input.get();
    startup.StartupInfo.hStdOutput = standard.output.get();
    startup.StartupInfo.hStdError = standard.error.get();
    DWORD flags = CREATE_UNICODE_ENVIRONMENT;
    if (attribute.get() != nullptr) {
        startup.lpAttributeList = attribute.get();
        flags |= EXTENDED_STARTUPINFO_PRESENT;
    }

    PROCESS_INFORMATION info{};
    // command_line is a writable buffer because CreateProcessW may modify it. The null environment
    // gives the child this process's own. Handles are inherited only when there are any to pass.
    if (!::CreateProcessW(resolved.c_str(), command_line.data(), nullptr, nullptr,
                          inherited.empty() ? FALSE : TRUE, flags, nullptr,
                          directory.empty() ? nullptr : directory.c_str(), &startup.StartupInfo,
                          &info)) {
        return last_error();
    }
    ::CloseHandle(info.hThread);
    // Only the process handle is kept; the thread handle is closed just before, as nothing uses
    // it.
    return ChildProcess(static_cast<ProcessId>(info.dwProcessId),
                        reinterpret_cast<std::intptr_t>(info.hProcess));
}

void ChildProcess::reap() noexcept {
    if (m_handle == 0) {
        return;
    }
    // m_handle is cleared before the wait, so a later reap() or wait() finds no child; the
    // UniqueHandle closes the handle after the wait.
    const windows::UniqueHandle process(reinterpret_cast<HANDLE>(std::exchange(m_handle, 0)));
    m_id = -1;
    ::WaitForSingleObject(process.get(), INFINITE);
}

Result<ExitStatus> ChildProcess::wait() {
    if (m_handle == 0) {
        // A second wait, or a wait after a move, fails with the invalid-handle text.
        return fail(windows_error_message(ERROR_INVALID_HANDLE));
    }
    const windows::UniqueHandle process(reinterpret_cast<HANDLE>(std::exchange(m_handle, 0)));
    m_id = -1;
    // The handle was already taken out, so even a failed wait leaves this object without a child.
    if (::WaitForSingleObject(process.get(), INFINITE) == WAIT_FAILED) {
        return last_error();
    }
    DWORD code = 0;
    if (!::GetExitCodeProcess(process.get(), &code)) {
        return last_error();
    }
    // The DWORD code is cast to int: 0xFFFFFFFF becomes -1.
    return ExitStatus{static_cast<int>(code), 0};
}

} // namespace velmora::platform

#include "platform/directory_lock.hpp"

#include "platform/file_operations.hpp"
#include "platform/os_error.hpp"
#include "platform/utf8.hpp"
#include "platform/windows_path.hpp"
#include "platform/windows_text.hpp"

#include <fmt/format.h>
#include <fmt/xchar.h>

#include <windows.h>

#include <sddl.h>

#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

namespace velmora::platform {

namespace {

namespace fs = std::filesystem;

std::unexpected<std::string> lock_failure(const fs::path& dir, DWORD error) {
    return fail("Could not lock the directory " + path_text(dir) + ": " +
                windows_error_message(error));
}

// The directory's identity, the same for every path that reaches it: its volume's serial number
// and its file index there.
Result<std::wstring> identity_of(const fs::path& dir) {
    // FILE_FLAG_BACKUP_SEMANTICS opens a directory; sharing everything keeps others unhindered.
    const windows::UniqueHandle handle(
        ::CreateFileW(windows::extended_length(dir).c_str(), FILE_READ_ATTRIBUTES,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle) {
        return lock_failure(dir, ::GetLastError());
    }
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle.get(), &info)) {
        return lock_failure(dir, ::GetLastError());
    }
    if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
        return lock_failure(dir, ERROR_DIRECTORY);
    }
    return fmt::format(L"velmora-directory-lock-{:08x}-{:08x}{:08x}", info.dwVolumeSerialNumber,
                       info.nFileIndexHigh, info.nFileIndexLow);
}

// Every run may wait on the mutex and hold it, whoever made it: an elevated run's default
// security would shut a normal run out of the name, and the two would no longer exclude each
// other.
constexpr DWORD k_mutex_access = SYNCHRONIZE | MUTEX_MODIFY_STATE;
constexpr const wchar_t* k_mutex_security = L"D:(A;;0x00100001;;;WD)"; // Everyone: the above

// The named mutex, in the namespace of every session, so that runs of every user, elevated or
// not, meet on it; in this session's only where the system refuses this user the global one.
Result<windows::UniqueHandle> open_mutex(const fs::path& dir, const std::wstring& name) {
    static_assert(k_mutex_access == 0x00100001);
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(k_mutex_security, SDDL_REVISION_1,
                                                                &descriptor, nullptr)) {
        return lock_failure(dir, ::GetLastError());
    }
    SECURITY_ATTRIBUTES security{sizeof(SECURITY_ATTRIBUTES), descriptor, FALSE};
    const std::wstring global = L"Global\\" + name;
    HANDLE mutex = ::CreateMutexExW(&security, global.c_str(), 0, k_mutex_access);
    DWORD error = mutex == nullptr ? ::GetLastError() : 0;
    ::LocalFree(descriptor);
    if (error == ERROR_ACCESS_DENIED) {
        // Either the name is there and shuts this run out (an older run made it), or this user
        // may not make names in the global namespace (a remote session without that right):
        // only the second falls back to this session's namespace.
        mutex = ::OpenMutexW(k_mutex_access, FALSE, global.c_str());
        error = mutex == nullptr ? ::GetLastError() : 0;
        if (error == ERROR_FILE_NOT_FOUND) {
            mutex = ::CreateMutexW(nullptr, FALSE, (L"Local\\" + name).c_str());
            error = mutex == nullptr ? ::GetLastError() : 0;
        }
    }
    if (mutex == nullptr) {
        return lock_failure(dir, error);
    }
    return windows::UniqueHandle(mutex);
}

} // namespace

// A mutex belongs to the thread that took it, and only that thread may release it. A thread of
// the lock's own takes it and holds it until told to let go, so the lock object itself can be
// moved and dropped on any thread.
struct DirectoryLock::Held {
    enum class Stage { Trying, Busy, Acquired, Failed };

    windows::UniqueHandle mutex;
    windows::UniqueHandle release; // set: let go, or stop waiting
    std::mutex guard;
    std::condition_variable changed;
    Stage stage = Stage::Trying;
    DWORD error = 0;
    std::thread holder;

    Held(windows::UniqueHandle owned_mutex, windows::UniqueHandle release_event)
        : mutex(std::move(owned_mutex)), release(std::move(release_event)) {
        holder = std::thread([this] { hold(); });
    }

    ~Held() {
        ::SetEvent(release.get());
        holder.join();
    }

    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;

    void set_stage(Stage next, DWORD code = 0) {
        {
            const std::lock_guard lock(guard);
            stage = next;
            error = code;
        }
        changed.notify_all();
    }

    void hold() {
        // A holder that ended without letting go (WAIT_ABANDONED) leaves the lock to us.
        DWORD result = ::WaitForSingleObject(mutex.get(), 0);
        if (result == WAIT_TIMEOUT) {
            set_stage(Stage::Busy);
            const HANDLE both[] = {mutex.get(), release.get()};
            result = ::WaitForMultipleObjects(2, both, FALSE, INFINITE);
        }
        if (result != WAIT_OBJECT_0 && result != WAIT_ABANDONED_0) {
            set_stage(Stage::Failed,
                      result == WAIT_FAILED ? ::GetLastError() : DWORD{ERROR_CANCELLED});
            return;
        }
        set_stage(Stage::Acquired);
        ::WaitForSingleObject(release.get(), INFINITE);
        ::ReleaseMutex(mutex.get());
    }

    // Waits until the holder thread got past `stage`.
    std::pair<Stage, DWORD> wait_past(Stage past) {
        std::unique_lock lock(guard);
        changed.wait(lock, [&] { return stage != past && stage != Stage::Trying; });
        return {stage, error};
    }
};

Result<DirectoryLock> DirectoryLock::acquire(const fs::path& dir,
                                             const std::function<void()>& before_wait) {
    VELMORA_TRY(check_no_nul(dir));
    const std::wstring name = VELMORA_TRY(identity_of(dir));
    windows::UniqueHandle release(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
    if (!release) {
        return lock_failure(dir, ::GetLastError());
    }
    auto mutex = VELMORA_TRY(open_mutex(dir, name));
    std::unique_ptr<Held> held;
    try {
        held = std::make_unique<Held>(std::move(mutex), std::move(release));
    } catch (const std::system_error& error) {
        // The system refused the holder's thread (at the process limit, say).
        return fail("Could not lock the directory " + path_text(dir) + ": " +
                    os_error_message(error.code()));
    }
    auto [stage, error] = held->wait_past(Held::Stage::Trying);
    if (stage == Held::Stage::Busy) {
        if (before_wait) {
            before_wait();
        }
        std::tie(stage, error) = held->wait_past(Held::Stage::Busy);
    }
    if (stage != Held::Stage::Acquired) {
        return lock_failure(dir, error);
    }
    return DirectoryLock(std::move(held));
}

DirectoryLock::DirectoryLock(std::unique_ptr<Held> held) : m_held(std::move(held)) {}
DirectoryLock::DirectoryLock(DirectoryLock&& other) noexcept = default;
DirectoryLock& DirectoryLock::operator=(DirectoryLock&& other) noexcept = default;
DirectoryLock::~DirectoryLock() = default;

} // namespace velmora::platform

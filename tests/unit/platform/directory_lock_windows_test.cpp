#include "platform/directory_lock.hpp"
#include "platform/windows_text.hpp"

#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <windows.h>

#include <aclapi.h>

#include <cwchar>
#include <string>

namespace velmora::platform {
namespace {

using testing::TempDir;

// The name of the lock's mutex: the directory's volume and file index.
std::wstring mutex_name(const std::filesystem::path& dir) {
    const windows::UniqueHandle handle(::CreateFileW(
        dir.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
        nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!handle || !::GetFileInformationByHandle(handle.get(), &info)) {
        return {};
    }
    wchar_t name[64];
    std::swprintf(name, 64, L"velmora-directory-lock-%08lx-%08lx%08lx", info.dwVolumeSerialNumber,
                  info.nFileIndexHigh, info.nFileIndexLow);
    return name;
}

// Whether `acl` lets everyone wait on the mutex and release it (SYNCHRONIZE and
// MUTEX_MODIFY_STATE, in one entry): without the second, another user's run could take the lock
// but never let it go.
bool everyone_may_wait_and_release(PACL acl) {
    constexpr DWORD k_wait_and_release = SYNCHRONIZE | MUTEX_MODIFY_STATE;
    SID_IDENTIFIER_AUTHORITY world = SECURITY_WORLD_SID_AUTHORITY;
    PSID everyone = nullptr;
    if (acl == nullptr || !::AllocateAndInitializeSid(&world, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0,
                                                      0, 0, &everyone)) {
        return false;
    }
    bool allowed = false;
    for (DWORD i = 0; i < acl->AceCount && !allowed; ++i) {
        void* entry = nullptr;
        if (!::GetAce(acl, i, &entry)) {
            break;
        }
        const auto* ace = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
        allowed = ace->Header.AceType == ACCESS_ALLOWED_ACE_TYPE &&
                  (ace->Mask & k_wait_and_release) == k_wait_and_release &&
                  ::EqualSid(const_cast<DWORD*>(&ace->SidStart), everyone);
    }
    ::FreeSid(everyone);
    return allowed;
}

// Runs of every user, elevated or not, meet on one mutex: it is in the global namespace, and
// everyone may wait on it and release it, whoever made it. Wine runs every program as one user and
// enforces no access control, so only the mutex's security descriptor is seen here, not its effect.
TEST(DirectoryLockWindowsTest, TheMutexIsGlobalAndEveryoneMayWaitOnItAndReleaseIt) {
    TempDir dir;
    const auto lock = DirectoryLock::acquire(dir.path(), {});
    ASSERT_TRUE(lock) << lock.error();
    const std::wstring name = mutex_name(dir.path());
    ASSERT_FALSE(name.empty());
    const windows::UniqueHandle mutex(
        ::OpenMutexW(READ_CONTROL, FALSE, (L"Global\\" + name).c_str()));
    ASSERT_TRUE(mutex) << ::GetLastError();
    PACL acl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    ASSERT_EQ(::GetSecurityInfo(mutex.get(), SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                                nullptr, &acl, nullptr, &descriptor),
              static_cast<DWORD>(ERROR_SUCCESS));
    EXPECT_TRUE(everyone_may_wait_and_release(acl));
    ::LocalFree(descriptor);
}

} // namespace
} // namespace velmora::platform

#pragma once

#include <signal.h>
#include <spawn.h>
#include <unistd.h>

#include <utility>

namespace velmora::platform {

// An initialised posix_spawn object: `Init` when made (error() holds its result), `Destroy` at
// the end when it was initialised.
template <typename T, int (*Init)(T*), int (*Destroy)(T*)> class SpawnObject {
  public:
    SpawnObject() : m_error(Init(&m_object)) {}
    ~SpawnObject() {
        if (m_error == 0) {
            Destroy(&m_object);
        }
    }
    SpawnObject(const SpawnObject&) = delete;
    SpawnObject& operator=(const SpawnObject&) = delete;

    // 0 once initialised, else the errno value Init returned.
    int error() const { return m_error; }
    T* get() { return &m_object; }

  private:
    T m_object{};
    int m_error = 0;
};

using SpawnFileActions = SpawnObject<posix_spawn_file_actions_t, posix_spawn_file_actions_init,
                                     posix_spawn_file_actions_destroy>;
using SpawnAttributes =
    SpawnObject<posix_spawnattr_t, posix_spawnattr_init, posix_spawnattr_destroy>;

// Sets the flags of `attributes` to `flags` and POSIX_SPAWN_SETSIGDEF, with SIGXFSZ at its
// default action in the child: the installer ignores it, and an ignored signal would stay
// ignored in the program it starts. Yields 0 or the errno value of the failing call.
inline int set_flags_with_default_sigxfsz(SpawnAttributes& attributes, short flags) {
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGXFSZ);
    if (const int error = posix_spawnattr_setsigdefault(attributes.get(), &defaults); error != 0) {
        return error;
    }
    return posix_spawnattr_setflags(attributes.get(),
                                    static_cast<short>(flags | POSIX_SPAWN_SETSIGDEF));
}

// An owned file descriptor, closed when dropped.
class UniqueFd {
  public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() { reset(); }
    UniqueFd(UniqueFd&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) {
            reset();
            m_fd = std::exchange(other.m_fd, -1);
        }
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int get() const { return m_fd; }
    // Gives the descriptor up to the caller, who closes it.
    int release() { return std::exchange(m_fd, -1); }
    void reset() {
        if (m_fd >= 0) {
            ::close(m_fd);
            m_fd = -1;
        }
    }

  private:
    int m_fd = -1;
};

} // namespace velmora::platform

/*
 * Move and destruction of ChildProcess. A moved-from object holds id -1 and handle 0, which reap()
 * treats as no child; move assignment first reaps the child it held.
 */
#include "platform/process.hpp"

#include <utility>

namespace velmora::platform {

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : m_id(std::exchange(other.m_id, -1)), m_handle(std::exchange(other.m_handle, 0)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
    if (this != &other) {
        reap();
        m_id = std::exchange(other.m_id, -1);
        m_handle = std::exchange(other.m_handle, 0);
    }
    return *this;
}

ChildProcess::~ChildProcess() {
    reap();
}

} // namespace velmora::platform

#pragma once

#include "support/fixture_server.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace velmora::net::test {

// A fresh fixture server (no world documents) and a fresh folder per test. SSL_CERT_FILE is set
// once for the whole process before the first request (see http_test_environment.cpp).
class HttpTest : public ::testing::Test {
  protected:
    std::string url(std::string_view path) const { return server.base_url() + std::string(path); }

    velmora::testing::FixtureServer server{
        velmora::testing::FixtureServer::Options{.with_world = false, .delay = {}, .threads = 64}};
    velmora::testing::TempDir temp;
};

// Sets an environment variable for one test and restores the earlier state after it.
class ScopedEnv {
  public:
    ScopedEnv(std::string name, const std::optional<std::string>& value) : m_name(std::move(name)) {
        if (const char* old = std::getenv(m_name.c_str())) {
            m_old = old;
        }
        if (value) {
            ::setenv(m_name.c_str(), value->c_str(), 1);
        } else {
            ::unsetenv(m_name.c_str());
        }
    }
    ~ScopedEnv() {
        if (m_old) {
            ::setenv(m_name.c_str(), m_old->c_str(), 1);
        } else {
            ::unsetenv(m_name.c_str());
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// A socket bound on 127.0.0.1, so that no one else takes its port, and never accepted: when it
// listens, the TCP handshake completes in the kernel and the TLS handshake never does; when it
// does not, connections to it are refused.
class LoopbackSocket {
  public:
    explicit LoopbackSocket(bool listening) {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            (listening && ::listen(m_fd, 8) != 0) ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("loopback socket: cannot bind on 127.0.0.1");
        }
        m_port = ntohs(address.sin_port);
    }
    ~LoopbackSocket() { ::close(m_fd); }
    LoopbackSocket(const LoopbackSocket&) = delete;
    LoopbackSocket& operator=(const LoopbackSocket&) = delete;

    int port() const { return m_port; }

    // Returns once a client's connection waits to be accepted.
    void wait_for_connection() const {
        pollfd waiting{m_fd, POLLIN, 0};
        if (::poll(&waiting, 1, 60'000) != 1) {
            throw std::runtime_error("loopback socket: no connection came");
        }
    }

    std::string url(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(m_port) + path;
    }

  private:
    int m_fd = -1;
    int m_port = 0;
};

// Takes connections and never completes a TLS handshake.
class SilentListener : public LoopbackSocket {
  public:
    SilentListener() : LoopbackSocket(true) {}
};

// Refuses connections.
class RefusingPort : public LoopbackSocket {
  public:
    RefusingPort() : LoopbackSocket(false) {}
};

} // namespace velmora::net::test

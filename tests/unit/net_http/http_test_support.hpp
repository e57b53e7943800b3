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

// A socket that listens but is never accepted: the TCP handshake completes in the kernel, the
// TLS handshake never does.
class SilentListener {
  public:
    SilentListener() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
            ::listen(m_fd, 8) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            throw std::runtime_error("silent listener: cannot listen on 127.0.0.1");
        }
        m_port = ntohs(address.sin_port);
    }
    ~SilentListener() { ::close(m_fd); }
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;

    // Returns once a client's connection waits to be accepted.
    void wait_for_connection() const {
        pollfd waiting{m_fd, POLLIN, 0};
        if (::poll(&waiting, 1, 60'000) != 1) {
            throw std::runtime_error("silent listener: no connection came");
        }
    }

    std::string url(const std::string& path) const {
        return "https://127.0.0.1:" + std::to_string(m_port) + path;
    }

  private:
    int m_fd = -1;
    int m_port = 0;
};

} // namespace velmora::net::test

#pragma once

#include <memory>
#include <string>

namespace velmora::testing {

// An HTTPS server on 127.0.0.1 (the fixture servers' certificate, HTTP/1.1 only) that answers
// every request with the same bytes, written as they are, and then closes the connection: for
// answers that no HTTP library sends, such as one without a status line or one with nothing but
// an interim 1xx status. Connections are served one after another.
class RawTlsServer {
  public:
    // Starts the server and returns once it accepts connections. Throws std::runtime_error when
    // the TLS context or the socket cannot be set up.
    explicit RawTlsServer(std::string answer);
    // Stops the server and joins its thread.
    ~RawTlsServer();
    RawTlsServer(const RawTlsServer&) = delete;
    RawTlsServer& operator=(const RawTlsServer&) = delete;

    // "https://127.0.0.1:<port>", without a trailing slash.
    std::string base_url() const;
    // The number of requests whose head was received so far.
    int request_count() const;

  private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace velmora::testing

#pragma once

#include <memory>
#include <string>

namespace velmora::testing {

// A plain-HTTP (no TLS) server on 127.0.0.1 that answers every GET with 200 "plain", or with a
// 302 to `location` when one is given, and counts the requests it receives: proof of whether a
// client ever reached it.
class PlainHttpServer {
  public:
    // Starts the server and returns once it accepts connections. Throws std::runtime_error when
    // the socket cannot be set up.
    explicit PlainHttpServer(std::string location = "");
    // Stops the server and joins its threads.
    ~PlainHttpServer();
    PlainHttpServer(const PlainHttpServer&) = delete;
    PlainHttpServer& operator=(const PlainHttpServer&) = delete;

    // "http://127.0.0.1:<port>", without a trailing slash.
    std::string base_url() const;
    // The number of requests received so far.
    int request_count() const;

  private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace velmora::testing

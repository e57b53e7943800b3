#pragma once

#include "result.hpp"

namespace velmora::bench {

// Tunes this process's listening TCP socket on `port` the way production web servers are set
// up, so that the fixture server's HTTP library does not add delays of its own to what is
// measured:
// - the accept backlog becomes SOMAXCONN (the library listens with 5: a burst of connections
//   overflows it and each dropped SYN costs its connection a one-second retransmission);
// - TCP_NODELAY, which accepted sockets inherit (the library writes headers and body
//   separately, and Nagle's algorithm with the client's delayed ACK holds every response
//   about 40 ms).
Result<void> tune_listener(int port);

} // namespace velmora::bench

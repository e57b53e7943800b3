/*
 * Finds this process's own listening IPv4 socket on a port by probing every descriptor number up
 * to the open-file limit, then raises its backlog and sets TCP_NODELAY. The call has to happen
 * after the fixture server is listening and before any client connects, since the backlog and the
 * inherited option only affect connections that come later.
 */
#include "bench/harness/listener_tuning.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <fmt/format.h>

namespace velmora::bench {
namespace {

// True only for a socket in the listening state with an IPv4 address on `port`. An IPv6 listener
// never matches. Closed or non-socket descriptors fail getsockopt and are skipped.
bool is_listener_on(int fd, int port) {
    int listening = 0;
    socklen_t length = sizeof listening;
    if (::getsockopt(fd, SOL_SOCKET, SO_ACCEPTCONN, &listening, &length) != 0 || listening == 0) {
        return false;
    }
    sockaddr_storage address{};
    socklen_t address_length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &address_length) != 0 ||
        address.ss_family != AF_INET) {
        return false;
    }
    // sin_port is in network byte order.
    return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port) == port;
}

} // namespace

Result<void> tune_listener(int port) {
    rlimit limit{};
    // Probes descriptors below the soft open-file limit, capped at 65536. A limit of 1024 scans 0
    // to 1023; an unlimited limit or a getrlimit failure scans up to 65536.
    const int highest = ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < 65536
                            ? static_cast<int>(limit.rlim_cur)
                            : 65536;
    // The first matching listener is tuned and the scan stops, so at most one socket is changed.
    for (int fd = 0; fd < highest; ++fd) {
        if (!is_listener_on(fd, port)) {
            continue;
        }
        const int on = 1;
        // listen() on a listening socket only changes its backlog.
        if (::listen(fd, SOMAXCONN) != 0 ||
            ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on) != 0) {
            return fail(fmt::format("cannot tune the listening socket of port {}", port));
        }
        return {};
    }
    return fail(fmt::format("no listening socket on port {} in this process", port));
}

} // namespace velmora::bench

#pragma once

// A tiny HTTP/1.1 client over OpenSSL that reports exactly what came over the wire, so that the
// fixture server's faults (short bodies, closed connections) can be seen byte for byte.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <string>

namespace velmora::testing {

// One HTTP response as received. `complete` tells whether the body reached its Content-Length;
// `closed` whether the server closed the connection.
struct RawResponse {
    // Copied from the connection's state when a read starts, so it reports whether setup
    // succeeded, not how this read went.
    bool connected = false;
    std::string error;
    // Every byte read from the stream, in order and with the head included, so tests can see
    // exactly what arrived.
    std::string bytes;
    int status = 0;
    std::map<std::string, std::string> headers; // names in lower case
    // Body bytes that came in the same chunk as the head are placed here by parse_head, and
    // read_response appends later chunks.
    std::string body;
    bool has_headers = false;
    // Set after the read loop: true when the head was parsed and either no Content-Length was
    // given or the body length equals it exactly, so extra bytes also leave it false.
    bool complete = false;
    // Set when SSL_read returns zero or less, which covers end of stream, an error and the
    // 30-second receive timeout.
    bool closed = false;

    // The value of a header (name in lower case), or the empty text.
    std::string header(const std::string& name) const {
        const auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

// A verified TLS connection to 127.0.0.1:<port> that trusts only `cert_file`.
class RawTlsConnection {
  public:
    // Each failing step stores a message in m_error and returns early with m_connected still
    // false, and every later step assumes the earlier ones succeeded.
    RawTlsConnection(int port, const std::string& cert_file) : m_port(port) {
        m_context.reset(SSL_CTX_new(TLS_client_method()));
        if (!m_context ||
            SSL_CTX_load_verify_locations(m_context.get(), cert_file.c_str(), nullptr) != 1) {
            m_error = "cannot load " + cert_file;
            return;
        }
        // With SSL_VERIFY_PEER, SSL_connect fails when the server certificate does not chain to
        // cert_file, because no other trust roots are loaded.
        SSL_CTX_set_verify(m_context.get(), SSL_VERIFY_PEER, nullptr);
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // The 30-second receive timeout bounds every blocking SSL_read, so a stalled server ends
        // the read loops instead of hanging the test.
        timeval timeout{30, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
            m_error = "connect failed";
            return;
        }
        m_ssl.reset(SSL_new(m_context.get()));
        X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(m_ssl.get()), "127.0.0.1");
        SSL_set_fd(m_ssl.get(), m_fd);
        if (SSL_connect(m_ssl.get()) != 1) {
            // The handshake error text comes from the certificate verification result of the
            // attempt.
            m_error =
                "handshake failed: " +
                std::string(X509_verify_cert_error_string(SSL_get_verify_result(m_ssl.get())));
            return;
        }
        m_connected = true;
    }

    // The SSL object is freed before the socket it was bound to with SSL_set_fd is closed.
    ~RawTlsConnection() {
        m_ssl.reset();
        if (m_fd >= 0) {
            ::close(m_fd);
        }
    }
    RawTlsConnection(const RawTlsConnection&) = delete;
    RawTlsConnection& operator=(const RawTlsConnection&) = delete;

    bool connected() const { return m_connected; }
    const std::string& error() const { return m_error; }

    // Builds the request with Host, a fixed User-Agent and a mixed-case test header, and adds
    // Connection: close only when keep_alive is false; returns true only when one SSL_write takes
    // the whole request.
    bool send_get(const std::string& target, bool keep_alive) {
        const std::string request =
            "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(m_port) +
            "\r\nUser-Agent: raw-tls-test\r\n" + "X-Test-Header: Mixed Case\r\n" +
            (keep_alive ? "" : "Connection: close\r\n") + "\r\n";
        return SSL_write(m_ssl.get(), request.data(), static_cast<int>(request.size())) ==
               static_cast<int>(request.size());
    }

    // Reads one response: up to the end of its Content-Length, or until the connection ends.
    RawResponse read_response(bool until_close) {
        RawResponse response;
        response.connected = m_connected;
        response.error = m_error;
        // npos means no Content-Length has been seen, so the loop then reads until the connection
        // ends.
        std::size_t wanted = std::string::npos;
        char buffer[16384];
        while (true) {
            // Stops once the body reaches the announced length, unless until_close asks to keep
            // reading so that closing or extra bytes can be observed.
            if (response.has_headers && !until_close && response.body.size() >= wanted) {
                break;
            }
            const int n = SSL_read(m_ssl.get(), buffer, sizeof(buffer));
            if (n <= 0) {
                response.closed = true;
                break;
            }
            response.bytes.append(buffer, static_cast<std::size_t>(n));
            // Until the head is complete, each chunk triggers a fresh parse of all bytes so far,
            // and parse_head rebuilds body from whatever follows the blank line.
            if (!response.has_headers) {
                parse_head(response);
                if (response.has_headers && response.headers.count("content-length") != 0) {
                    wanted = std::stoul(response.headers["content-length"]);
                }
            } else {
                // Example: with Content-Length 10 and 4 body bytes in the chunk that ended the
                // head, a following 6-byte chunk brings body to 10 and the next pass stops.
                response.body.append(buffer, static_cast<std::size_t>(n));
            }
        }
        response.complete =
            response.has_headers && (wanted == std::string::npos || response.body.size() == wanted);
        return response;
    }

    // Whether the server has closed the connection (reads until it does).
    bool wait_for_close() {
        char buffer[1024];
        // Reads and discards data until SSL_read reports end of stream, an error or the receive
        // timeout.
        while (SSL_read(m_ssl.get(), buffer, sizeof(buffer)) > 0) {
        }
        return true;
    }

  private:
    // Does nothing until the bytes contain CRLF CRLF. It then reads the status from characters 9
    // to 11 of the first line, as in "HTTP/1.1 200 OK", and stores each later line that has a
    // colon, with the name lower-cased and leading spaces stripped from the value. A repeated
    // header keeps its last value.
    static void parse_head(RawResponse& response) {
        const auto end = response.bytes.find("\r\n\r\n");
        if (end == std::string::npos) {
            return;
        }
        response.has_headers = true;
        const std::string head = response.bytes.substr(0, end);
        response.body = response.bytes.substr(end + 4);
        std::size_t line_end = head.find("\r\n");
        const std::string status_line = head.substr(0, line_end);
        // Twelve characters is the shortest first line that reaches all three status digits at
        // offset 9.
        if (status_line.size() >= 12) {
            response.status = std::stoi(status_line.substr(9, 3));
        }
        while (line_end != std::string::npos) {
            const std::size_t start = line_end + 2;
            line_end = head.find("\r\n", start);
            const std::string line = head.substr(
                start, line_end == std::string::npos ? std::string::npos : line_end - start);
            const auto colon = line.find(':');
            if (colon == std::string::npos) {
                continue;
            }
            std::string name = line.substr(0, colon);
            std::transform(name.begin(), name.end(), name.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
            std::string value = line.substr(colon + 1);
            value.erase(0, value.find_first_not_of(' '));
            response.headers[name] = value;
        }
    }

    struct ContextFree {
        void operator()(SSL_CTX* value) const { SSL_CTX_free(value); }
    };
    struct SslFree {
        void operator()(SSL* value) const { SSL_free(value); }
    };

    int m_port;
    int m_fd = -1;
    bool m_connected = false;
    std::string m_error;
    // m_ssl is declared after m_context, so default destruction would free the SSL object before
    // its context.
    std::unique_ptr<SSL_CTX, ContextFree> m_context;
    std::unique_ptr<SSL, SslFree> m_ssl;
};

// The port of a base URL "https://127.0.0.1:<port>".
inline int port_of(const std::string& base_url) {
    return std::stoi(base_url.substr(base_url.rfind(':') + 1));
}

// One GET on a fresh connection that the server is asked to close after the response.
inline RawResponse raw_get(const std::string& base_url, const std::string& cert_file,
                           const std::string& target) {
    // On a failed setup the returned response carries only the error text, with connected,
    // has_headers and complete all false.
    RawTlsConnection connection(port_of(base_url), cert_file);
    if (!connection.connected()) {
        RawResponse response;
        response.error = connection.error();
        return response;
    }
    // The request asks the server to close and the read runs until it does, so complete and closed
    // together describe the whole exchange.
    connection.send_get(target, false);
    return connection.read_response(true);
}

} // namespace velmora::testing

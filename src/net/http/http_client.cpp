#include "net/http/http_client.hpp"

#include "net/http/config.hpp"
#include "net/http/text_decoding.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <unordered_map>
#include <vector>

namespace velmora::net {

namespace {

using Fetched = std::expected<HttpResponse, HttpError>;

struct EasyCleanup {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiCleanup {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct SlistFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using EasyPtr = std::unique_ptr<CURL, EasyCleanup>;
using MultiPtr = std::unique_ptr<CURLM, MultiCleanup>;
using SlistPtr = std::unique_ptr<curl_slist, SlistFree>;

// Redirects beyond this many end the transfer as a Redirect failure (a loop, in practice).
constexpr long k_max_redirects = 10;

// Announced lengths are only a hint: a server may claim anything.
constexpr curl_off_t k_max_reserve = 64 * 1024 * 1024;

struct BodySink {
    CURL* easy = nullptr;
    std::string body;
    bool reserved = false;
};

std::size_t append_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto* sink = static_cast<BodySink*>(user);
    const std::size_t length = size * count;
    try {
        if (!sink->reserved) {
            sink->reserved = true;
            curl_off_t announced = -1;
            if (curl_easy_getinfo(sink->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &announced) ==
                    CURLE_OK &&
                announced > 0) {
                sink->body.reserve(static_cast<std::size_t>(std::min(announced, k_max_reserve)));
            }
        }
        sink->body.append(data, length);
    } catch (const std::exception&) {
        // Out of memory: ending the transfer here turns it into a body failure.
        return 0;
    }
    return length;
}

HttpError::Kind kind_of(CURLcode code, long response_code) {
    switch (code) {
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_BAD_FUNCTION_ARGUMENT:
        return HttpError::Kind::Builder;
    case CURLE_TOO_MANY_REDIRECTS:
        return HttpError::Kind::Redirect;
    default:
        // Once a status line has arrived the request went through; what failed was the body.
        return response_code != 0 ? HttpError::Kind::Body : HttpError::Kind::Request;
    }
}

} // namespace

// The I/O thread and the transfers it drives. Requests and cancellations from other threads
// are queued under m_mutex and the thread is woken with curl_multi_wakeup.
class HttpClient::Engine {
  public:
    Engine() {
        if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
            throw std::runtime_error("the HTTP client could not be initialised (curl_global_init)");
        }
        m_multi.reset(curl_multi_init());
        curl_slist* headers = curl_slist_append(nullptr, "Accept: */*");
        m_headers.reset(headers);
        if (!m_multi || !m_headers) {
            curl_global_cleanup();
            throw std::runtime_error("the HTTP client could not be initialised (curl_multi_init)");
        }
        curl_multi_setopt(m_multi.get(), CURLMOPT_PIPELINING, CURLPIPE_MULTIPLEX);
        curl_multi_setopt(m_multi.get(), CURLMOPT_MAX_HOST_CONNECTIONS, k_max_host_connections);
        m_thread = std::thread([this] { run(); });
    }

    ~Engine() {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        curl_multi_wakeup(m_multi.get());
        m_thread.join();
        m_multi.reset();
        m_headers.reset();
        curl_global_cleanup();
    }

    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    runtime::Future<Fetched> fetch(std::string url) {
        auto transfer = std::make_unique<Transfer>();
        transfer->url = std::move(url);
        if (const char* ca_file = std::getenv("SSL_CERT_FILE"); ca_file != nullptr && *ca_file) {
            transfer->ca_file = ca_file;
        }
        auto future = transfer->promise.get_future();
        bool refused = false;
        {
            std::lock_guard lock(m_mutex);
            transfer->id = m_next_id++;
            const std::uint64_t id = transfer->id;
            transfer->promise.set_cancel_hook([this, id] { cancel(id); });
            if (m_stopping) {
                refused = true;
            } else {
                m_incoming.push_back(std::move(transfer));
            }
        }
        if (refused) {
            transfer->promise.set_value(
                std::unexpected(HttpError{HttpError::Kind::Request, transfer->url, std::nullopt,
                                          quote_debug("the HTTP client has shut down")}));
        } else {
            curl_multi_wakeup(m_multi.get());
        }
        return future;
    }

  private:
    struct Transfer {
        std::uint64_t id = 0;
        std::string url;
        std::string ca_file;
        runtime::Promise<Fetched> promise;
        EasyPtr easy;
        BodySink sink;
        std::array<char, CURL_ERROR_SIZE> error_buffer{};
    };

    void cancel(std::uint64_t id) {
        {
            std::lock_guard lock(m_mutex);
            m_cancelled.push_back(id);
        }
        curl_multi_wakeup(m_multi.get());
    }

    // Sets up and adds a transfer; a handle that cannot be made fails the transfer at once.
    void start(std::unique_ptr<Transfer> transfer) {
        transfer->easy.reset(curl_easy_init());
        CURL* easy = transfer->easy.get();
        if (easy == nullptr) {
            transfer->promise.set_value(
                std::unexpected(HttpError{HttpError::Kind::Builder, transfer->url, std::nullopt,
                                          quote_debug("could not create a transfer handle")}));
            return;
        }
        curl_easy_setopt(easy, CURLOPT_URL, transfer->url.c_str());
        curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer.get());
        curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, transfer->error_buffer.data());
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, append_body);
        transfer->sink.easy = easy;
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &transfer->sink);
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, m_headers.get());
        curl_easy_setopt(easy, CURLOPT_USERAGENT, std::string(k_user_agent).c_str());
        curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(easy, CURLOPT_MAXREDIRS, k_max_redirects);
        curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
        curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_2TLS);
        // Wait for a connection that may multiplex rather than open one per transfer.
        curl_easy_setopt(easy, CURLOPT_PIPEWAIT, 1L);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
        if (!transfer->ca_file.empty()) {
            curl_easy_setopt(easy, CURLOPT_CAINFO, transfer->ca_file.c_str());
        }
        const CURLMcode added = curl_multi_add_handle(m_multi.get(), easy);
        if (added != CURLM_OK) {
            transfer->promise.set_value(
                std::unexpected(HttpError{HttpError::Kind::Request, transfer->url, std::nullopt,
                                          quote_debug(curl_multi_strerror(added))}));
            return;
        }
        m_active.emplace(transfer->id, std::move(transfer));
    }

    void finish(Transfer& transfer, CURLcode code) {
        CURL* easy = transfer.easy.get();
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        char* effective_url = nullptr;
        curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &effective_url);
        std::string url = effective_url != nullptr ? effective_url : transfer.url;
        if (code != CURLE_OK) {
            std::string cause = curl_easy_strerror(code);
            if (transfer.error_buffer[0] != '\0') {
                cause += ": ";
                cause += transfer.error_buffer.data();
            }
            transfer.promise.set_value(std::unexpected(HttpError{
                kind_of(code, status), std::move(url), std::nullopt, quote_debug(cause)}));
            return;
        }
        char* content_type = nullptr;
        curl_easy_getinfo(easy, CURLINFO_CONTENT_TYPE, &content_type);
        transfer.promise.set_value(HttpResponse{std::move(url), status,
                                                content_type != nullptr ? content_type : "",
                                                std::move(transfer.sink.body)});
    }

    std::unique_ptr<Transfer> detach(std::uint64_t id) {
        auto found = m_active.find(id);
        if (found == m_active.end()) {
            return nullptr;
        }
        auto transfer = std::move(found->second);
        m_active.erase(found);
        curl_multi_remove_handle(m_multi.get(), transfer->easy.get());
        return transfer;
    }

    void run() {
        while (true) {
            std::deque<std::unique_ptr<Transfer>> incoming;
            std::vector<std::uint64_t> cancelled;
            bool stopping = false;
            {
                std::lock_guard lock(m_mutex);
                incoming.swap(m_incoming);
                cancelled.swap(m_cancelled);
                stopping = m_stopping;
            }
            for (auto& transfer : incoming) {
                start(std::move(transfer));
            }
            for (const std::uint64_t id : cancelled) {
                if (auto transfer = detach(id)) {
                    transfer->promise.set_value(std::unexpected(
                        HttpError{HttpError::Kind::Request, transfer->url, std::nullopt,
                                  quote_debug("the transfer was cancelled")}));
                }
            }
            if (stopping) {
                while (!m_active.empty()) {
                    auto transfer = detach(m_active.begin()->first);
                    transfer->promise.set_value(std::unexpected(
                        HttpError{HttpError::Kind::Request, transfer->url, std::nullopt,
                                  quote_debug("the HTTP client has shut down")}));
                }
                return;
            }

            int running = 0;
            curl_multi_perform(m_multi.get(), &running);
            int queued = 0;
            while (CURLMsg* message = curl_multi_info_read(m_multi.get(), &queued)) {
                if (message->msg != CURLMSG_DONE) {
                    continue;
                }
                Transfer* done = nullptr;
                curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, &done);
                const CURLcode code = message->data.result;
                if (done == nullptr) {
                    continue;
                }
                // Detach first: `message` is invalid once the handle leaves the multi handle.
                auto transfer = detach(done->id);
                if (transfer) {
                    finish(*transfer, code);
                }
            }
            curl_multi_poll(m_multi.get(), nullptr, 0, 1000, nullptr);
        }
    }

    MultiPtr m_multi;
    SlistPtr m_headers;

    std::mutex m_mutex;
    std::deque<std::unique_ptr<Transfer>> m_incoming;
    std::vector<std::uint64_t> m_cancelled;
    bool m_stopping = false;
    std::uint64_t m_next_id = 0;

    // Owned by the I/O thread.
    std::unordered_map<std::uint64_t, std::unique_ptr<Transfer>> m_active;

    std::thread m_thread;
};

HttpClient::HttpClient() : m_engine(std::make_unique<Engine>()) {}

HttpClient::~HttpClient() = default;

HttpClient& HttpClient::instance() {
    static HttpClient client;
    return client;
}

runtime::Future<Fetched> HttpClient::fetch(std::string url) {
    return m_engine->fetch(std::move(url));
}

std::expected<HttpResponse, HttpError> successful_response(Fetched fetched) {
    if (fetched && (fetched->status < 200 || fetched->status > 299)) {
        return std::unexpected(
            HttpError{HttpError::Kind::Status, fetched->url, fetched->status, std::nullopt});
    }
    return fetched;
}

HttpError decode_error(const std::string& url, const json::ReadError& error) {
    return HttpError{HttpError::Kind::Decode, url, std::nullopt,
                     fmt::format("Error({}, line: {}, column: {})", quote_debug(error.message),
                                 error.line, error.column)};
}

Result<std::string> get_bytes(const std::string& url) {
    auto response = successful_response(HttpClient::instance().fetch(url).get());
    if (!response) {
        return fail(response.error().describe());
    }
    return std::move(response->body);
}

Result<std::string> get_text(const std::string& url) {
    auto response = successful_response(HttpClient::instance().fetch(url).get());
    if (!response) {
        return fail(response.error().describe());
    }
    return decode_text(response->content_type, response->body);
}

} // namespace velmora::net

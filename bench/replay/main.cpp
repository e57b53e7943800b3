// Replays a recorded series of requests in their dependency order, as fast as the network allows:
// each request starts the moment the answer it waited for has arrived, requests that waited for
// the same answer run side by side, and finished connections are kept and reused.
//
//   velmora-bench-replay <plan> <target-dir> <ca-file> <connections-per-host>
//
// The plan holds one request per line, "<after> <url>": <after> is the 0-based line of the
// request whose answer it waits for, or -1 when it waits for none. Each body is written to
// <target-dir>/<line number>. At most <connections-per-host> connections to one host are open at
// once, as in the installer. Exit status 0 when every request got a 200, 1 otherwise.
#include <curl/curl.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace {

struct Request {
    long after = -1;
    std::string url;
    std::vector<std::size_t> waiting; // the requests that start once this one is answered
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};

struct Transfer {
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> easy{nullptr, curl_easy_cleanup};
    std::unique_ptr<std::FILE, FileCloser> body;
};

std::optional<std::vector<Request>> read_plan(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) {
        return std::nullopt;
    }
    std::vector<Request> plan;
    for (std::string line; std::getline(in, line);) {
        if (line.empty()) {
            continue;
        }
        std::istringstream fields(line);
        Request request;
        if (!(fields >> request.after >> request.url) || request.after < -1 ||
            request.after >= static_cast<long>(plan.size())) {
            return std::nullopt;
        }
        if (request.after >= 0) {
            plan[static_cast<std::size_t>(request.after)].waiting.push_back(plan.size());
        }
        plan.push_back(std::move(request));
    }
    return plan;
}

class Replay {
  public:
    Replay(std::vector<Request> plan, std::filesystem::path target, std::string ca_file,
           long connections_per_host)
        : m_plan(std::move(plan)), m_transfers(m_plan.size()), m_target(std::move(target)),
          m_ca_file(std::move(ca_file)) {
        curl_multi_setopt(m_multi.get(), CURLMOPT_MAX_HOST_CONNECTIONS, connections_per_host);
    }
    ~Replay() {
        for (auto& transfer : m_transfers) {
            if (transfer.easy) {
                curl_multi_remove_handle(m_multi.get(), transfer.easy.get());
            }
        }
    }
    Replay(const Replay&) = delete;
    Replay& operator=(const Replay&) = delete;

    bool run() {
        for (std::size_t i = 0; i < m_plan.size(); ++i) {
            if (m_plan[i].after < 0 && !start(i)) {
                return false;
            }
        }
        // Runs until every request has been answered; a failed one ends the replay at once.
        while (m_finished < m_plan.size()) {
            int running = 0;
            if (curl_multi_perform(m_multi.get(), &running) != CURLM_OK) {
                fmt::print(stderr, "replay: the transfers failed\n");
                return false;
            }
            int left = 0;
            while (CURLMsg* message = curl_multi_info_read(m_multi.get(), &left)) {
                if (message->msg == CURLMSG_DONE &&
                    !finish(message->easy_handle, message->data.result)) {
                    return false;
                }
            }
            if (m_finished < m_plan.size() &&
                curl_multi_poll(m_multi.get(), nullptr, 0, 1000, nullptr) != CURLM_OK) {
                fmt::print(stderr, "replay: waiting for the transfers failed\n");
                return false;
            }
        }
        return true;
    }

  private:
    bool start(std::size_t index) {
        Transfer& transfer = m_transfers[index];
        const auto path = m_target / fmt::format("{:04}", index);
        transfer.body.reset(std::fopen(path.c_str(), "wb"));
        transfer.easy.reset(curl_easy_init());
        if (!transfer.body || !transfer.easy) {
            fmt::print(stderr, "replay: cannot set up request {}\n", index);
            return false;
        }
        CURL* easy = transfer.easy.get();
        curl_easy_setopt(easy, CURLOPT_URL, m_plan[index].url.c_str());
        curl_easy_setopt(easy, CURLOPT_CAINFO, m_ca_file.c_str());
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer.body.get());
        curl_easy_setopt(easy, CURLOPT_PRIVATE, reinterpret_cast<char*>(index));
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        if (curl_multi_add_handle(m_multi.get(), easy) != CURLM_OK) {
            fmt::print(stderr, "replay: cannot start request {}\n", index);
            return false;
        }
        return true;
    }

    bool finish(CURL* easy, CURLcode result) {
        char* tag = nullptr;
        curl_easy_getinfo(easy, CURLINFO_PRIVATE, &tag);
        const auto index = reinterpret_cast<std::size_t>(tag);
        long status = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
        if (result != CURLE_OK || status != 200) {
            fmt::print(stderr, "replay: {} failed: {} (status {})\n", m_plan[index].url,
                       curl_easy_strerror(result), status);
            return false;
        }
        curl_multi_remove_handle(m_multi.get(), easy);
        m_transfers[index].easy.reset();
        m_transfers[index].body.reset();
        ++m_finished;
        for (const std::size_t next : m_plan[index].waiting) {
            if (!start(next)) {
                return false;
            }
        }
        return true;
    }

    std::vector<Request> m_plan;
    std::vector<Transfer> m_transfers;
    std::filesystem::path m_target;
    std::string m_ca_file;
    std::unique_ptr<CURLM, decltype(&curl_multi_cleanup)> m_multi{curl_multi_init(),
                                                                  curl_multi_cleanup};
    std::size_t m_finished = 0;
};

} // namespace

int main(int argc, char** argv) {
    long connections_per_host = 0;
    if (argc != 5 || (connections_per_host = std::strtol(argv[4], nullptr, 10)) <= 0) {
        fmt::print(stderr, "usage: {} <plan> <target-dir> <ca-file> <connections-per-host>\n",
                   argv[0]);
        return 2;
    }
    auto plan = read_plan(argv[1]);
    if (!plan) {
        fmt::print(stderr, "replay: cannot read the plan {}\n", argv[1]);
        return 1;
    }
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        return 1;
    }
    bool done = false;
    {
        Replay replay(std::move(*plan), argv[2], argv[3], connections_per_host);
        done = replay.run();
    }
    curl_global_cleanup();
    return done ? 0 : 1;
}

// Downloads every URL of a list at once through net::spawn_download in one runtime::JoinSet, the
// way the server installer fetches its libraries, and waits for all of them.
//
//   velmora-bench-downloads <url-list> <target-dir>
//
// The list holds one URL per line; each file is written to <target-dir>/<last path segment>.
// Exit status 0 when every download succeeded, 1 otherwise (the failures on standard error).
#include "net/http/download.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"

#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace {

std::optional<std::vector<std::string>> read_lines(const std::filesystem::path& file) {
    std::ifstream in(file);
    if (!in) {
        return std::nullopt;
    }
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

std::string file_name_of(const std::string& url) {
    const auto slash = url.find_last_of('/');
    return slash == std::string::npos ? url : url.substr(slash + 1);
}

int run(const std::filesystem::path& list, const std::filesystem::path& target_dir) {
    const auto urls = read_lines(list);
    if (!urls) {
        fmt::print(stderr, "cannot read the URL list {}\n", list.string());
        return 1;
    }
    velmora::runtime::Runtime runtime(velmora::runtime::default_worker_count());
    int failures = 0;
    {
        velmora::runtime::JoinSet<velmora::Result<std::filesystem::path>> downloads;
        for (const auto& url : *urls) {
            downloads.add(velmora::net::spawn_download(url, target_dir / file_name_of(url)));
        }
        while (auto outcome = downloads.join_next()) {
            if (!*outcome) {
                fmt::print(stderr, "download task ended: {}\n", outcome->error().describe());
                ++failures;
            } else if (!**outcome) {
                fmt::print(stderr, "download failed: {}\n", (*outcome)->error());
                ++failures;
            }
        }
    }
    if (failures > 0) {
        fmt::print(stderr, "{} of {} downloads failed\n", failures, urls->size());
        return 1;
    }
    fmt::print("downloaded {} files\n", urls->size());
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        fmt::print(stderr, "usage: {} <url-list> <target-dir>\n", argv[0]);
        return 2;
    }
    try {
        return run(argv[1], argv[2]);
    } catch (const std::exception& error) {
        fmt::print(stderr, "velmora-bench-downloads: {}\n", error.what());
        return 1;
    }
}

#pragma once

// The fixture world for the server tests: one fixture server per test process (the HTTP client
// is process-wide and takes its hosts and trust from the environment), a runtime per test, and
// readers for what an installation leaves on disk.

#include "actions/server/server_installer.hpp"
#include "platform/zip_archive.hpp"
#include "runtime/runtime.hpp"
#include "runtime/task.hpp"
#include "support/fixture_server.hpp"
#include "support/installer_fixtures.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::server_world {

namespace fs = std::filesystem;
using testing::FixtureServer;

// The process's one server, serving the fixture world, with its hosts and certificate in the
// environment.
inline FixtureServer& server() {
    static FixtureServer* instance = [] {
        auto* created = new FixtureServer();
        testing::export_server_environment(*created);
        return created;
    }();
    return *instance;
}

// A file of the served world, as the server sends it ({{BASE_URL}} left as written).
inline std::string world_file(const std::string& path) {
    const fs::path built = fs::path(FixtureServer::world_build_dir()) / path.substr(1);
    if (fs::exists(built)) {
        return testing::read_file(built);
    }
    return testing::read_file(fs::path(FixtureServer::world_source_dir()) / path.substr(1));
}

// The URL path of the game's server jar of `game_id`, as the world's details document names it
// (the digest in it is that of bytes the build generates).
inline std::string server_jar_path(const std::string& game_id) {
    const auto details =
        nlohmann::json::parse(world_file("/mc-versions/details/" + game_id + ".json"));
    const std::string url = details["downloads"]["server"]["url"];
    return url.substr(std::string("{{BASE_URL}}").size());
}

// The SHA-1 of the game's server jar of `game_id`, as the world's details document gives it.
inline std::string served_server_jar_sha1(const std::string& game_id) {
    const auto details =
        nlohmann::json::parse(world_file("/mc-versions/details/" + game_id + ".json"));
    return details["downloads"]["server"]["sha1"];
}

// The game's server jar of `game_id`, as served.
inline std::string served_server_jar(const std::string& game_id) {
    return world_file(server_jar_path(game_id));
}

// The manifest entry of a game version of the world.
inline net::MinecraftVersion game(const std::string& id) {
    return testing::release_entry(server().base_url() + "/mc-versions", id);
}

// The request for `game_id` (its plain intermediary) with `loader_version` into `dir`.
inline actions::server::ServerRequest request(const std::string& game_id, net::LoaderType type,
                                              const std::string& loader_version,
                                              const fs::path& dir) {
    actions::server::ServerRequest r;
    r.game_version = game(game_id);
    r.intermediary =
        net::IntermediaryVersion{game_id, true, "net.fabricmc:intermediary:" + game_id, {}};
    r.loader_type = type;
    r.loader_version = testing::fabric_loader(loader_version, 1);
    r.server_dir = dir;
    return r;
}

// Routes a server launch JSON for 1.20.2-rc1 (whose generation library list is empty) under a
// loader version of its own, so that each test sees exactly the libraries it lists.
inline void route_server_json(net::LoaderType type, const std::string& loader_version,
                              const std::string& body) {
    const std::string word(net::loader_word(type));
    testing::FixtureResponse response;
    response.body = body;
    server().route("/v3/versions/" + word + "-loader/1.20.2-rc1/" + loader_version + "/server/json",
                   response);
}

// A library entry on the repository of `repository` (by default the world's server).
inline std::string library(const std::string& name, const FixtureServer& repository = server()) {
    return R"({"name":")" + name + R"(","url":")" + repository.base_url() + R"(/releases/"})";
}

// The repository path of a library jar of the world.
inline std::string jar_route(const std::string& group_path, const std::string& artifact,
                             const std::string& version) {
    return "/releases/" + group_path + "/" + artifact + "/" + version + "/" + artifact + "-" +
           version + ".jar";
}

// The paths of the requests seen since the last clear_requests().
inline std::vector<std::string> request_paths() {
    return testing::request_paths(server());
}

// The text of an entry of a jar on disk; nothing when it has no such entry.
inline std::optional<std::string> jar_entry(const fs::path& jar, const std::string& name) {
    auto archive = platform::ZipArchive::open_file(jar);
    if (!archive) {
        ADD_FAILURE() << jar << ": " << archive.error();
        return std::nullopt;
    }
    const auto index = archive->find(name);
    if (!index) {
        return std::nullopt;
    }
    auto text = archive->read(*index);
    if (!text) {
        ADD_FAILURE() << jar << " " << name << ": " << text.error();
        return std::nullopt;
    }
    return *text;
}

// The main attributes of a jar's manifest, continuation lines joined.
inline std::map<std::string, std::string> manifest_attributes(const fs::path& jar) {
    std::map<std::string, std::string> attributes;
    const auto text = jar_entry(jar, "META-INF/MANIFEST.MF");
    if (!text) {
        ADD_FAILURE() << jar << " has no manifest";
        return attributes;
    }
    std::vector<std::string> lines;
    std::size_t start = 0;
    while (start < text->size()) {
        std::size_t end = text->find_first_of("\r\n", start);
        if (end == std::string::npos) {
            end = text->size();
        }
        lines.push_back(text->substr(start, end - start));
        start =
            end +
            ((*text)[end] == '\r' && end + 1 < text->size() && (*text)[end + 1] == '\n' ? 2 : 1);
    }
    std::string last;
    for (const auto& line : lines) {
        if (line.empty()) {
            break; // the end of the main section
        }
        if (line.front() == ' ' && !last.empty()) {
            attributes[last] += line.substr(1);
            continue;
        }
        const auto colon = line.find(':');
        last = line.substr(0, colon);
        std::string value = colon == std::string::npos ? "" : line.substr(colon + 1);
        if (value.starts_with(' ')) {
            value.erase(0, 1);
        }
        attributes[last] = value;
    }
    return attributes;
}

// A runtime made for one test, with `workers` worker threads; runs bodies as tasks on it, as
// the front end runs the install task.
class TestRuntime {
  public:
    explicit TestRuntime(std::size_t workers) : m_runtime(std::in_place, workers) {}

    template <class F> auto run(F&& body) {
        auto outcome = runtime::spawn(std::forward<F>(body)).join();
        EXPECT_TRUE(outcome.has_value()) << (outcome ? "" : outcome.error().describe());
        return std::move(outcome).value();
    }

    // Shuts the runtime down; returns once every worker, a waiter among them, has ended.
    void shut_down() { m_runtime.reset(); }

  private:
    std::optional<runtime::Runtime> m_runtime;
};

} // namespace velmora::server_world

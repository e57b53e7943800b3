#pragma once

// A small metadata world for the client installation, served by one fixture server per test
// process: the HTTP client is process-wide and takes its trust and hosts from the environment.

#include "support/fixture_server.hpp"
#include "support/installer_fixtures.hpp"
#include "support/temp_dir.hpp"

#include <string>
#include <utility>
#include <vector>

namespace velmora::client_world {

using testing::FixtureResponse;
using testing::FixtureServer;

// A 200 answer with `body` of the given content type.
inline FixtureResponse answer(std::string body, std::string content_type = "application/json") {
    FixtureResponse response;
    response.body = std::move(body);
    response.content_type = std::move(content_type);
    return response;
}

// A fault answering every request with `status` and an HTML body.
inline testing::Fault status_fault(int status) {
    testing::Fault fault{testing::FaultKind::Status};
    fault.status = status;
    return fault;
}

inline const std::string k_real = std::string(VELMORA_SHARED_FIXTURES) + "/real";

// The Zarn jar's bytes as the maven repository serves them (not text: NUL and high bytes).
inline std::string zarn_jar() {
    return std::string("PK\x03\x04zarn\0\xFF\xFE-agent", 17);
}

inline std::string manifest_body(const std::string& base) {
    const auto entry = [&](const std::string& id, const std::string& type) {
        return R"({"id":")" + id + R"(","type":")" + type + R"(","url":")" + base + "/launch/" +
               id +
               R"(.json","time":"2023-06-12T13:25:51+00:00","releaseTime":"2023-06-12T13:25:51+00:00","details":")" +
               base + "/details/" + id + R"(.json"})";
    };
    return R"({"latest":{"old_alpha":"a1.0.4","classic_server":"","alpha_server":"","old_beta":"b1.7.3",)"
           R"("snapshot":"23w31a","release":"1.20.1","pending":""},"versions":[)" +
           entry("23w31a", "snapshot") + "," + entry("1.20.1", "release") + "," +
           entry("b1.7.3", "old_beta") + "," + entry("a1.0.4", "old_alpha") + "]}";
}

inline std::string intermediary(const std::string& version) {
    return R"({"version":")" + version + R"(","stable":true,"maven":"net.fabricmc:intermediary:)" +
           version + R"(","environment":"*"})";
}

// A loader launch JSON in the shape the metadata server serves.
inline std::string loader_json(const std::string& id, const std::string& game) {
    return R"({"id":")" + id + R"(","inheritsFrom":")" + game +
           R"(","type":"release","mainClass":"net.fabricmc.loader.impl.launch.knot.KnotClient",)"
           R"("arguments":{"game":[],"jvm":["-DFabricMcEmu= net.minecraft.client.main.Main "]},)"
           R"("libraries":[{"name":"net.fabricmc:intermediary:)" +
           game +
           R"(","url":"https://maven.fabricmc.net/"},{"name":"net.fabricmc:fabric-loader:0.16.9","url":"https://maven.fabricmc.net/"}]})";
}

// Routes the world onto `server`: game 1.20.1 (plain intermediary), b1.7.3 (client and server
// intermediaries), a1.0.4 (server only), 23w31a (not a game version); loaders 0.16.9 and 0.16.8;
// stable generation 1; generations given as gen2 are served the same.
inline void route_world(FixtureServer& server) {
    const std::string base = server.base_url();
    const std::string intermediaries =
        "[" + intermediary("1.20.1") + "," + intermediary("b1.7.3-client") + "," +
        intermediary("b1.7.3-server") + "," + intermediary("a1.0.4-server") + "]";
    const std::string loaders =
        R"([{"version":"0.16.9","stable":true,"maven":"net.fabricmc:fabric-loader:0.16.9","separator":".","build":9},)"
        R"({"version":"0.16.8","stable":true,"maven":"net.fabricmc:fabric-loader:0.16.8","separator":".","build":8}])";
    const std::string libraries =
        R"([{"name":"net.velmoramc:gen-library:1.0","url":")" + base + R"(/releases/"}])";
    for (const std::string gen : {"", "/gen2"}) {
        server.route("/mc-versions" + gen + "/version_manifest.json", answer(manifest_body(base)));
        server.route("/v3/versions" + gen + "/intermediary", answer(intermediaries));
        server.route("/v3/versions" + gen + "/fabric-loader", answer(loaders));
        server.route("/v3/versions" + gen + "/quilt-loader", answer(loaders));
        for (const std::string game : {"1.20.1", "b1.7.3", "b1.7.3-client"}) {
            server.route("/v3/versions" + gen + "/libraries/" + game, answer(libraries));
            for (const std::string loader : {"fabric", "quilt"}) {
                for (const std::string version : {"0.16.9", "0.16.8"}) {
                    const std::string id = loader + "-loader-" + version + "-" + game;
                    server.route("/v3/versions" + gen + "/" + loader + "-loader/" + game + "/" +
                                     version + "/profile/json",
                                 answer(loader_json(id, game)));
                }
            }
        }
    }
    server.route("/v3/versions/game",
                 answer(R"([{"version":"1.20.1","stable":true,"environment":"*"},)"
                        R"({"version":"b1.7.3","stable":false,"environment":"*"},)"
                        R"({"version":"a1.0.4","stable":false,"environment":"server"}])"));
    server.route("/v3/versions/intermediary_generations",
                 answer(R"({"latestIntermediaryGeneration":3,"stableIntermediaryGeneration":1})"));
    server.route("/launch/1.20.1.json",
                 answer(testing::read_file(k_real + "/mojang/mojang-version-1.20.1.json")));
    server.route("/launch/b1.7.3.json",
                 answer(testing::read_file(k_real + "/mojang/mojang-version-b1.7.3.json")));
    server.route("/api/maven/latest/file/releases/net/velmoramc/zarn",
                 answer(zarn_jar(), "application/java-archive"));
}

// The process's one server, its world routed and its hosts and certificate in the environment.
inline FixtureServer& server() {
    static FixtureServer* instance = [] {
        auto* created = new FixtureServer(FixtureServer::Options{.with_world = false});
        testing::export_server_environment(*created);
        route_world(*created);
        return created;
    }();
    return *instance;
}

// The paths of the requests seen since the last clear_requests().
inline std::vector<std::string> request_paths() {
    return testing::request_paths(server());
}

// Puts the world back as it was before a test changed routes or faults.
inline void reset() {
    server().clear_faults();
    route_world(server());
    server().clear_requests();
}

} // namespace velmora::client_world

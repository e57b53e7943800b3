#pragma once

// What the installers' unit tests share: the fixture server put where the process-wide HTTP
// client looks, the requests it saw, the requests' game and loader entries, and the notes an
// installation sends.

#include "actions/progress.hpp"
#include "net/records/records.hpp"
#include "runtime/channel.hpp"
#include "support/fixture_server.hpp"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace velmora::testing {

// Puts the hosts and the certificate of `server` into the environment, where the HTTP client
// takes them from when it is first used.
inline void export_server_environment(const FixtureServer& server) {
    for (const auto& [name, value] : server.env()) {
        ::setenv(name.c_str(), value.c_str(), 1);
    }
}

// The paths of the requests `server` saw since its last clear_requests().
inline std::vector<std::string> request_paths(const FixtureServer& server) {
    std::vector<std::string> paths;
    for (const auto& seen : server.requests()) {
        paths.push_back(seen.path);
    }
    return paths;
}

// The manifest entry of the release `id`, its launch JSON at {base}/launch/{id}.json and its
// details at {base}/details/{id}.json.
inline net::MinecraftVersion release_entry(const std::string& base, const std::string& id) {
    net::MinecraftVersion version;
    version.id = id;
    version.type = "release";
    version.url = base + "/launch/" + id + ".json";
    version.details = base + "/details/" + id + ".json";
    return version;
}

// A stable Fabric loader version as the metadata server lists it.
inline net::LoaderVersion fabric_loader(const std::string& version, std::int32_t build) {
    return net::LoaderVersion{version, true, "net.fabricmc:fabric-loader:" + version, ".", build};
}

// Collects the notes of one installation.
struct Notes {
    runtime::Sender<actions::ProgressMessage> sender;
    runtime::Receiver<actions::ProgressMessage> receiver;

    Notes() : Notes(runtime::unbounded_channel<actions::ProgressMessage>()) {}

    std::vector<actions::ProgressMessage> take() {
        std::vector<actions::ProgressMessage> notes;
        while (auto note = receiver.try_recv()) {
            notes.push_back(std::move(*note));
        }
        return notes;
    }

  private:
    explicit Notes(std::pair<runtime::Sender<actions::ProgressMessage>,
                             runtime::Receiver<actions::ProgressMessage>>
                       ends)
        : sender(std::move(ends.first)), receiver(std::move(ends.second)) {}
};

} // namespace velmora::testing

#pragma once

#include "net/loader_type.hpp"
#include "net/meta/meta.hpp"
#include "net/records/records.hpp"
#include "result.hpp"
#include "ui/cli/install_task.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace velmora::actions::server {

// What the install task hands the server installer.
struct ServerRequest {
    net::MinecraftVersion game_version;
    std::optional<net::IntermediaryVersion> intermediary;
    net::LoaderType loader_type = net::LoaderType::Fabric;
    net::LoaderVersion loader_version;
    net::Generation generation;
    std::filesystem::path server_dir; // the `dir` argument, unchanged
    bool download_minecraft = true;
    bool include_zarn = true;
};

// Installs a dedicated server: libraries (downloaded side by side), the Zarn jar, the launch
// jar and, when asked, the game's server.jar. Sends no note at 1.0; the caller does.
Result<void> install_server(ui::cli::ProgressSender progress, const ServerRequest& request);

// Installs the server unless a launch jar recording the same game version is present, then
// starts it (sharing the console) with a waiter task. Yields whether it installed now.
Result<bool> run_server(const ui::cli::ProgressSender& progress, const ServerRequest& request,
                        const std::optional<std::filesystem::path>& java,
                        const std::optional<std::string>& args);

} // namespace velmora::actions::server

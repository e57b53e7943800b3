#pragma once

#include "net/loader_type.hpp"
#include "net/meta/meta.hpp"
#include "net/records/records.hpp"
#include "result.hpp"
#include "ui/cli/install_task.hpp"

#include <filesystem>
#include <optional>

namespace velmora::actions::client {

// What the install task hands the client installer.
struct ClientRequest {
    net::MinecraftVersion game_version;
    std::optional<net::IntermediaryVersion> intermediary;
    net::Generation generation;
    net::LoaderType loader_type = net::LoaderType::Fabric;
    net::LoaderVersion loader_version;
    std::filesystem::path launcher_dir; // the `dir` argument, unchanged
    bool generate_profile = true;
    bool include_zarn = true;
};

// Installs the loader into the official launcher's directory: both version JSONs, the Zarn jar
// and (unless switched off) the launcher profile.
Result<void> install_client(const ui::cli::ProgressSender& progress, const ClientRequest& request);

} // namespace velmora::actions::client

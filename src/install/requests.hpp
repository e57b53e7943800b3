#pragma once

#include "net/loader_type.hpp"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

namespace velmora::install {

// What every install command is given. Values are checked where the installation needs them,
// after the requests that come first, so a failing request is what gets reported.
struct CommonArgs {
    std::optional<std::uint32_t> generation;
    std::optional<std::string> minecraft_version;
    // Empty when the command line named no loader this program knows.
    std::optional<net::LoaderType> loader_type;
    // "latest" or a version of the loader's list.
    std::string loader_version;
    std::optional<std::filesystem::path> dir;
    bool exclude_zarn = false;
};

struct ClientArgs {
    CommonArgs common;
    bool generate_profile = true;
};

// `server ... run`: install when needed, then start the server.
struct ServerRunArgs {
    std::optional<std::filesystem::path> java;
    std::optional<std::string> args;
};

struct ServerArgs {
    CommonArgs common;
    bool download_minecraft = true;
    std::optional<ServerRunArgs> run;
};

struct PrismArgs {
    CommonArgs common;
    bool copy_profile_path = false;
    bool generate_zip = true;
};

using InstallRequest = std::variant<ClientArgs, ServerArgs, PrismArgs>;

} // namespace velmora::install

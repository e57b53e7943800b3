#pragma once

#include "net/loader_type.hpp"
#include "platform/zip_archive.hpp"
#include "result.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::actions::server {

// The launch jar's file name: the loader word followed by "-server-launch.jar".
std::string launch_jar_name(net::LoaderType loader_type);

// Builds the launch jar for `server_dir` in a temporary file beside its target and hands back
// the finished writer unpublished: the carried launcher's entries (copied as stored),
// velmora-args.json when a Zarn jar is given, a new manifest with the Class-Path of the
// downloaded paths and the Minecraft-Version, and for Fabric fabric-server-launch.properties.
// A path outside `server_dir` fails with "prefix not found".
Result<platform::ZipWriter>
build_launch_jar(const std::filesystem::path& server_dir, std::string_view game_version,
                 net::LoaderType loader_type, std::string_view fabric_main_class,
                 std::string_view launch_main_class,
                 const std::vector<std::filesystem::path>& downloaded_paths,
                 const std::optional<std::filesystem::path>& zarn_jar_path,
                 const std::vector<std::string>& jvm_args);

// Builds the launch jar as build_launch_jar does and publishes it: it replaces an earlier one only
// when finished.
Result<void> write_launch_jar(const std::filesystem::path& server_dir,
                              std::string_view game_version, net::LoaderType loader_type,
                              std::string_view fabric_main_class,
                              std::string_view launch_main_class,
                              const std::vector<std::filesystem::path>& downloaded_paths,
                              const std::optional<std::filesystem::path>& zarn_jar_path,
                              const std::vector<std::string>& jvm_args);

} // namespace velmora::actions::server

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

// The launch jar's manifest attribute that records the SHA-1 (hex) of the server.jar published
// together with it, so that `run` can tell that server.jar is still that one; k_no_server_jar when
// the installation published none.
inline constexpr std::string_view k_server_jar_sha1_attribute = "Server-Jar-SHA1";
inline constexpr std::string_view k_no_server_jar = "none";

// What a launch jar is built from.
struct LaunchJarContent {
    std::filesystem::path server_dir;
    std::string game_version; // recorded as Minecraft-Version
    net::LoaderType loader_type = net::LoaderType::Fabric;
    // The loader's main class for fabric-server-launch.properties (Fabric only).
    std::string fabric_main_class;
    // What the jar starts: its Main-Class, or with Zarn the main_class of velmora-args.json.
    std::string launch_main_class;
    // The downloaded jars below server_dir, in Class-Path order.
    std::vector<std::filesystem::path> downloaded_paths;
    std::optional<std::filesystem::path> zarn_jar_path;
    std::vector<std::string> jvm_args; // handed on in velmora-args.json
    // The SHA-1 of the server.jar published with the launch jar; none when there is none.
    std::optional<std::string> server_jar_sha1;
};

// Builds the launch jar for `content.server_dir` in a temporary file beside its target and
// hands back the finished writer unpublished: the carried launcher's entries (copied as stored),
// velmora-args.json when a Zarn jar is given, a new manifest with the Class-Path of the
// downloaded paths, the server jar's record and the Minecraft-Version, and for Fabric
// fabric-server-launch.properties (its value escaped as the properties format needs).
// A path outside the server directory fails with "prefix not found"; a manifest value holding
// CR, LF or NUL with check_manifest_value's failure, before anything is written.
Result<platform::ZipWriter> build_launch_jar(const LaunchJarContent& content);

// Builds the launch jar as build_launch_jar does and publishes it: it replaces an earlier one only
// when finished.
Result<void> write_launch_jar(const LaunchJarContent& content);

} // namespace velmora::actions::server

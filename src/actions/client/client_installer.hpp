#pragma once

#include "actions/install_target.hpp"
#include "actions/progress.hpp"
#include "net/loader_type.hpp"
#include "net/meta/meta.hpp"
#include "net/records/records.hpp"
#include "result.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <optional>
#include <string_view>

namespace velmora::actions::client {

// What the install task hands the client installer.
struct ClientRequest : InstallTarget {
    std::filesystem::path launcher_dir; // the `dir` argument, unchanged
    bool generate_profile = true;
};

// Refuses an id that would not name exactly one directory below `versions` (see
// platform::is_plain_name); the message shows the id with its control characters escaped.
Result<void> check_version_id(std::string_view id);

// Refuses a loader version id that would take the directory of the vanilla version installed
// with it (the same id, also but for the case of ASCII letters); the message shows the id.
Result<void> check_loader_id(std::string_view loader_id, std::string_view vanilla_id);

// Puts "-javaagent:{agent_path}" first among the JVM arguments, adding "arguments" and its "jvm"
// array as last keys where they are missing. A level of another kind is left as it is.
void insert_agent_argument(nlohmann::ordered_json& launch_json, std::string_view agent_path);

// Installs the loader into the official launcher's directory: both version JSONs, the Zarn jar
// (named by an absolute path in the loader JSON) and (unless switched off) the launcher profile.
// Holds the directory's installation lock throughout; each version directory replaces its
// earlier one only once complete, a profiles file that cannot be updated fails the run before
// any version is written, and a directory whose real path is not UTF-8 is refused.
Result<void> install_client(const actions::ProgressSender& progress, const ClientRequest& request);

} // namespace velmora::actions::client

#pragma once

#include "net/loader_type.hpp"
#include "net/meta/meta.hpp"
#include "net/records/records.hpp"
#include "result.hpp"

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

namespace velmora::net {

// A loader launch JSON as served, with its own `id`.
struct LoaderLaunchJson {
    std::string id;
    nlohmann::ordered_json json;
};

// Fetches the loader's launch JSON (client profile form, or the server form) and prepares it:
// `inheritsFrom` names the installed vanilla id ({plain game version}-gen{N}), the intermediary
// entries point at the project's dorvent intermediary under <maven>/releases/ (without the
// digests of the artifact they replaced), and the generation libraries are appended.
// `game_version` is the name the document is requested for (possibly side-suffixed);
// `inherits_version` is the plain game version id.
Result<LoaderLaunchJson> fetch_loader_launch_json(std::string_view game_version,
                                                  std::string_view inherits_version,
                                                  LoaderType loader_type,
                                                  const LoaderVersion& loader_version,
                                                  Generation generation, bool server_form);

} // namespace velmora::net

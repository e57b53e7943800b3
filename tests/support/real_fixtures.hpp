#pragma once

#include <string>

namespace velmora::testing {

// A launcher_profiles.json as the official launcher writes it, kept with the shared fixtures.
inline const std::string k_real_launcher_profiles =
    std::string(VELMORA_SHARED_FIXTURES) + "/real/official-launcher/launcher_profiles.json";

} // namespace velmora::testing

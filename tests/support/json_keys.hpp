#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace velmora::testing {

// The keys of a JSON object in their order in the document.
inline std::vector<std::string> keys_of(const nlohmann::ordered_json& object) {
    std::vector<std::string> keys;
    for (const auto& item : object.items()) {
        keys.push_back(item.key());
    }
    return keys;
}

} // namespace velmora::testing

#include "net/http/config.hpp"

#include <cstdlib>

namespace velmora::net {

namespace {

std::string base_url(const char* variable, std::string_view fallback) {
    const char* value = std::getenv(variable);
    std::string url =
        (value != nullptr && *value != '\0') ? std::string(value) : std::string(fallback);
    while (!url.empty() && url.back() == '/') {
        url.pop_back();
    }
    return url;
}

} // namespace

std::string meta_base_url() {
    return base_url("VELMORA_META_URL", "https://meta.velmoramc.net");
}

std::string maven_base_url() {
    return base_url("VELMORA_MAVEN_URL", "https://maven.velmoramc.net");
}

std::string manifest_base_url() {
    return base_url("VELMORA_MANIFEST_URL", "https://velmoramc.net");
}

std::string game_libraries_base_url() {
    return base_url("VELMORA_GAME_LIBRARIES_URL", "https://libraries.minecraft.net");
}

} // namespace velmora::net

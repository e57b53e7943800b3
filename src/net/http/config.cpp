#include "net/http/config.hpp"

#include "platform/environment.hpp"

#include <charconv>
#include <cstdlib>
#include <string_view>

namespace velmora::net {

namespace {

std::string base_url(const char* variable, std::string_view fallback) {
    // UTF-8 on every platform: a host name may be an internationalised one.
    const auto value = platform::environment_variable(variable);
    std::string url = value && !value->empty() ? *value : std::string(fallback);
    while (!url.empty() && url.back() == '/') {
        url.pop_back();
    }
    return url;
}

// A mistyped limit must not leave a transfer without one, so anything but a whole number of
// seconds above zero falls back to the default.
std::chrono::seconds seconds_from(const char* variable, std::chrono::seconds fallback) {
    const char* value = std::getenv(variable);
    if (value == nullptr) {
        return fallback;
    }
    const std::string_view text(value);
    long long seconds = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), seconds);
    if (error != std::errc() || end != text.data() + text.size() || seconds <= 0) {
        return fallback;
    }
    return std::chrono::seconds(seconds);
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

std::chrono::seconds connect_timeout() {
    return seconds_from("VELMORA_CONNECT_TIMEOUT", std::chrono::seconds(10));
}

std::chrono::seconds stall_timeout() {
    return seconds_from("VELMORA_STALL_TIMEOUT", std::chrono::seconds(30));
}

} // namespace velmora::net

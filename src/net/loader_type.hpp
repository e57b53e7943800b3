#pragma once

#include "platform/ascii_case.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velmora::net {

// The mod loaders, in the order in which lists name them.
enum class LoaderType : std::uint8_t { Fabric = 0, Quilt = 1 };

// Everything that differs between the loaders, in one place.
struct LoaderDescriptor {
    LoaderType type;
    // The command-line word, the word before "-loader" in launch JSON paths and the first part
    // of the launch jar's name.
    std::string_view word;
    // The word shown in texts, profile and instance names.
    std::string_view display_name;
    // The list name of the metadata server's loader versions.
    std::string_view list_name;
    // The loader's component uid in an MMC/Prism instance.
    std::string_view component_uid;
    // The member of the server launch JSON that names the class to start.
    std::string_view server_main_class_key;
};

inline constexpr std::array<LoaderDescriptor, 2> k_loaders{{
    {LoaderType::Fabric, "fabric", "Fabric", "fabric-loader", "net.fabricmc.fabric-loader",
     "mainClass"},
    {LoaderType::Quilt, "quilt", "Quilt", "quilt-loader", "org.quiltmc.quilt-loader",
     "launcherMainClass"},
}};

constexpr const LoaderDescriptor& loader(LoaderType type) {
    switch (type) {
    case LoaderType::Fabric:
        return k_loaders[0];
    case LoaderType::Quilt:
        return k_loaders[1];
    }
    return k_loaders[0];
}

static_assert(loader(LoaderType::Fabric).type == LoaderType::Fabric &&
              loader(LoaderType::Quilt).type == LoaderType::Quilt);

// The failure when a command names no loader of the table.
inline constexpr std::string_view k_unsupported_loader = "Unsupported loader type!";

// The loader whose word is `text` but for the case of ASCII letters.
constexpr std::optional<LoaderType> loader_named(std::string_view text) {
    for (const auto& descriptor : k_loaders) {
        if (platform::equal_ignoring_case(text, descriptor.word)) {
            return descriptor.type;
        }
    }
    return std::nullopt;
}

constexpr std::string_view display_name(LoaderType type) {
    return loader(type).display_name;
}
constexpr std::string_view loader_word(LoaderType type) {
    return loader(type).word;
}
constexpr std::string_view component_uid(LoaderType type) {
    return loader(type).component_uid;
}

} // namespace velmora::net

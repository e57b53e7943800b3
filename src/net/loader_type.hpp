#pragma once

#include <cstdint>
#include <string_view>

namespace velmora::net {

// The two mod loaders, in this order.
enum class LoaderType : std::uint8_t { Fabric = 0, Quilt = 1 };

// "Fabric" / "Quilt": the word shown in texts, profile and instance names.
constexpr std::string_view display_name(LoaderType type) {
    return type == LoaderType::Fabric ? "Fabric" : "Quilt";
}

// "fabric" / "quilt": the command-line word, the word before "-loader" in launch JSON paths
// and the first part of the launch jar name.
constexpr std::string_view loader_word(LoaderType type) {
    return type == LoaderType::Fabric ? "fabric" : "quilt";
}

// "fabric-loader" / "quilt-loader": the list name of the metadata server's loader versions.
constexpr std::string_view list_word(LoaderType type) {
    return type == LoaderType::Fabric ? "fabric-loader" : "quilt-loader";
}

// The component uid of the loader in an MMC/Prism instance.
constexpr std::string_view component_uid(LoaderType type) {
    return type == LoaderType::Fabric ? "net.fabricmc.fabric-loader" : "org.quiltmc.quilt-loader";
}

} // namespace velmora::net

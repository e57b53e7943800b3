#pragma once

#include "net/loader_type.hpp"
#include "net/meta/meta.hpp"
#include "net/records/records.hpp"

#include <optional>

namespace velmora::actions {

// What every installer puts in place: a game version with the intermediary that serves it, and
// a loader of the generation.
struct InstallTarget {
    net::MinecraftVersion game_version;
    std::optional<net::IntermediaryVersion> intermediary;
    net::Generation generation; // the `gen` argument, unchanged
    net::LoaderType loader_type = net::LoaderType::Fabric;
    net::LoaderVersion loader_version;
    bool include_zarn = true;
};

} // namespace velmora::actions

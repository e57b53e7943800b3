#pragma once

#include <string_view>

namespace velmora::net {

// The side of an installation: the client (launcher, instance) or a dedicated server.
enum class GameSide { Client, Server };

// "client" / "server": the side's word in messages and intermediary ids.
constexpr std::string_view side_word(GameSide side) {
    return side == GameSide::Client ? "client" : "server";
}

constexpr GameSide other_side(GameSide side) {
    return side == GameSide::Client ? GameSide::Server : GameSide::Client;
}

} // namespace velmora::net

#pragma once

#include "install/requests.hpp"
#include "ui/parsed_arguments.hpp"

#include <optional>

namespace velmora::ui {

// The typed request of the chosen install command (client, server with or without run, prism),
// read once from the root parsed arguments; none when another command was chosen.
std::optional<install::InstallRequest> install_request(const ParsedArguments& root);

} // namespace velmora::ui

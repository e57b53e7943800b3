#pragma once

#include "actions/progress.hpp"
#include "install/requests.hpp"
#include "platform/process.hpp"
#include "result.hpp"

#include <memory>

namespace velmora::install {

// What an install command leaves behind for the front end.
struct Installed {
    // False when nothing was installed by this run (`server ... run` on an installed server),
    // so there is nothing to report.
    bool installed_now = true;
    // The started server of `server ... run`, else null.
    std::shared_ptr<platform::ChildProcess> server;
};

// Resolves the game and loader versions of the request, runs its installer (client, server with
// or without run, or instance) and sends its progress notes.
Result<Installed> install_task(InstallRequest request, actions::ProgressSender progress);

} // namespace velmora::install

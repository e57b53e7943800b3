#pragma once

#include "actions/install_target.hpp"
#include "actions/progress.hpp"
#include "net/loader_type.hpp"
#include "net/meta/meta.hpp"
#include "net/records/records.hpp"
#include "platform/directory_lock.hpp"
#include "platform/process.hpp"
#include "platform/temp_file.hpp"
#include "platform/zip_archive.hpp"
#include "result.hpp"

#include <filesystem>
#include <optional>
#include <string>

namespace velmora::actions::server {

// What the install task hands the server installer.
struct ServerRequest : InstallTarget {
    std::filesystem::path server_dir; // the `dir` argument, unchanged
    bool download_minecraft = true;
};

// Installs a dedicated server: libraries (downloaded side by side), the Zarn jar, the launch
// jar and, when asked, the game's server.jar. Holds the server directory's installation lock
// throughout; server.jar and the launch jar replace their predecessors together, so the pair
// always matches. Sends no note at 1.0; the caller does.
Result<void> install_server(const actions::ProgressSender& progress, const ServerRequest& request);

// Creates the server directory when missing and takes its installation lock (see
// actions::lock_install_directory, which sends its wait note at `fraction`), then removes what a
// killed run left under temporary names there and anywhere below its libraries folder.
Result<platform::DirectoryLock> lock_server_directory(const actions::ProgressSender& progress,
                                                      float fraction,
                                                      const std::filesystem::path& server_dir);

// install_server for a caller that already holds the server directory's lock.
Result<void> install_server_locked(const actions::ProgressSender& progress,
                                   const ServerRequest& request);

// Renames the new server.jar (when there is one) and then the finished launch jar into place
// under one commit hold, so an interrupt finds the old pair or the new one. A directory at
// either target fails ("Is a directory (os error 21)") before anything is replaced; a rename
// that fails after server.jar's puts the earlier server.jar back (or removes the new one when
// there was none), so a failure leaves both names as they were.
Result<void> publish_together(std::optional<platform::TempFile>& server_jar,
                              platform::ZipWriter& launch_jar);

// A server started by run_server.
struct StartedServer {
    bool installed_now = false;
    platform::ChildProcess process;
};

// Under the server directory's installation lock: installs the server unless a launch jar
// recording the same game version is present with what it names (the files of its Class-Path,
// and the server.jar it was published with, by the SHA-1 it records; a launch jar without that
// record counts by its version alone), then starts it (sharing the console) and releases the
// lock. From then on interrupts are left to the server; the caller waits for it. An installation
// that would replace a server.jar the launch jar does not record as its own fails instead, with
// nothing changed.
Result<StartedServer> run_server(const actions::ProgressSender& progress,
                                 const ServerRequest& request,
                                 const std::optional<std::filesystem::path>& java,
                                 const std::optional<std::string>& args);

} // namespace velmora::actions::server

#pragma once

#include "actions/progress.hpp"
#include "platform/directory_lock.hpp"
#include "platform/temp_file.hpp"
#include "platform/utf8.hpp"
#include "result.hpp"

#include <filesystem>

namespace velmora::actions {

// Takes the installation lock on `dir` (which exists) for the whole installation; while another
// installer holds it, says so above the bar (at `fraction`) and waits. Then removes what a killed
// run left in `dir` under temporary names.
inline Result<platform::DirectoryLock> lock_install_directory(const ProgressSender& progress,
                                                              float fraction,
                                                              const std::filesystem::path& dir) {
    auto lock = VELMORA_TRY(platform::DirectoryLock::acquire(dir, [&] {
        send_progress(progress, fraction,
                      "Waiting for another installation in " + platform::path_text(dir) +
                          " to finish...");
    }));
    platform::remove_stale_temporaries(dir);
    return lock;
}

} // namespace velmora::actions

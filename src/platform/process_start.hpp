#pragma once

#include "result.hpp"

namespace velmora::platform {

// Makes the process safe in the environment it was started in. Called first thing in main,
// before anything opens a descriptor or starts a thread. On POSIX a standard descriptor (0, 1
// or 2) that was closed at start is opened on /dev/null, so that no connection or file of ours
// takes its number and receives what is written to the standard streams; and SIGXFSZ is
// ignored, so that a write past the file size limit fails ("File too large (os error 27)") like
// a full disk instead of ending the process. Nothing to do on Windows, where a missing standard
// handle is no number that a socket or file could take. Failure: /dev/null cannot be opened.
Result<void> prepare_process();

} // namespace velmora::platform

#include "platform/process_start.hpp"

namespace velmora::platform {

// The C runtime keeps descriptors 0 to 2 for the standard streams even when a standard handle is
// missing, and sockets are handles of their own, so nothing of ours can take a stream's place.
// There is no file size signal either.
Result<void> prepare_process() {
    return {};
}

} // namespace velmora::platform

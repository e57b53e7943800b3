#pragma once

#include "runtime/channel.hpp"

#include <string>
#include <utility>

namespace velmora::actions {

// One note of an installation to whoever shows it: the share completed (0 to 1) and a text.
struct ProgressMessage {
    float fraction = 0.0F;
    std::string text;

    bool operator==(const ProgressMessage&) const = default;
};

using ProgressSender = runtime::Sender<ProgressMessage>;

// Sends a note; a receiver that is gone only means nobody watches any more, so the work goes on.
inline void send_progress(const ProgressSender& progress, float fraction, std::string text) {
    static_cast<void>(progress.send(ProgressMessage{fraction, std::move(text)}));
}

} // namespace velmora::actions

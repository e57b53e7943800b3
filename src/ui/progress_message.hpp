#pragma once

#include <string>

namespace velmora::ui {

// One note of the install task to the front end: the share completed (0 to 1) and a text.
struct ProgressMessage {
    float fraction = 0.0F;
    std::string text;

    bool operator==(const ProgressMessage&) const = default;
};

} // namespace velmora::ui

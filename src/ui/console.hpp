#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace velmora::ui {

// Writes `text` to standard output as it is.
void print(std::string_view text);

// "Using Intermediary Generation: N" when a generation was chosen, flushed at once because the
// requests that follow may take a while.
void print_generation_line(const std::optional<std::uint32_t>& generation);

} // namespace velmora::ui

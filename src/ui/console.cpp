/*
 * Writes text unchanged to standard output and prints the generation notice only when a generation
 * is set.
 */
#include "ui/console.hpp"

#include <cstdio>
#include <string>

namespace velmora::ui {

void print(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
}

void print_generation_line(const std::optional<std::uint32_t>& generation) {
    if (generation) {
        print("Using Intermediary Generation: " + std::to_string(*generation) + "\n");
        std::fflush(stdout);
    }
}

} // namespace velmora::ui

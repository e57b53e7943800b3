#pragma once

// A whole directory tree with what every file holds, for tests that check that a failed run left
// a tree exactly as it found it.

#include "support/temp_dir.hpp"

#include <fmt/format.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace velmora::testing {

// Every entry below `root` by its relative path ("/" separated): a directory as "<directory>", a
// symbolic link as "-> " and what it names, a FIFO or device as such, a short file as its bytes and
// a longer one (a jar, a launch JSON) as its size and a hash of its bytes, so that a failure stays
// readable.
inline std::map<std::string, std::string> tree_contents(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    constexpr std::size_t k_shown_whole = 80;
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const std::string name = entry.path().lexically_relative(root).generic_string();
        if (entry.is_symlink()) {
            tree[name] = "-> " + fs::read_symlink(entry.path()).string();
        } else if (entry.is_directory()) {
            tree[name] = "<directory>";
        } else if (!entry.is_regular_file()) {
            tree[name] = "<not a regular file>"; // a FIFO's reader would wait for a writer
        } else {
            const std::string bytes = read_file(entry.path());
            tree[name] = bytes.size() <= k_shown_whole
                             ? bytes
                             : fmt::format("<{} bytes, hash {:016x}>", bytes.size(),
                                           std::hash<std::string>{}(bytes));
        }
    }
    return tree;
}

} // namespace velmora::testing

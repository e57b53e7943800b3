#pragma once

// Snapshots of directory trees for the fault-injection suite: what a run left on disk, in a form
// that compares equal for two installations that differ only where the program may differ
// (the installed launcher profile's date-times, the order of a launch jar's Class-Path, the
// directory it was installed in).

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velmora::testing {

// One entry of a tree: a directory, or a file with its bytes and the normalised form that two
// equivalent results share (archives as their entries, the profiles file without date-times).
struct TreeEntry {
    bool directory = false;
    std::string bytes;
    std::string normalised;

    bool operator==(const TreeEntry& other) const {
        return directory == other.directory && normalised == other.normalised;
    }
};

// Every entry below a directory by its relative path ("/" separated, directories without a
// trailing slash); `skip` names top-level entries that are left out.
using Tree = std::map<std::string, TreeEntry>;

// Reads the whole tree below `root`; in the normalised forms `root` itself is written "{dir}".
// A missing root gives an empty tree.
Tree snapshot(const std::filesystem::path& root, const std::vector<std::string>& skip = {});

// One line per path that differs between `expected` and `actual` ("missing", "unexpected",
// "differs"), empty when the trees are equal.
std::string tree_difference(const Tree& expected, const Tree& actual);

// The entries of a ZIP archive in their order, each name with its whole content (CRC-checked),
// or a description of why the archive cannot be read.
std::pair<std::vector<std::pair<std::string, std::string>>, std::string>
read_archive(const std::filesystem::path& path);

// The value of a main attribute in a jar manifest's text (continuation lines joined), if any.
std::optional<std::string> manifest_attribute(const std::string& manifest, const std::string& name);

// Temporary files that a failed write may leave beside its target: hidden names ending in
// ".tmp" or ".part" anywhere in the tree.
std::vector<std::string> temporary_files(const Tree& tree);

} // namespace velmora::testing

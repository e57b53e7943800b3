/*
 * Provides a self-removing temporary directory and small file helpers for tests. TempDir picks a
 * random name, creates it, keeps its canonical path, and on destruction makes directories writable
 * before deleting the tree. Moving hands the directory over, so exactly one object removes it. The
 * free functions read, write and list files, and check the form of a profile date-time text.
 */
#include "support/temp_dir.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <vector>

namespace velmora::testing {

namespace fs = std::filesystem;

TempDir::TempDir() : TempDir("velmora-test") {}

// Names look like "velmora-test-" followed by 12 hex digits: shifting the 64-bit draw right by 16
// leaves 48 bits, zero-padded to 12 digits. If the name already exists, create_directory returns
// false with no error and a new name is drawn; a real error ends the attempts and the constructor
// throws. canonical resolves symbolic links in the base, and on failure the unresolved path is
// kept.
TempDir::TempDir(const std::string& prefix) {
    std::error_code error;
    fs::path base = fs::temp_directory_path(error);
    if (error) {
        base = "/tmp";
    }
    // create_directory reports whether it made the directory, so a name another run took is
    // never shared.
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = base / fmt::format("{}-{:012x}", prefix, random() >> 16U);
        if (fs::create_directory(candidate, error)) {
            m_path = fs::canonical(candidate, error);
            if (error) {
                m_path = candidate;
            }
            return;
        }
        if (error) {
            break;
        }
    }
    throw std::runtime_error("cannot create a temporary directory in " + base.string());
}

// Owner rwx is added to a directory before the iterator descends into it, so even an unreadable
// directory can be listed and emptied. Files are left alone, since unlinking needs only write
// access to their directory. Symlinks are skipped so that nothing they point to is changed. Every
// error is ignored, so the destructor never throws.
TempDir::~TempDir() {
    if (!m_path.empty()) {
        std::error_code error;
        // Tests may leave read-only entries; make them writable so that removal succeeds.
        for (auto it = fs::recursive_directory_iterator(m_path, error);
             !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
            std::error_code ignored;
            if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
            }
        }
        fs::remove_all(m_path, error);
    }
}

TempDir::TempDir(TempDir&& other) noexcept : m_path(std::move(other.m_path)) {
    other.m_path.clear();
}

// `old` takes over the directory this object held and deletes it when it leaves scope. A self-move
// changes nothing.
TempDir& TempDir::operator=(TempDir&& other) noexcept {
    if (this != &other) {
        TempDir old(std::move(*this));
        m_path = std::move(other.m_path);
        other.m_path.clear();
    }
    return *this;
}

// Errors from create_directories are ignored on purpose: a missing parent then makes the open
// fail, which the check after close reports. An existing file is truncated and replaced.
void write_file(const fs::path& path, const std::string& bytes) {
    std::error_code error;
    if (path.has_parent_path()) {
        fs::create_directories(path.parent_path(), error);
    }
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        throw std::runtime_error("cannot read " + path.string());
    }
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Holds names only, in byte order. Without an error_code, a missing `dir` throws
// std::filesystem::error.
std::vector<std::string> directory_listing(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::directory_iterator(dir)) {
        names.push_back(item.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::size_t entry_count(const std::filesystem::path& dir) {
    return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator(dir), {}));
}

// is_directory follows links, so a symlink to a directory gets a trailing "/" but is not descended
// into.
std::vector<std::string> tree_listing(const std::filesystem::path& dir) {
    std::vector<std::string> names;
    for (const auto& item : std::filesystem::recursive_directory_iterator(dir)) {
        names.push_back(std::filesystem::relative(item.path(), dir).generic_string() +
                        (item.is_directory() ? "/" : ""));
    }
    std::sort(names.begin(), names.end());
    return names;
}

// Field values are not range-checked, so a month of 99 still passes. A text of exactly 20
// characters, the 19 of the shape plus Z, has an empty fraction and is accepted.
bool is_profile_date_time(const std::string& text) {
    const std::string shape = "dddd-dd-ddTdd:dd:dd";
    if (text.size() < shape.size() + 1 || text.back() != 'Z') {
        return false;
    }
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool digit = text[i] >= '0' && text[i] <= '9';
        if (shape[i] == 'd' ? !digit : text[i] != shape[i]) {
            return false;
        }
    }
    const std::string fraction = text.substr(shape.size(), text.size() - shape.size() - 1);
    if (fraction.empty()) {
        return true;
    }
    // `digits` excludes the leading dot: ".123" gives 3 and is accepted, while ".1234" gives 4 and
    // is rejected.
    const std::size_t digits = fraction.size() - 1;
    return fraction[0] == '.' && (digits == 3 || digits == 6 || digits == 9) &&
           fraction.find_first_not_of("0123456789", 1) == std::string::npos;
}

} // namespace velmora::testing

#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace velmora::testing {

// A fresh directory below the system's temporary directory, removed with everything in it when
// the object is destroyed. Move-only.
class TempDir {
  public:
    // Creates "<tmp>/velmora-test-XXXXXX". Throws std::runtime_error when that fails.
    TempDir();
    // Creates "<tmp>/<prefix>-XXXXXX".
    explicit TempDir(const std::string& prefix);
    ~TempDir();
    TempDir(TempDir&& other) noexcept;
    TempDir& operator=(TempDir&& other) noexcept;
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The directory (absolute, canonical).
    const std::filesystem::path& path() const { return m_path; }
    // The directory joined with `relative`.
    std::filesystem::path operator/(const std::filesystem::path& relative) const {
        return m_path / relative;
    }

  private:
    std::filesystem::path m_path;
};

// Writes `bytes` to `path`, creating missing parent directories. Throws std::runtime_error on
// failure.
void write_file(const std::filesystem::path& path, const std::string& bytes);
// The whole content of `path`. Throws std::runtime_error when it cannot be read.
std::string read_file(const std::filesystem::path& path);

// The names of the entries of `dir`, sorted.
std::vector<std::string> directory_listing(const std::filesystem::path& dir);

// How many entries `dir` holds (not counting those below them).
std::size_t entry_count(const std::filesystem::path& dir);

// The paths of every entry below `dir`, relative with "/" separators, sorted; directories end in
// "/".
std::vector<std::string> tree_listing(const std::filesystem::path& dir);

// Whether `text` has the form of a launcher profile's date-time: "YYYY-MM-DDTHH:MM:SS", then
// nothing or "." with 3, 6 or 9 digits, then "Z".
bool is_profile_date_time(const std::string& text);

} // namespace velmora::testing

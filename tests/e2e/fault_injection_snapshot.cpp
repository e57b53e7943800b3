/*
 * Snapshots an installation directory into a Tree of relative paths, where each entry is either a
 * directory or a file's bytes plus a normalised form that hides differences between runs. Jars and
 * zips are compared entry by entry, with the manifest's Class-Path sorted. Profiles files get
 * their installed profiles' date-times blanked, and every occurrence of the root path becomes
 * {dir}. tree_difference reports which paths two snapshots lack, add or hold differently, and
 * temporary_files finds leftover download files. read_archive and manifest_attribute let tests
 * look inside a jar directly.
 */
#include "e2e/fault_injection_snapshot.hpp"

#include "support/temp_dir.hpp"

#include <nlohmann/json.hpp>
#include <zip.h>

#include <algorithm>
#include <memory>
#include <sstream>

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

// Discards rather than closes: the archive is opened read-only, so there is nothing to write.
struct ArchiveCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

bool ends_with(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The manifest's logical lines: continuations joined, any of CR LF, LF or CR ending a line.
std::vector<std::string> manifest_lines(const std::string& manifest) {
    // Splits into physical lines first; a final line with no line end is kept only if it is not
    // empty.
    std::vector<std::string> physical;
    std::string line;
    for (std::size_t i = 0; i < manifest.size(); ++i) {
        const char c = manifest[i];
        if (c == '\r' || c == '\n') {
            physical.push_back(line);
            line.clear();
            // A CR followed by LF ends a single line, not two.
            if (c == '\r' && i + 1 < manifest.size() && manifest[i + 1] == '\n') {
                ++i;
            }
        } else {
            line += c;
        }
    }
    if (!line.empty()) {
        physical.push_back(line);
    }
    std::vector<std::string> logical;
    for (const auto& text : physical) {
        // A line starting with a space continues the previous one, minus that space: "A: x\r\n
        // y\n" gives "A: xy"; a continuation with no line before it stays a line of its own.
        if (!text.empty() && text[0] == ' ' && !logical.empty()) {
            logical.back() += text.substr(1);
        } else {
            logical.push_back(text);
        }
    }
    return logical;
}

// The manifest with its Class-Path entries sorted: the libraries are listed in the order their
// downloads finished, which differs from run to run.
std::string normalised_manifest(const std::string& manifest) {
    std::string result;
    for (const auto& line : manifest_lines(manifest)) {
        if (line.starts_with("Class-Path:")) {
            // 11 is the length of "Class-Path:"; the paths split on whitespace, and continuations
            // are already joined.
            std::istringstream words(line.substr(11));
            std::vector<std::string> paths;
            for (std::string word; words >> word;) {
                paths.push_back(word);
            }
            std::sort(paths.begin(), paths.end());
            // Rewritten on one unwrapped line with single spaces, so wrapping and order
            // differences no longer show.
            result += "Class-Path:";
            for (const auto& path : paths) {
                result += " " + path;
            }
        } else {
            result += line;
        }
        // Every logical line ends with "\n", whatever line ends the original used.
        result += "\n";
    }
    return result;
}

std::string normalised_archive(const fs::path& path) {
    const auto [entries, error] = read_archive(path);
    if (!error.empty()) {
        // Keeps the error as text, so an unreadable archive still gives a form that can be
        // compared.
        return "<not a readable archive: " + error + ">";
    }
    std::string result;
    for (const auto& [name, content] : entries) {
        result += "entry " + name + "\n";
        // Entries stay in archive order; only the manifest is rewritten.
        result += name == "META-INF/MANIFEST.MF" ? normalised_manifest(content) : content;
        result += "\n";
    }
    return result;
}

// The profiles file with the installed profiles' date-times blanked: they record when the run
// happened. The user's own profiles keep theirs.
std::string normalised_profiles(const std::string& bytes) {
    nlohmann::ordered_json document;
    try {
        document = nlohmann::ordered_json::parse(bytes);
    } catch (const nlohmann::json::exception& error) {
        // Carries the parser's message, so a broken profiles file gives a stable form instead of
        // an exception.
        return std::string("<not JSON: ") + error.what() + ">";
    }
    if (document.is_object() && document.contains("profiles") && document["profiles"].is_object()) {
        for (auto& [name, profile] : document["profiles"].items()) {
            // Only profiles named as installed ones are blanked; a user's own profiles keep their
            // date-times.
            if (!name.starts_with("Velmora Gen")) {
                continue;
            }
            for (const char* key : {"created", "lastUsed"}) {
                if (profile.is_object() && profile.contains(key) && profile[key].is_string()) {
                    profile[key] = "<date-time>";
                }
            }
        }
    }
    // ordered_json keeps the file's key order, so the dump differs only where the values differ.
    return document.dump();
}

std::string normalised(const fs::path& path, const std::string& bytes) {
    const std::string name = path.filename().string();
    // An archive name with a body not starting "PK" is compared by its bytes, since it cannot be
    // opened as a zip.
    if (ends_with(name, ".jar") || ends_with(name, ".zip")) {
        // A jar that a download filled with something else keeps its bytes as its form.
        return bytes.starts_with("PK") ? normalised_archive(path) : bytes;
    }
    if (name == "launcher_profiles.json" || name == "launcher_profiles_microsoft_store.json") {
        return normalised_profiles(bytes);
    }
    return bytes;
}

} // namespace

// A root that does not exist gives an empty tree, so a directory that was never created snapshots
// as nothing.
Tree snapshot(const fs::path& root, const std::vector<std::string>& skip) {
    Tree tree;
    std::error_code error;
    if (!fs::exists(root, error)) {
        return tree;
    }
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
         ++it) {
        const std::string relative = fs::relative(it->path(), root).generic_string();
        // Skipping applies only at depth 0; a skipped directory's contents are not visited.
        if (it.depth() == 0 && std::find(skip.begin(), skip.end(), relative) != skip.end()) {
            it.disable_recursion_pending();
            continue;
        }
        TreeEntry entry;
        if (it->is_directory()) {
            entry.directory = true;
        } else {
            entry.bytes = read_file(it->path());
            entry.normalised = normalised(it->path(), entry.bytes);
            // Installed files may name where they were installed.
            const std::string place = root.string();
            for (std::size_t at = 0;
                 (at = entry.normalised.find(place, at)) != std::string::npos;) {
                entry.normalised.replace(at, place.size(), "{dir}");
            }
        }
        tree.emplace(relative, std::move(entry));
    }
    return tree;
}

std::string tree_difference(const Tree& expected, const Tree& actual) {
    std::string lines;
    for (const auto& [path, entry] : expected) {
        const auto it = actual.find(path);
        if (it == actual.end()) {
            lines += "missing: " + path + "\n";
        } else if (!(it->second == entry)) {
            lines += "differs: " + path + "\n";
        }
    }
    for (const auto& [path, entry] : actual) {
        if (expected.count(path) == 0) {
            // A trailing slash marks an unexpected directory.
            lines += "unexpected: " + path + (entry.directory ? "/" : "") + "\n";
        }
    }
    return lines;
}

std::pair<std::vector<std::pair<std::string, std::string>>, std::string>
read_archive(const fs::path& path) {
    std::vector<std::pair<std::string, std::string>> entries;
    int code = 0;
    std::unique_ptr<zip_t, ArchiveCloser> archive(
        zip_open(path.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, code);
        std::string text = zip_error_strerror(&error);
        zip_error_fini(&error);
        return {entries, text};
    }
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t index = 0; index < count; ++index) {
        zip_stat_t stat;
        if (zip_stat_index(archive.get(), static_cast<zip_uint64_t>(index), 0, &stat) != 0) {
            return {entries, zip_strerror(archive.get())};
        }
        std::unique_ptr<zip_file_t, EntryCloser> file(
            zip_fopen_index(archive.get(), static_cast<zip_uint64_t>(index), 0));
        if (!file) {
            return {entries, zip_strerror(archive.get())};
        }
        // Sized from the entry's stated size; the loop accepts short reads, and a read of 0 or
        // less before the end counts as a truncated entry.
        std::string content(static_cast<std::size_t>(stat.size), '\0');
        std::size_t done = 0;
        while (done < content.size()) {
            const zip_int64_t n =
                zip_fread(file.get(), content.data() + done, content.size() - done);
            if (n <= 0) {
                return {entries, std::string("cannot read entry ") + stat.name + ": " +
                                     zip_file_strerror(file.get())};
            }
            done += static_cast<std::size_t>(n);
        }
        // Reading past the end makes libzip check the entry's CRC-32.
        char extra = 0;
        // A read of 0 at the end is the only good outcome: a negative result is a read or CRC
        // error, and a positive one means more data than the stated size.
        const zip_int64_t rest = zip_fread(file.get(), &extra, 1);
        if (rest != 0) {
            return {entries,
                    std::string("bad end of entry ") + stat.name + ": " +
                        (rest < 0 ? zip_file_strerror(file.get()) : "more data than its size")};
        }
        // On any error the entries read so far are returned with the message, so callers must
        // check the error before trusting the list.
        entries.emplace_back(stat.name, std::move(content));
    }
    return {entries, ""};
}

std::optional<std::string> manifest_attribute(const std::string& manifest,
                                              const std::string& name) {
    // Matches only the exact "Name: " form with one space, in the main section alone.
    const std::string prefix = name + ": ";
    for (const auto& line : manifest_lines(manifest)) {
        if (line.empty()) {
            break; // the main section ends at the first empty line
        }
        if (line.starts_with(prefix)) {
            return line.substr(prefix.size());
        }
    }
    return std::nullopt;
}

std::vector<std::string> temporary_files(const Tree& tree) {
    std::vector<std::string> found;
    for (const auto& [path, entry] : tree) {
        const std::string name = fs::path(path).filename().string();
        // Only files count, and they must be dot-named and end in .tmp or .part.
        if (!entry.directory && name.starts_with(".") &&
            (ends_with(name, ".tmp") || ends_with(name, ".part"))) {
            found.push_back(path);
        }
    }
    return found;
}

} // namespace velmora::testing

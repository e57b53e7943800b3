#include "actions/server/server_installer.hpp"

#include "platform/temp_file.hpp"
#include "platform/zip_archive.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <system_error>

namespace velmora::actions::server {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Every entry of `dir` (not below it) with a file's bytes or a link's target.
std::map<std::string, std::string> entries(const fs::path& dir) {
    std::map<std::string, std::string> found;
    for (const auto& entry : fs::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        found[name] = entry.is_symlink() ? "-> " + fs::read_symlink(entry.path()).string()
                                         : read_file(entry.path());
    }
    return found;
}

// A finished launch jar for `dir` holding one entry `content`, not yet published.
platform::ZipWriter finished_launch_jar(const fs::path& dir, const std::string& content) {
    auto writer = platform::ZipWriter::create_beside(dir / "fabric-server-launch.jar");
    EXPECT_TRUE(writer) << writer.error();
    EXPECT_TRUE(writer->add_file("content", content));
    EXPECT_TRUE(writer->finish());
    return std::move(*writer);
}

std::optional<platform::TempFile> new_server_jar(const fs::path& dir, const std::string& bytes) {
    auto file = platform::TempFile::create_beside(dir / "server.jar");
    EXPECT_TRUE(file) << file.error();
    EXPECT_TRUE(file->write(bytes));
    return std::move(*file);
}

struct EarlierCase {
    std::string name;
    // How the directory holds server.jar before: nothing, a file, a link to a file elsewhere.
    enum { None, File, Link } server_jar;
};

TEST(ServerPublishTest, ALaunchJarThatFailsAfterServerJarPutsTheEarlierServerJarBack) {
    const EarlierCase cases[] = {
        {"no earlier server.jar", EarlierCase::None},
        {"an earlier server.jar", EarlierCase::File},
        {"a link as server.jar", EarlierCase::Link},
    };
    for (const auto& c : cases) {
        TempDir temp;
        const fs::path dir = temp / "server";
        write_file(dir / "fabric-server-launch.jar", "earlier launch jar");
        write_file(temp / "shared" / "server.jar", "shared server jar");
        if (c.server_jar == EarlierCase::File) {
            write_file(dir / "server.jar", "earlier server jar");
        } else if (c.server_jar == EarlierCase::Link) {
            std::error_code no_links;
            fs::create_symlink(temp / "shared" / "server.jar", dir / "server.jar", no_links);
            if (no_links) {
                continue; // Wine makes no symbolic links
            }
        }
        const auto before = entries(dir);

        // The launch jar's temporary file goes elsewhere, so its rename fails once server.jar's
        // is done. (Moved rather than removed: on Windows a file removed while its run holds it
        // stays until the run lets go.)
        auto server_jar = new_server_jar(dir, "new server jar");
        auto launch_jar = finished_launch_jar(dir, "new");
        fs::rename(launch_jar.temp_path(), temp / "moved away");
        const auto published = publish_together(server_jar, launch_jar);
        ASSERT_FALSE(published) << c.name;
        // The system's text for a missing file differs between systems; its number does not.
        EXPECT_TRUE(published.error().ends_with("(os error 2)"))
            << c.name << ": " << published.error();
        EXPECT_EQ(entries(dir), before) << c.name;
        EXPECT_EQ(read_file(temp / "shared" / "server.jar"), "shared server jar") << c.name;

        // A publication that works leaves the new pair and nothing of the earlier server.jar.
        server_jar = new_server_jar(dir, "new server jar");
        auto second = finished_launch_jar(dir, "new");
        ASSERT_TRUE(publish_together(server_jar, second)) << c.name;
        const auto after = entries(dir);
        ASSERT_EQ(after.size(), 2U) << c.name;
        EXPECT_EQ(after.at("server.jar"), "new server jar") << c.name;
        EXPECT_NE(after.at("fabric-server-launch.jar"), "earlier launch jar") << c.name;
        EXPECT_EQ(read_file(temp / "shared" / "server.jar"), "shared server jar") << c.name;
    }
}

} // namespace
} // namespace velmora::actions::server

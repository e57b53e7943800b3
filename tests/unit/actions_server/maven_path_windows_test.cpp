#include "actions/server/jar_manifest.hpp"

#include <gtest/gtest.h>

#include <string>

namespace velmora::actions::server {
namespace {

// On Windows a coordinate whose path would hold a name Windows reads specially is refused like
// any other unsafe one, before anything is written.
TEST(MavenCoordinatePathWindowsTest, RefusesNamesWindowsReadsSpecially) {
    const std::string refused[] = {
        "a.b:c:1.0:natives", // a colon in the version makes an alternate data stream
        "org.con.x:lib:1",   // a device name as a group directory
        "g:aux:1",           // ... as the artifact
        "g:a:nul",           // ... as the version
        "g:a:1.0.",          // trailing dot
        "g:a:1 ",            // trailing space
        "g:a<b:1",
        "g:a:1?", // reserved characters
        "com1.x:a:1",
        "g:Lpt9:1" // numbered devices, any case
    };
    for (const auto& coordinate : refused) {
        const auto path = maven_coordinate_path(coordinate);
        ASSERT_FALSE(path) << coordinate << " gave " << *path;
        EXPECT_EQ(path.error(), "Invalid maven coordinate: " + coordinate);
    }
    const auto plain = maven_coordinate_path("net.fabricmc:fabric-loader:0.14.21");
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_EQ(*plain, "net/fabricmc/fabric-loader/0.14.21/fabric-loader-0.14.21.jar");
    ASSERT_TRUE(maven_coordinate_path("org.console:com10:1.0"));
}

} // namespace
} // namespace velmora::actions::server

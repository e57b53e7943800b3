// Jar paths of maven coordinates from server answers: whatever the text, a path that is given
// stays below the directory it is joined to.

#include "fuzz_support.hpp"

#include "actions/server/jar_manifest.hpp"

#include <cstdint>
#include <filesystem>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using velmora::fuzz::fuzz_check;
    const auto path =
        velmora::actions::server::maven_coordinate_path(velmora::fuzz::as_text(data, size));
    if (!path) {
        fuzz_check(path.error().starts_with("Invalid maven coordinate: "),
                   "the failure names the coordinate", path.error());
        return 0;
    }
    fuzz_check(path->ends_with(".jar"), "a jar path ends in .jar", *path);
    const std::filesystem::path relative(*path);
    fuzz_check(!relative.has_root_directory() && !relative.has_root_name(),
               "a jar path is relative", *path);
    for (const auto& component : relative) {
        fuzz_check(component != "..", "a jar path never climbs out", *path);
    }
    return 0;
}

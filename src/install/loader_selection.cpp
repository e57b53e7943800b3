/*
 * Picks one loader version from the metadata list: the keyword "latest" gives the first entry, and
 * any other text must equal a listed version exactly. Both cases fail with a message instead of
 * falling back to another entry.
 */
#include "install/loader_selection.hpp"

#include <algorithm>
#include <string>

namespace velmora::install {

Result<net::LoaderVersion> resolve_loader_version(std::string_view requested,
                                                  const std::vector<net::LoaderVersion>& versions) {
    // The keyword wins over a listed version literally named "latest".
    if (requested == "latest") {
        // An empty list fails only for "latest"; for other text the search below reports the name
        // as not found.
        if (versions.empty()) {
            return fail("Failed to find loader version in list");
        }
        return versions.front();
    }
    const auto found =
        std::find_if(versions.begin(), versions.end(),
                     [&](const net::LoaderVersion& v) { return v.version == requested; });
    if (found == versions.end()) {
        return fail("Could not find loader version: " + std::string(requested));
    }
    return *found;
}

} // namespace velmora::install

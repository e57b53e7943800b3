#include "actions/server/server_paths.hpp"

#include "net/http/url_path.hpp"
#include "platform/plain_name.hpp"
#include "platform/utf8.hpp"

namespace velmora::actions::server {

std::string library_url(std::string_view url, std::string_view jar_path) {
    std::string joined(url);
    // A repository address without its trailing slash would otherwise run the jar path into its
    // last segment.
    if (!joined.ends_with('/')) {
        joined += '/';
    }
    // The jar path is made of coordinate parts: each segment is data, the "/" between them is not.
    joined += net::encode_url_path(jar_path);
    return joined;
}

Result<std::filesystem::path> zarn_jar_location(const std::filesystem::path& libraries_dir,
                                                std::string_view version) {
    // The version comes from the maven repository and names one file.
    if (!platform::is_plain_name(version)) {
        return fail("Invalid Zarn version: " + platform::escape_controls(version));
    }
    return libraries_dir / "net" / "velmoramc" / "zarn" /
           platform::utf8_path("zarn-" + std::string(version) + ".jar");
}

std::vector<std::string> split_server_args(std::string_view args) {
    std::vector<std::string> pieces;
    while (true) {
        const std::size_t space = args.find(' ');
        pieces.emplace_back(args.substr(0, space));
        if (space == std::string_view::npos) {
            return pieces;
        }
        args.remove_prefix(space + 1);
    }
}

} // namespace velmora::actions::server

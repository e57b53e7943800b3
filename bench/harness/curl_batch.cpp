/*
 * Prepares a curl run over a list of URLs. write_curl_config writes one url/output pair per URL
 * into a config file. curl_arguments builds the options that make curl fetch that config in
 * parallel and trust the server's certificate. The config must be written before curl is run with
 * these arguments.
 */
#include "bench/harness/curl_batch.hpp"

#include <fstream>

#include <fmt/format.h>

namespace velmora::bench {
namespace {

// A double-quoted string of curl's config syntax.
std::string quoted(const std::string& text) {
    // Only '"' and '\\' are escaped: a"b becomes "a\"b".
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
        }
        out += c;
    }
    return out + "\"";
}

} // namespace

Result<void> write_curl_config(const std::vector<std::string>& urls,
                               const std::filesystem::path& output_dir,
                               const std::filesystem::path& config_file) {
    std::ofstream out(config_file, std::ios::trunc);
    // Output files are numbered per entry (0000, 0001, ...). A URL listed twice therefore gets two
    // files, and the file count matches the URL count.
    std::size_t index = 0;
    for (const auto& url : urls) {
        out << "url = " << quoted(url) << '\n'
            << "output = " << quoted((output_dir / fmt::format("{:04}", index++)).string()) << '\n';
    }
    // Closing first lets write and flush errors show in the stream state. A file that could not be
    // opened also fails here.
    out.close();
    if (!out) {
        return fail(fmt::format("cannot write the curl config {}", config_file.string()));
    }
    return {};
}

std::vector<std::string> curl_arguments(const std::filesystem::path& config_file,
                                        const std::string& cert_file) {
    // The program name is not part of the list; the caller passes it separately.
    return {"--parallel",   "--parallel-max", "100",     "--fail",   "--silent",
            "--show-error", "--cacert",       cert_file, "--config", config_file.string()};
}

} // namespace velmora::bench

#include "ui/run_cli.hpp"

#include "platform/native_file.hpp"
#include "platform/plain_name.hpp"
#include "ui/command_line.hpp"
#include "ui/command_tree.hpp"
#include "ui/listings.hpp"

#include <cstdio>
#include <utility>
#include <variant>

namespace velmora::ui {

namespace {

constexpr int k_standard_output = 1;

void write_to(std::FILE* stream, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stream);
}

// Writes `text` to standard output and flushes it. False when standard output took not all of it.
bool write_out(std::string_view text) {
    write_to(stdout, text);
    return std::fflush(stdout) == 0 && std::ferror(stdout) == 0;
}

// Output that never arrived is no success.
int output_failed() {
    write_to(stderr, "Failed writing to standard output\n");
    std::fflush(stderr);
    return k_failure_status;
}

// Each text of the report goes out whole in a write of its own, after whatever the command left
// in the stream's buffer. False when standard output took not all of it.
bool write_report(const CommandOutcome& outcome) {
    if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) {
        return false;
    }
    for (const auto& text : report_texts(outcome)) {
        if (platform::native::write_all(k_standard_output, text) != 0) {
            return false;
        }
    }
    return true;
}

} // namespace

std::vector<std::string> report_texts(const CommandOutcome& outcome) {
    if (outcome.is_failure()) {
        // Messages quote servers' text; line breaks and tabs of a quoted body stay as they are.
        return {"Error while running Velmora Installer CLI: " +
                platform::escape_controls(outcome.message(), "\n\t") + "\n"};
    }
    if (outcome.report() == Report::Nothing) {
        return {};
    }
    return {"Installation complete!\n", "Velmora has been successfully installed.\n",
            "Most mods require that you also download the Velmora Standard Libraries mod and place "
            "it in your mods folder.\n",
            "You can find it at " + std::string(k_standard_libraries_page) + "\n"};
}

int exit_status(const CommandOutcome& outcome) {
    return outcome.is_failure() ? k_failure_status : 0;
}

int server_exit_status(const platform::ExitStatus& ended) {
    return ended.code ? *ended.code : 128 + ended.signal;
}

int wait_for_server(platform::ChildProcess& server) {
    const auto ended = server.wait();
    if (!ended) {
        write_to(stderr, "Failed waiting for the server: " + ended.error() + "\n");
        std::fflush(stderr);
        return k_failure_status;
    }
    return server_exit_status(*ended);
}

int run_cli(const std::vector<std::string>& args) {
    const CommandSpec tree = build_command_tree();
    ParseResult parsed = parse_command_line(tree, args);
    if (auto* exit = std::get_if<ParseExit>(&parsed)) {
        // Help and version text are output like any other.
        if (!write_out(exit->out)) {
            return output_failed();
        }
        // Text for standard error that cannot be written keeps the usage status: it already
        // tells the failure, and no stream is left to tell more.
        write_to(stderr, exit->err);
        std::fflush(stderr);
        return exit->status;
    }
    const CommandOutcome outcome = run_subcommand(std::get<ParsedArguments>(std::move(parsed)));
    if (!write_report(outcome)) {
        // The outcome's server is still waited for when it is dropped.
        return output_failed();
    }
    if (const auto& server = outcome.server()) {
        return wait_for_server(*server);
    }
    return exit_status(outcome);
}

} // namespace velmora::ui

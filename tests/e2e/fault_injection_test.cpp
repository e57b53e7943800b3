// Fault injection across every command of the real binary. Each command first runs cleanly
// against the fixture world, which records the requests it makes; then, for every recorded
// request path, it runs again with that path made to misbehave in one way. One test case per
// command and fault kind, so ctest runs them side by side.
//
// What a fault on one request must lead to ("read jar": a jar whose manifest the run reads):
//
// | fault                              | JSON document | jar stored as is   | checked jar, |
// |                                    |               |                    | read jar     |
// |------------------------------------|---------------|--------------------|--------------|
// | Status 404, Status 500             | fails         | fails              | fails        |
// | HtmlErrorPage, InvalidJson,        | fails         | succeeds, the file | fails        |
// | WrongShapeJson                     |               | holds the body     |              |
// | TruncatedBody, CloseBeforeBody,    | fails         | fails              | fails        |
// | CloseDuringBody, RedirectLoop      |               |                    |              |
// | SlowResponse (300 ms)              | succeeds, with the result of a clean run         |
//
// One JSON document takes the wrong shape as data: the generations record may be written as
// the array of its two numbers, so `[1,2]` reads as latest generation 1, stable generation 2,
// and the run succeeds with generation 2 where a clean run uses the stable generation 1.
//
// Every status but 2xx is a failure. A body that arrives whole with a 200 is a jar's content
// whatever it holds where nothing names the jar's digest (the Zarn jar, the generation libraries
// and the rewritten intermediary entries). A checked jar fails on any other body: the server jar
// against the size and SHA-1 of the details document, a library of the server form of the loader
// launch JSON against the `sha1` and `size` of its entry. So does the Fabric loader jar of a
// server installation, whose Main-Class is read (and which its entry checks as well).
//
// Every run must end by itself, without a signal or a sanitizer report, and touch nothing
// outside its target directory. A failed run ends with status 1 and the error line, leaves the
// user's profiles file as it was and leaves nothing under a final name that a clean run would
// not write with the same content (so no half-written download, launch jar or archive, and no
// temporary file). A run in the same directory afterwards, with the fault gone, must give the
// result of a clean start; that check is made after the first and the last request whose fault
// fails the run (the least and the most a failed run leaves behind) and after the first run that
// stored a served body in place of a jar.

#include "e2e/fault_injection_snapshot.hpp"
#include "e2e/installer_run.hpp"
#include "support/fixture_server.hpp"
#include "support/real_fixtures.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"
#include "unit/test_support/raw_tls_client.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace velmora {
namespace {

namespace fs = std::filesystem;
using testing::k_error_prefix;
using testing::k_real_launcher_profiles;
using namespace std::chrono_literals;
using testing::Fault;
using testing::FaultKind;
using testing::FixtureServer;
using testing::ProcessResult;
using testing::ProcessSpec;
using testing::TempDir;
using testing::Tree;

constexpr const char* k_report_first_line = "Installation complete!";

// ---------------------------------------------------------------------------------------------
// The commands.

struct CommandCase {
    std::string name;
    // "{dir}" stands for the target directory.
    std::vector<std::string> args;
    // Files the target directory holds before a run.
    std::vector<std::pair<std::string, std::string>> initial_files;
    bool installs = false;
    // A successful run leaves nothing for the next one to redo: `server ... run` starts the
    // present installation, an instance directory is not overwritten.
    bool keeps_installation = false;
    // The server installation reads the Fabric loader jar's Main-Class.
    bool reads_loader_jar = false;
    // Output of the started server, which the clean run must show.
    std::string server_line;
};

std::vector<std::pair<std::string, std::string>> launcher_files() {
    return {{"launcher_profiles.json", testing::read_file(k_real_launcher_profiles)},
            {"versions/1.19.2/1.19.2.json", R"({"id":"1.19.2"})"}};
}

const std::vector<CommandCase>& commands() {
    static const std::vector<CommandCase> table{
        {.name = "game_versions", .args = {"game-versions", "--show-snapshots"}},
        {.name = "loader_versions",
         .args = {"loader-versions", "--loader-type", "quilt", "--gen", "2"}},
        {.name = "intermediary_generations", .args = {"intermediary-generations"}},
        {.name = "client",
         .args = {"client", "-m", "1.20.1", "-d", "{dir}"},
         .initial_files = launcher_files(),
         .installs = true},
        {.name = "server",
         .args = {"server", "-m", "1.20.1", "-d", "{dir}"},
         .initial_files = {{"notes.txt", "the operator's own file\n"}},
         .installs = true,
         .reads_loader_jar = true},
        {.name = "server_run",
         .args = {"server", "-m", "1.20.1", "--loader-type", "quilt", "-d", "{dir}", "run",
                  "--java", VELMORA_JAVA_EXECUTABLE},
         .initial_files = {{"notes.txt", "the operator's own file\n"}},
         .installs = true,
         .keeps_installation = true,
         .server_line = "velmora-fixture: minecraft-server version=1.20.1 args=[nogui]"},
        {.name = "prism_zip",
         .args = {"prism", "-m", "1.12.2", "-d", "{dir}"},
         .initial_files = {{"notes.txt", "an unrelated file\n"}},
         .installs = true},
        {.name = "prism_directory",
         .args = {"prism", "-m", "1.20.1", "--gen", "2", "--loader-type", "quilt", "--generate-zip",
                  "false", "-d", "{dir}"},
         .initial_files = {{"notes.txt", "an unrelated file\n"}},
         .installs = true,
         .keeps_installation = true},
    };
    return table;
}

// ---------------------------------------------------------------------------------------------
// The faults.

struct InjectedFault {
    std::string name;
    Fault fault;
};

const std::vector<InjectedFault>& faults() {
    static const std::vector<InjectedFault> table{
        {"Status404", {FaultKind::Status, 404}},
        {"Status500", {FaultKind::Status, 500}},
        {"HtmlErrorPage", {FaultKind::HtmlErrorPage}},
        {"InvalidJson", {FaultKind::InvalidJson}},
        {"WrongShapeJson", {FaultKind::WrongShapeJson}},
        {"TruncatedBody", {FaultKind::TruncatedBody}},
        {"CloseBeforeBody", {FaultKind::CloseBeforeBody}},
        {"CloseDuringBody", {FaultKind::CloseDuringBody}},
        {"RedirectLoop", {FaultKind::RedirectLoop}},
        {"SlowResponse", {FaultKind::SlowResponse, 500, 300ms}},
    };
    return table;
}

enum class Outcome { Fails, Succeeds, StoresTheBody, ReadsOtherData };

const char* outcome_name(Outcome outcome) {
    switch (outcome) {
    case Outcome::Fails:
        return "fails";
    case Outcome::Succeeds:
        return "succeeds";
    case Outcome::StoresTheBody:
        return "stores the served body";
    case Outcome::ReadsOtherData:
        return "reads the body as other data";
    }
    return "?";
}

// The table at the top of this file. `checked_jar`: the installation checks the jar at this path
// against a published digest.
Outcome expected_outcome(const CommandCase& command, FaultKind kind, bool jar_body,
                         bool checked_jar, const std::string& path) {
    switch (kind) {
    case FaultKind::SlowResponse:
        return Outcome::Succeeds;
    case FaultKind::HtmlErrorPage:
    case FaultKind::InvalidJson:
    case FaultKind::WrongShapeJson: {
        if (kind == FaultKind::WrongShapeJson && path.ends_with("/intermediary_generations")) {
            return Outcome::ReadsOtherData;
        }
        const bool manifest_read = command.reads_loader_jar &&
                                   path.find("/net/fabricmc/fabric-loader/") != std::string::npos;
        return jar_body && !manifest_read && !checked_jar ? Outcome::StoresTheBody : Outcome::Fails;
    }
    default:
        return Outcome::Fails;
    }
}

// The request paths among `paths` whose jar the run checks against a digest, read from the
// documents that name them as the server serves them: the server download of a details document,
// and the libraries of a loader launch JSON's server form that carry a `sha1`.
std::vector<std::string> checked_jar_paths(const FixtureServer& server,
                                           const std::vector<std::string>& paths) {
    std::vector<std::string> checked;
    const std::string base = server.base_url();
    for (const std::string& path : paths) {
        const bool details = path.starts_with("/mc-versions/details/");
        if (!details && !path.ends_with("/server/json")) {
            continue;
        }
        const auto served = testing::raw_get(base, server.cert_file(), path);
        const auto document = nlohmann::json::parse(served.body, nullptr, false);
        if (details) {
            const auto url = document.value("/downloads/server/url"_json_pointer, "");
            if (!document.value("/downloads/server/sha1"_json_pointer, "").empty() &&
                url.starts_with(base)) {
                checked.push_back(url.substr(base.size()));
            }
            continue;
        }
        for (const auto& library : document.value("libraries", nlohmann::json::array())) {
            if (!library.value("sha1", nlohmann::json()).is_string()) {
                continue;
            }
            // group:artifact:version -> group/path/artifact/version/artifact-version.jar
            const std::string name = library.at("name");
            const std::string url = library.at("url");
            const auto first = name.find(':');
            const auto second = name.find(':', first + 1);
            std::string group = name.substr(0, first);
            std::replace(group.begin(), group.end(), '.', '/');
            const std::string artifact = name.substr(first + 1, second - first - 1);
            const std::string version = name.substr(second + 1);
            checked.push_back(url.substr(base.size()) + group + "/" + artifact + "/" + version +
                              "/" + artifact + "-" + version + ".jar");
        }
    }
    return checked;
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        lines.push_back(line);
    }
    return lines;
}

// ---------------------------------------------------------------------------------------------
// A sandbox per run: the target directory beside a home, a working directory, a temporary
// directory and a neighbour, all of which must stay as they were.

class Sandbox {
  public:
    explicit Sandbox(const CommandCase& command) : m_command(command) {
        for (const char* dir : {"home", "work", "tmp", "target"}) {
            fs::create_directories(m_root / dir);
        }
        testing::write_file(m_root / "home/.profile", "# the user's own\n");
        testing::write_file(m_root / "neighbour/launcher_profiles.json",
                            testing::read_file(k_real_launcher_profiles));
        testing::write_file(m_root / "neighbour/server.jar", "not touched\n");
        for (const auto& [name, content] : command.initial_files) {
            testing::write_file(target() / name, content);
        }
    }

    fs::path target() const { return m_root / "target"; }
    Tree inside() const { return testing::snapshot(target()); }
    Tree outside() const { return testing::snapshot(m_root.path(), {"target"}); }

    ProcessResult run(const FixtureServer& server) const {
        ProcessSpec spec;
        spec.program = VELMORA_INSTALLER_BIN;
        for (const auto& arg : m_command.args) {
            spec.args.push_back(arg == "{dir}" ? target().string() : arg);
        }
        spec.env = server.env();
        spec.env.emplace_back("HOME", (m_root / "home").string());
        spec.env.emplace_back("TMPDIR", (m_root / "tmp").string());
        spec.unset_env = {"APPDATA", "VELMORA_LOG", "VELMORA_LOG_STYLE", "VELMORA_WORKER_THREADS"};
        spec.cwd = m_root / "work";
        spec.timeout = 2min; // only a guard against a hang
        return testing::run_process(spec);
    }

    // Standard output with this sandbox's directory written as "{dir}", as lines in their order;
    // for a started server sorted, since the server's lines may come between the report's.
    std::vector<std::string> output_lines(const ProcessResult& result) const {
        std::string text = result.out;
        const std::string dir = target().string();
        for (std::size_t at = 0; (at = text.find(dir, at)) != std::string::npos;) {
            text.replace(at, dir.size(), "{dir}");
        }
        std::vector<std::string> lines = lines_of(text);
        if (!m_command.server_line.empty()) {
            std::sort(lines.begin(), lines.end());
        }
        return lines;
    }

  private:
    const CommandCase& m_command;
    TempDir m_root{"velmora-faults"};
};

// ---------------------------------------------------------------------------------------------
// Checks.

bool has_line_starting(const std::string& text, const std::string& start) {
    const auto lines = lines_of(text);
    return std::any_of(lines.begin(), lines.end(),
                       [&](const auto& line) { return line.starts_with(start); });
}

// The process ended by itself, without a signal, and the sanitizers reported nothing.
void expect_ended_cleanly(const ProcessResult& result) {
    EXPECT_FALSE(result.timed_out) << describe(result);
    EXPECT_EQ(result.signal, 0) << describe(result);
    EXPECT_EQ(result.error, "");
    for (const char* report : {"ERROR: AddressSanitizer", "runtime error:", "LeakSanitizer"}) {
        EXPECT_EQ(result.err.find(report), std::string::npos) << report << "\n" << result.err;
    }
}

// Nothing under a final name that is half written: a launch jar has its Minecraft-Version, an
// archive opens and reads with its checksums, and no temporary file is left behind.
void expect_no_partial_files(const fs::path& root, const Tree& tree,
                             const std::vector<std::string>& stored_body_files) {
    EXPECT_EQ(testing::temporary_files(tree), std::vector<std::string>{});
    for (const auto& [path, entry] : tree) {
        const bool archive = path.ends_with(".jar") || path.ends_with(".zip");
        if (entry.directory || !archive ||
            std::find(stored_body_files.begin(), stored_body_files.end(), path) !=
                stored_body_files.end()) {
            continue;
        }
        EXPECT_TRUE(entry.bytes.starts_with("PK")) << path << " is not an archive";
        EXPECT_EQ(entry.normalised.find("<not a readable archive"), std::string::npos)
            << path << ": " << entry.normalised.substr(0, 200);
        if (path.ends_with("-server-launch.jar")) {
            const auto [entries, error] = testing::read_archive(root / path);
            const auto manifest =
                std::find_if(entries.begin(), entries.end(),
                             [](const auto& item) { return item.first == "META-INF/MANIFEST.MF"; });
            ASSERT_NE(manifest, entries.end()) << path << " has no manifest " << error;
            const auto version = testing::manifest_attribute(manifest->second, "Minecraft-Version");
            EXPECT_TRUE(version && !version->empty()) << path << " names no Minecraft-Version";
        }
    }
}

// The files of `after` are each either as they were before the run or as a clean run writes
// them: a failed run may stop early but never leaves anything else behind.
std::string unexplained_files(const Tree& before, const Tree& clean, const Tree& after) {
    std::string lines;
    for (const auto& [path, entry] : after) {
        const auto was = before.find(path);
        const auto made = clean.find(path);
        const bool kept = was != before.end() && was->second == entry;
        const bool written = made != clean.end() && made->second == entry;
        if (!kept && !written) {
            lines += (made == clean.end() && was == before.end() ? "unexpected: " : "differs: ") +
                     path + "\n";
        }
    }
    return lines;
}

// ---------------------------------------------------------------------------------------------
// Runs.

// The request paths of the log, without query, each once, in the order first asked for.
std::vector<std::string> request_paths(const std::vector<testing::RecordedRequest>& requests) {
    std::vector<std::string> paths;
    for (const auto& request : requests) {
        const std::string path = request.path.substr(0, request.path.find('?'));
        if (std::find(paths.begin(), paths.end(), path) == paths.end()) {
            paths.push_back(path);
        }
    }
    return paths;
}

// A clean run in a fresh sandbox: the result every other run is measured against.
struct CleanRun {
    Tree start;
    Tree tree;
    std::vector<std::string> lines;
    std::vector<std::string> paths;
};

CleanRun clean_run(FixtureServer& server, const CommandCase& command) {
    server.clear_requests();
    const Sandbox box(command);
    CleanRun clean{.start = box.inside()};
    const ProcessResult result = box.run(server);
    expect_ended_cleanly(result);
    EXPECT_EQ(result.exit_code, 0) << describe(result);
    EXPECT_EQ(has_line_starting(result.out, k_report_first_line), command.installs) << result.out;
    if (!command.server_line.empty()) {
        EXPECT_TRUE(has_line_starting(result.out, command.server_line)) << result.out;
    }
    clean.tree = box.inside();
    expect_no_partial_files(box.target(), clean.tree, {});
    clean.lines = box.output_lines(result);
    clean.paths = request_paths(server.requests());
    return clean;
}

// What differs between a run in `box` without faults and the clean run; empty when nothing.
std::string next_run_problems(const FixtureServer& server, const Sandbox& box,
                              const CleanRun& clean, const Tree& outside_before) {
    const ProcessResult again = box.run(server);
    expect_ended_cleanly(again);
    EXPECT_EQ(tree_difference(outside_before, box.outside()), "") << "touched outside the target";
    std::string problems;
    if (again.exit_code != 0) {
        problems += "exit status " + std::to_string(again.exit_code) + "\n";
    }
    if (box.output_lines(again) != clean.lines) {
        problems += "output differs from a clean run:\n" + again.out;
    }
    return problems + tree_difference(clean.tree, box.inside());
}

const CommandCase& command_named(const std::string& name) {
    const auto& table = commands();
    return *std::find_if(table.begin(), table.end(),
                         [&](const auto& command) { return command.name == name; });
}

// ---------------------------------------------------------------------------------------------
// The sweep.

struct SweepCase {
    const CommandCase* command;
    const InjectedFault* fault;
};

void PrintTo(const SweepCase& c, std::ostream* out) {
    *out << c.command->name << " with " << c.fault->name;
}

std::string case_name(const ::testing::TestParamInfo<SweepCase>& info) {
    return info.param.command->name + "_" + info.param.fault->name;
}

std::vector<SweepCase> sweep_cases() {
    std::vector<SweepCase> cases;
    for (const auto& command : commands()) {
        for (const auto& fault : faults()) {
            cases.push_back({&command, &fault});
        }
    }
    return cases;
}

// One recorded request and what its fault must lead to.
struct Target {
    std::string path;
    std::string served_body;
    Outcome outcome;
};

class FaultInjectionTest : public ::testing::TestWithParam<SweepCase> {};

TEST_P(FaultInjectionTest, EveryRequestOfTheCommand) {
    const CommandCase& command = *GetParam().command;
    const InjectedFault& injected = *GetParam().fault;
    FixtureServer server;
    const CleanRun clean = clean_run(server, command);
    ASSERT_FALSE(HasFailure());
    ASSERT_GE(clean.paths.size(), 1U);

    const std::vector<std::string> checked = checked_jar_paths(server, clean.paths);
    std::vector<Target> targets;
    for (const std::string& path : clean.paths) {
        const auto served = testing::raw_get(server.base_url(), server.cert_file(), path);
        ASSERT_EQ(served.status, 200) << path << " " << served.error;
        const bool jar_body = served.body.starts_with(std::string("PK\x03\x04", 4));
        if (jar_body && command.installs) {
            // A clean run stores every jar it downloads whole, byte for byte as served.
            EXPECT_TRUE(
                std::any_of(clean.tree.begin(), clean.tree.end(),
                            [&](const auto& item) { return item.second.bytes == served.body; }))
                << "no file holds the jar served at " << path;
        }
        const bool checked_jar =
            command.installs && std::find(checked.begin(), checked.end(), path) != checked.end();
        targets.push_back(
            {path, served.body,
             expected_outcome(command, injected.fault.kind, jar_body, checked_jar, path)});
    }
    // The next run in the same directory is checked after the first and the last request whose
    // fault fails the run (the earliest and the furthest a failed run gets), and after the first
    // success that left the directory other than a clean run.
    const auto fails = [](const Target& target) { return target.outcome == Outcome::Fails; };
    const auto first_failing = std::find_if(targets.begin(), targets.end(), fails);
    const auto last_failing = std::find_if(targets.rbegin(), targets.rend(), fails);
    bool changed_success_checked = false;

    for (auto target = targets.begin(); target != targets.end(); ++target) {
        const std::string& path = target->path;
        SCOPED_TRACE(command.name + ", " + injected.name + " on " + path +
                     ", expected: " + outcome_name(target->outcome));

        server.fault(path, injected.fault);
        // What the server now sends for this path, where the run may store it.
        std::string fault_body;
        if (target->served_body.starts_with("PK")) {
            fault_body = testing::raw_get(server.base_url(), server.cert_file(), path).body;
        }
        const Sandbox box(command);
        const Tree outside_before = box.outside();
        const ProcessResult result = box.run(server);
        server.clear_faults();

        expect_ended_cleanly(result);
        const Tree after = box.inside();
        EXPECT_EQ(tree_difference(outside_before, box.outside()), "")
            << "touched outside the target";

        // The files that hold this path's body in a clean result, and those that now hold the
        // body the fault sent instead: a whole body as served, not a partial one.
        std::vector<std::string> body_files;
        Tree with_fault_body = clean.tree;
        bool stored = false;
        for (const auto& [name, entry] : clean.tree) {
            if (!entry.directory && entry.bytes == target->served_body) {
                body_files.push_back(name);
                if (!fault_body.empty() && after.count(name) != 0 &&
                    after.at(name).bytes == fault_body) {
                    with_fault_body[name] = after.at(name);
                    stored = true;
                }
            }
        }

        switch (target->outcome) {
        case Outcome::Fails:
            EXPECT_EQ(result.exit_code, 1) << describe(result);
            EXPECT_TRUE(has_line_starting(result.out, k_error_prefix)) << result.out;
            EXPECT_FALSE(has_line_starting(result.out, k_report_first_line)) << result.out;
            if (injected.fault.kind == FaultKind::Status) {
                // The failure names the URL and the status.
                EXPECT_NE(result.out.find(server.base_url() + path), std::string::npos)
                    << result.out;
                EXPECT_NE(result.out.find(std::to_string(injected.fault.status)), std::string::npos)
                    << result.out;
            }
            expect_no_partial_files(box.target(), after,
                                    stored ? body_files : std::vector<std::string>{});
            EXPECT_EQ(unexplained_files(clean.start, stored ? with_fault_body : clean.tree, after),
                      "");
            if (clean.start.count("launcher_profiles.json") != 0) {
                EXPECT_TRUE(after.count("launcher_profiles.json") != 0 &&
                            after.at("launcher_profiles.json").bytes ==
                                clean.start.at("launcher_profiles.json").bytes)
                    << "the user's profiles file changed";
            }
            break;
        case Outcome::Succeeds:
            EXPECT_EQ(result.exit_code, 0) << describe(result);
            EXPECT_EQ(box.output_lines(result), clean.lines);
            expect_no_partial_files(box.target(), after, {});
            EXPECT_EQ(tree_difference(clean.tree, after), "");
            break;
        case Outcome::StoresTheBody: {
            // `run` ends with its server's status: a stored body the server cannot use (a page
            // in place of the agent jar) keeps the server's JVM from starting, and that is 1.
            const bool runs_server = !command.server_line.empty();
            const bool server_ran =
                runs_server && result.out.find(command.server_line) != std::string::npos;
            EXPECT_EQ(result.exit_code, !runs_server || server_ran ? 0 : 1) << describe(result);
            EXPECT_TRUE(has_line_starting(result.out, k_report_first_line)) << result.out;
            EXPECT_FALSE(has_line_starting(result.out, k_error_prefix)) << result.out;
            ASSERT_FALSE(body_files.empty()) << "no file of the clean result holds " << path;
            EXPECT_TRUE(stored) << "no file holds the served body";
            expect_no_partial_files(box.target(), after, body_files);
            EXPECT_EQ(tree_difference(with_fault_body, after), "");
            break;
        }
        case Outcome::ReadsOtherData:
            EXPECT_EQ(result.exit_code, 0) << describe(result);
            EXPECT_EQ(has_line_starting(result.out, k_report_first_line), command.installs)
                << result.out;
            EXPECT_FALSE(has_line_starting(result.out, k_error_prefix)) << result.out;
            expect_no_partial_files(box.target(), after, {});
            break;
        }

        // A success that installed something else than a clean run leaves a second
        // installation, which `run` and an instance directory keep by design.
        bool next_run = false;
        if (target->outcome == Outcome::Fails) {
            next_run = target == first_failing || target == last_failing.base() - 1;
        } else if (target->outcome == Outcome::StoresTheBody && !command.keeps_installation) {
            next_run = !changed_success_checked;
            changed_success_checked = true;
        }
        if (!next_run) {
            continue;
        }
        EXPECT_EQ(next_run_problems(server, box, clean, outside_before), "")
            << "the run after the fault differs from a clean start";
    }
}

INSTANTIATE_TEST_SUITE_P(Commands, FaultInjectionTest, ::testing::ValuesIn(sweep_cases()),
                         case_name);

// ---------------------------------------------------------------------------------------------
// Failures late in a run, where a presence test of the next run could be misled by what the
// failed run left: the next run must give the clean result.

// A run with `fault` on the first recorded path that contains `path_part`, then a run in the same
// directory without it; the second must give the clean result.
void expect_next_run_recovers(const std::string& command_name, const std::string& path_part,
                              const Fault& fault) {
    const CommandCase& command = command_named(command_name);
    FixtureServer server;
    const CleanRun clean = clean_run(server, command);
    ASSERT_FALSE(::testing::Test::HasFailure());
    const auto path = std::find_if(clean.paths.begin(), clean.paths.end(), [&](const auto& item) {
        return item.find(path_part) != std::string::npos;
    });
    ASSERT_NE(path, clean.paths.end()) << path_part;

    const Sandbox box(command);
    const Tree outside_before = box.outside();
    server.fault(*path, fault);
    const ProcessResult failed = box.run(server);
    server.clear_faults();
    ASSERT_EQ(failed.exit_code, 1) << describe(failed);

    EXPECT_EQ(next_run_problems(server, box, clean, outside_before), "");
}

TEST(FaultInjectionNextRunTest, AnInstanceDirectoryRunAfterAFailedZarnVersionRequestInstalls) {
    expect_next_run_recovers("prism_directory", "/api/maven/latest/version/",
                             {FaultKind::CloseDuringBody});
}

TEST(FaultInjectionNextRunTest, AServerRunAfterAFailedServerJarDownloadInstallsAgain) {
    expect_next_run_recovers("server_run", "/server.jar", {FaultKind::TruncatedBody});
}

TEST(FaultInjectionNextRunTest, AServerRunAfterAFailedDetailsRequestInstallsAgain) {
    expect_next_run_recovers("server_run", "/mc-versions/details/", {FaultKind::Status, 404});
}

} // namespace
} // namespace velmora

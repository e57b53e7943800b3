/*
 * End-to-end tests for the installer's listing commands, run against the fixture server with exact
 * checks of standard output, standard error, exit status and the requests made. Each test gets a
 * fresh ListingTest fixture with its own FixtureServer, so routes, faults and the request log
 * never carry over between tests. The table cases compare the whole stdout text and the ordered
 * list of "METHOD path" strings. The failure cases inject one fault and expect a single error
 * report on stdout with status 1. The remaining tests cover an empty loader list, game-list
 * filtering, a failed write to stdout, log settings and a single worker thread.
 */
#include "e2e/installer_run.hpp"
#include "support/fixture_server.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace velmora {
namespace {

using testing::Fault;
using testing::FaultKind;
using testing::FixtureResponse;
using testing::FixtureServer;
using testing::k_error_prefix;
using testing::ProcessResult;
using testing::ProcessSpec;

class ListingTest : public ::testing::Test {
  protected:
    // Runs the installer with the fixture server's environment plus `extra_env`, with no working
    // directory given, and waits for it to finish.
    ProcessResult installer(std::vector<std::string> args,
                            std::vector<std::pair<std::string, std::string>> extra_env = {}) {
        ProcessSpec spec =
            testing::installer_spec(m_server, std::move(args), {}, std::move(extra_env));
        // Log settings inherited from the environment running the tests are removed, so stdout and
        // stderr hold only what the listing itself prints. Tests that need logging pass it through
        // `extra_env`.
        spec.unset_env = {"VELMORA_LOG", "VELMORA_LOG_STYLE"};
        return testing::run_process(spec);
    }

    std::vector<std::string> request_paths() const {
        std::vector<std::string> paths;
        for (const auto& request : m_server.requests()) {
            // Keeps method and full path, query included, in the order the server saw them, for
            // example "GET /v3/versions/game".
            paths.push_back(request.method + " " + request.path);
        }
        return paths;
    }

    FixtureServer m_server;
};

// `out` is the exact expected stdout, including the space before each final newline. `requests` is
// the exact ordered request list.
struct ListingCase {
    std::string name;
    std::vector<std::string> args;
    std::string out;
    std::vector<std::string> requests;
};

class ListingTableTest : public ListingTest, public ::testing::WithParamInterface<ListingCase> {};

// Checking requests after output shows that each listing makes exactly its own requests, no more
// and no other order.
TEST_P(ListingTableTest, PrintsTheFilteredListAfterItsRequests) {
    const ListingCase& c = GetParam();
    const ProcessResult result = installer(c.args);
    EXPECT_EQ(result.exit_code, 0) << testing::describe(result);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(request_paths(), c.requests);
}

// The requests of every game-version listing without a generation, in the order they are made.
const std::vector<std::string> k_supported_requests{"GET /mc-versions/version_manifest.json",
                                                    "GET /v3/versions/intermediary",
                                                    "GET /v3/versions/game"};

// Short names, long flags and aliases of one listing are expected to print the same text. -b adds
// beta loaders, -s snapshots and --show-historical old versions.
INSTANTIATE_TEST_SUITE_P(
    Table, ListingTableTest,
    ::testing::Values(
        ListingCase{"Generations",
                    {"intermediary-generations"},
                    "Latest Generation: 2\nStable Generation: 1\n",
                    {"GET /v3/versions/intermediary_generations"}},
        ListingCase{"GenerationsAsLongFlag",
                    {"--intermediary-generations"},
                    "Latest Generation: 2\nStable Generation: 1\n",
                    {"GET /v3/versions/intermediary_generations"}},
        ListingCase{
            "FabricLoadersWithoutBetas",
            {"loader-versions"},
            "Latest Fabric Loader version: 0.17.0-beta.1\nAvailable Fabric Loader versions:\n"
            "0.16.14 0.16.13 \n",
            {"GET /v3/versions/fabric-loader", "GET /v3/versions/quilt-loader"}},
        ListingCase{
            "FabricLoadersWithBetas",
            {"--list-loader-versions", "-b"},
            "Latest Fabric Loader version: 0.17.0-beta.1\nAvailable Fabric Loader versions:\n"
            "0.17.0-beta.1 0.16.14 0.16.13 \n",
            {"GET /v3/versions/fabric-loader", "GET /v3/versions/quilt-loader"}},
        ListingCase{"QuiltLoadersOfGeneration2",
                    {"loader-versions", "--loader-type", "QUILT", "--gen", "2"},
                    "Using Intermediary Generation: 2\nLatest Quilt Loader version: 0.29.0-beta.3\n"
                    "Available Quilt Loader versions:\n0.28.1 0.28.0 \n",
                    {"GET /v3/versions/gen2/fabric-loader", "GET /v3/versions/gen2/quilt-loader"}},
        ListingCase{"Releases",
                    {"game-versions"},
                    "Available Minecraft versions:\n\n1.20.1 1.16.5 1.12.2 \n",
                    k_supported_requests},
        ListingCase{"ReleasesAndSnapshots",
                    {"minecraft-versions", "-s"},
                    "Available Minecraft versions:\n\n1.20.1 23w13a 1.16.5 1.14 Pre-Release 5 "
                    "1.12.2 \n",
                    k_supported_requests},
        ListingCase{"ReleasesAndHistorical",
                    {"--list-minecraft-versions", "--show-historical"},
                    "Available Minecraft versions:\n\n1.20.1 1.16.5 1.12.2 b1.7.3 a1.0.4 \n",
                    k_supported_requests},
        ListingCase{"Everything",
                    {"--list-game-versions", "--show-historical", "-s"},
                    "Available Minecraft versions:\n\n1.20.2-rc1 1.20.1 23w13a 1.16.5 "
                    "1.14 Pre-Release 5 1.12.2 b1.7.3 a1.0.4 \n",
                    k_supported_requests},
        ListingCase{"Generation1",
                    {"game-versions", "--generation", "1"},
                    "Using Intermediary Generation: 1\nAvailable Minecraft versions:\n\n1.20.1 "
                    "1.16.5 1.12.2 \n",
                    {"GET /mc-versions/gen1/version_manifest.json",
                     "GET /v3/versions/gen1/intermediary", "GET /v3/versions/game"}}),
    [](const ::testing::TestParamInfo<ListingCase>& info) { return info.param.name; });

TEST_F(ListingTest, AnEmptyLoaderListShowsNotAvailable) {
    // An empty JSON array as the Quilt list prints "<not available>" as the latest version and an
    // empty line for the list.
    m_server.route("/v3/versions/quilt-loader", FixtureResponse{200, "[]"});
    const ProcessResult result = installer({"loader-versions", "--loader-type", "quilt"});
    EXPECT_EQ(result.exit_code, 0) << testing::describe(result);
    EXPECT_EQ(result.out,
              "Latest Quilt Loader version: <not available>\nAvailable Quilt Loader versions:\n\n");
}

TEST_F(ListingTest, AManifestEntryTheGameListLacksIsNeverListed) {
    // With the game list cut down to two entries, only those two are printed, even with snapshots
    // and historical versions shown.
    m_server.route(
        "/v3/versions/game",
        FixtureResponse{200, R"([{"version": "1.16.5", "stable": true, "environment": "*"},
                                            {"version": "b1.7.3", "stable": false, "environment": "client"}])"});
    const ProcessResult result = installer({"game-versions", "-s", "--show-historical"});
    EXPECT_EQ(result.exit_code, 0) << testing::describe(result);
    EXPECT_EQ(result.out, "Available Minecraft versions:\n\n1.16.5 b1.7.3 \n");
}

TEST_F(ListingTest, AFailedLoaderRequestEndsTheListingAfterTheGenerationLine) {
    // A 503 on the generation 2 Fabric list ends the command after the generation line has already
    // been printed.
    m_server.fault("/v3/versions/gen2/fabric-loader", Fault{FaultKind::Status, 503});
    const ProcessResult result = installer({"loader-versions", "--gen", "2"});
    EXPECT_EQ(result.exit_code, 1) << testing::describe(result);
    EXPECT_TRUE(
        result.out.starts_with(std::string("Using Intermediary Generation: 2\n") + k_error_prefix))
        << result.out;
    EXPECT_NE(result.out.find("/v3/versions/gen2/fabric-loader"), std::string::npos) << result.out;
    EXPECT_NE(result.out.find("503"), std::string::npos) << result.out;
    EXPECT_TRUE(result.out.ends_with("\n"));
    EXPECT_EQ(result.out.find("Latest"), std::string::npos) << result.out;
    EXPECT_EQ(result.err, "");
    // Only one request is made, so the Quilt list is never fetched after the failure.
    EXPECT_EQ(request_paths(), std::vector<std::string>{"GET /v3/versions/gen2/fabric-loader"});
}

// `path` is both where the fault is set and the text the error report must contain.
struct FailureCase {
    std::string name;
    std::vector<std::string> args;
    std::string path;
    Fault fault;
};

class ListingFailureTest : public ListingTest, public ::testing::WithParamInterface<FailureCase> {};

// Every failure is reported on stdout, not stderr, as one line ending in a newline, and no listing
// heading is printed.
TEST_P(ListingFailureTest, PrintsTheFailureOnStandardOutputAndEndsWith1) {
    const FailureCase& c = GetParam();
    m_server.fault(c.path, c.fault);
    const ProcessResult result = installer(c.args);
    EXPECT_EQ(result.exit_code, 1) << testing::describe(result);
    EXPECT_TRUE(result.out.starts_with(k_error_prefix)) << result.out;
    EXPECT_NE(result.out.find(c.path), std::string::npos) << result.out;
    EXPECT_TRUE(result.out.ends_with("\n"));
    EXPECT_EQ(result.out.find("Available"), std::string::npos) << result.out;
    EXPECT_EQ(result.err, "");
}

INSTANTIATE_TEST_SUITE_P(Table, ListingFailureTest,
                         ::testing::Values(FailureCase{"GenerationsStatus",
                                                       {"intermediary-generations"},
                                                       "/v3/versions/intermediary_generations",
                                                       Fault{FaultKind::Status, 500}},
                                           FailureCase{"GenerationsInvalidJson",
                                                       {"intermediary-generations"},
                                                       "/v3/versions/intermediary_generations",
                                                       Fault{FaultKind::InvalidJson}},
                                           FailureCase{"QuiltListClosed",
                                                       {"loader-versions"},
                                                       "/v3/versions/quilt-loader",
                                                       Fault{FaultKind::CloseBeforeBody}},
                                           FailureCase{"GameListWrongShape",
                                                       {"game-versions"},
                                                       "/v3/versions/game",
                                                       Fault{FaultKind::WrongShapeJson}},
                                           FailureCase{"ManifestStatus",
                                                       {"game-versions"},
                                                       "/mc-versions/version_manifest.json",
                                                       Fault{FaultKind::Status, 404}}),
                         [](const ::testing::TestParamInfo<FailureCase>& info) {
                             return info.param.name;
                         });

TEST_F(ListingTest, AVerboseLogFilterLeavesStandardOutputAlone) {
    const ProcessResult quiet = installer({"game-versions", "-s"});
    // With trace logging on, stdout must match the quiet run byte for byte.
    const ProcessResult verbose = installer({"game-versions", "-s"}, {{"VELMORA_LOG", "trace"}});
    EXPECT_EQ(quiet.exit_code, 0) << testing::describe(quiet);
    EXPECT_EQ(verbose.exit_code, 0) << testing::describe(verbose);
    EXPECT_EQ(verbose.out, quiet.out);
    EXPECT_EQ(quiet.err, "");
}

TEST_F(ListingTest, AListingThatCannotBeWrittenIsNoSuccess) {
    auto env = m_server.env();
    // The shell execs the installer as $0 with stdout redirected to /dev/full, where every write
    // fails. The process checked is therefore the installer itself and not a pipe reader.
    ProcessSpec spec{
        "/bin/sh",
        {"-c", "exec \"$0\" intermediary-generations > /dev/full", VELMORA_INSTALLER_BIN},
        std::move(env)};
    const ProcessResult result = testing::run_process(spec);
    EXPECT_EQ(result.exit_code, 1) << testing::describe(result);
    // A failed write of the listing is reported on stderr and gives status 1 rather than 0.
    EXPECT_EQ(result.err, "Failed writing to standard output\n");
}

TEST_F(ListingTest, ASingleWorkerThreadIsEnough) {
    // With VELMORA_WORKER_THREADS set to 1, the generations listing must still finish and print
    // the same text.
    const ProcessResult result =
        installer({"intermediary-generations"}, {{"VELMORA_WORKER_THREADS", "1"}});
    EXPECT_EQ(result.exit_code, 0) << testing::describe(result);
    EXPECT_EQ(result.out, "Latest Generation: 2\nStable Generation: 1\n");
}

} // namespace
} // namespace velmora

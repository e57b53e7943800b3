/*
 * Table-driven checks of the CLI front end's reporting. They cover how a command outcome becomes
 * printed texts and an exit status, how a server's end maps to the installer's status, which
 * loader and game versions the listings keep under each flag, and the logging variables and log
 * styles. Each parameterised suite names its generated tests through a lambda returning the row's
 * name field, so a failure points at its row.
 */
#include "ui/listings.hpp"
#include "ui/logging.hpp"
#include "ui/run_cli.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::ui {
namespace {

// One row: the outcome, the texts report_texts must return in order, and the status exit_status
// must give.
struct ReportCase {
    std::string name;
    CommandOutcome outcome;
    std::vector<std::string> texts;
    int status;
};

class ReportTest : public ::testing::TestWithParam<ReportCase> {};

TEST_P(ReportTest, PrintsTheOutcomeAndGivesItsStatus) {
    EXPECT_EQ(report_texts(GetParam().outcome), GetParam().texts);
    EXPECT_EQ(exit_status(GetParam().outcome), GetParam().status);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReportTest,
    ::testing::Values(
        ReportCase{"NothingToReport", CommandOutcome::success(Report::Nothing), {}, 0},
        ReportCase{"Installed",
                   CommandOutcome::success(Report::Installation),
                   {"Installation complete!\n", "Velmora has been successfully installed.\n",
                    "Most mods require that you also download the Velmora Standard "
                    "Libraries mod and place it "
                    "in your mods folder.\n",
                    "You can find it at https://modrinth.com/mod/vsl\n"},
                   0},
        ReportCase{"TwoLineFailure",
                   CommandOutcome::failure("first\nsecond"),
                   {"Error while running Velmora Installer CLI: first\nsecond\n"},
                   1},
        ReportCase{"FailureQuotingControls",
                   CommandOutcome::failure("body:\n\tx\x1b[2J\u009b2J\x07\r\u00e9"),
                   {"Error while running Velmora Installer CLI: body:\n\tx\\u{1b}[2J\\u{9b}2J\\u{7}"
                    "\\u{d}\u00e9\n"},
                   1},
        ReportCase{"EmptyFailure",
                   CommandOutcome::failure(""),
                   {"Error while running Velmora Installer CLI: \n"},
                   1}),
    [](const ::testing::TestParamInfo<ReportCase>& info) { return info.param.name; });

// ended holds an exit code when there is one, and otherwise the number in its second member is
// what the status is derived from.
struct ServerStatusCase {
    std::string name;
    platform::ExitStatus ended;
    int status;
};

class ServerExitStatusTest : public ::testing::TestWithParam<ServerStatusCase> {};

TEST_P(ServerExitStatusTest, PassesOnHowTheServerEnded) {
    EXPECT_EQ(server_exit_status(GetParam().ended), GetParam().status);
}

// A present code passes through unchanged, 255 included; without one the status is 128 plus the
// second member, so 2 gives 130, 9 gives 137 and 15 gives 143.
INSTANTIATE_TEST_SUITE_P(
    Table, ServerExitStatusTest,
    ::testing::Values(ServerStatusCase{"ExitedWithZero", {0, 0}, 0},
                      ServerStatusCase{"ExitedWithOne", {1, 0}, 1},
                      ServerStatusCase{"ExitedWithHighCode", {255, 0}, 255},
                      ServerStatusCase{"EndedByInterrupt", {std::nullopt, 2}, 130},
                      ServerStatusCase{"EndedByKill", {std::nullopt, 9}, 137},
                      ServerStatusCase{"EndedByTerm", {std::nullopt, 15}, 143}),
    [](const ::testing::TestParamInfo<ServerStatusCase>& info) { return info.param.name; });

// A hyphen makes an id not plain, yet an empty id counts as plain. Only the exact lowercase
// release, snapshot and pending types are non-historical: empty, recased or padded types all count
// as historical.
TEST(ListingFilterTest, PlainVersionsAndHistoricalTypes) {
    EXPECT_TRUE(is_plain_version_id("0.16.14"));
    EXPECT_TRUE(is_plain_version_id(""));
    EXPECT_FALSE(is_plain_version_id("0.17.0-beta.1"));
    EXPECT_FALSE(is_plain_version_id("-"));
    for (const char* type : {"release", "snapshot", "pending"}) {
        EXPECT_FALSE(is_historical_type(type)) << type;
    }
    for (const char* type : {"old_beta", "old_alpha", "", "Release", "SNAPSHOT", "release "}) {
        EXPECT_TRUE(is_historical_type(type)) << type;
    }
}

net::LoaderVersion loader(std::string version) {
    return net::LoaderVersion{std::move(version), false, "maven", ".", 1};
}

// Without betas the hyphenated version is dropped; with them all three stay in list order.
// version_line ends every id with a space, so an empty list gives an empty line.
TEST(ListingFilterTest, LoaderVersionsWithAndWithoutBetas) {
    const std::vector<net::LoaderVersion> list{loader("0.17.0-beta.1"), loader("0.16.14"),
                                               loader("0.16.13")};
    EXPECT_EQ(version_line(listed_loader_versions(list, false)), "0.16.14 0.16.13 ");
    EXPECT_EQ(version_line(listed_loader_versions(list, true)), "0.17.0-beta.1 0.16.14 0.16.13 ");
    EXPECT_EQ(version_line(listed_loader_versions({}, true)), "");
}

net::MinecraftVersion entry(std::string id, std::string type) {
    net::MinecraftVersion version;
    version.id = std::move(id);
    version.type = std::move(type);
    return version;
}

// Releases always show, the snapshot flag adds the snapshot, and the historical flag adds old_beta
// and the miscased Release. The pending entry appears only in the row with both flags set.
TEST(ListingFilterTest, GameVersionsByTheirTypeUnderEachFlagCombination) {
    const std::vector<net::MinecraftVersion> entries{
        entry("1.20.1", "release"), entry("23w31a", "snapshot"), entry("b1.7.3", "old_beta"),
        entry("1.21-pre", "pending"), entry("1.0", "Release")};
    struct Case {
        bool snapshots;
        bool historical;
        std::string line;
    };
    for (const Case& c : {Case{false, false, "1.20.1 "}, Case{true, false, "1.20.1 23w31a "},
                          Case{false, true, "1.20.1 b1.7.3 1.0 "},
                          Case{true, true, "1.20.1 23w31a b1.7.3 1.21-pre 1.0 "}}) {
        EXPECT_EQ(version_line(listed_game_versions(entries, c.snapshots, c.historical)), c.line)
            << c.snapshots << " " << c.historical;
    }
}

// Log styles are parsed case-sensitively, so a capitalised word yields no value.
TEST(LoggerEnvTest, NamesTheVariablesAndTheDefaultFilter) {
    EXPECT_EQ(logger_env(), (LoggerEnv{"VELMORA_LOG", "off,velmora=info", "VELMORA_LOG_STYLE"}));
    EXPECT_EQ(parse_log_style("always"), LogColouring::Always);
    EXPECT_EQ(parse_log_style("never"), LogColouring::Never);
    EXPECT_EQ(parse_log_style("auto"), LogColouring::Auto);
    EXPECT_EQ(parse_log_style("Always"), std::nullopt);
}

} // namespace
} // namespace velmora::ui

/*
 * Checks install_request, which turns parsed command-line arguments into an install variant chosen
 * by the root's subcommand. Client, server and prism each map to their own argument struct, which
 * holds a shared common block. Any other subcommand, or none at all, gives an empty result. The
 * helpers build a subcommand's ParsedArguments with the shared values and place it under a root.
 */
#include "ui/install_request.hpp"

#include "ui/argument_ids.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>

namespace velmora::ui {
namespace {

namespace fs = std::filesystem;

// Sets every argument the install kinds share. loader_word is passed as plain text so the tests
// see how it is mapped, for example quilt to LoaderType::Quilt.
ParsedArguments install_arguments(const std::string& loader_word) {
    ParsedArguments sub;
    sub.set(std::string(ids::k_generation), std::uint32_t{2});
    sub.set(std::string(ids::k_minecraft_version), std::string("1.20.1"));
    sub.set(std::string(ids::k_loader_type), loader_word);
    sub.set(std::string(ids::k_loader_version), std::string("latest"));
    sub.set(std::string(ids::k_dir), std::string("/tmp/target"));
    sub.set(std::string(ids::k_exclude_zarn), true);
    return sub;
}

// Builds a root whose only content is the named subcommand carrying sub.
ParsedArguments root_with(std::string_view name, ParsedArguments sub) {
    ParsedArguments root;
    root.set_subcommand(std::string(name), std::move(sub));
    return root;
}

// generate_profile is set to false, the opposite of a true flag, so the assertion proves the value
// is read from the arguments.
TEST(InstallRequestTest, ClientCarriesTheCommonArgumentsAndItsOwn) {
    ParsedArguments sub = install_arguments("quilt");
    sub.set(std::string(ids::k_generate_profile), false);
    const auto request = install_request(root_with(ids::k_client, sub));
    ASSERT_TRUE(request);
    const auto& client = std::get<install::ClientArgs>(*request);
    EXPECT_EQ(client.common.generation, 2U);
    EXPECT_EQ(client.common.minecraft_version, "1.20.1");
    EXPECT_EQ(client.common.loader_type, net::LoaderType::Quilt);
    EXPECT_EQ(client.common.loader_version, "latest");
    EXPECT_EQ(client.common.dir, fs::path("/tmp/target"));
    EXPECT_TRUE(client.common.exclude_zarn);
    EXPECT_FALSE(client.generate_profile);
}

TEST(InstallRequestTest, ServerRunAndPrismCarryTheirOwnArguments) {
    ParsedArguments run;
    run.set(std::string(ids::k_java), std::string("/opt/java"));
    run.set(std::string(ids::k_java_args), std::string("-Xmx2G"));
    ParsedArguments server = install_arguments("fabric");
    server.set(std::string(ids::k_download_minecraft), false);
    // The run arguments sit one level deeper, under the server's own subcommand, and show up as
    // the optional run block.
    server.set_subcommand(std::string(ids::k_run), run);
    const auto server_request = install_request(root_with(ids::k_server, server));
    ASSERT_TRUE(server_request);
    const auto& server_args = std::get<install::ServerArgs>(*server_request);
    EXPECT_FALSE(server_args.download_minecraft);
    ASSERT_TRUE(server_args.run);
    EXPECT_EQ(server_args.run->java, fs::path("/opt/java"));
    EXPECT_EQ(server_args.run->args, "-Xmx2G");

    ParsedArguments prism = install_arguments("fabric");
    prism.set(std::string(ids::k_copy_profile_path), true);
    prism.set(std::string(ids::k_generate_zip), false);
    const auto prism_request = install_request(root_with(ids::k_prism, prism));
    ASSERT_TRUE(prism_request);
    const auto& prism_args = std::get<install::PrismArgs>(*prism_request);
    EXPECT_TRUE(prism_args.copy_profile_path);
    EXPECT_FALSE(prism_args.generate_zip);
}

// A loader word with no LoaderType mapping does not make the request fail; only loader_type is
// left empty.
TEST(InstallRequestTest, AnUnknownLoaderWordLeavesTheLoaderTypeEmpty) {
    const auto request = install_request(root_with(ids::k_client, install_arguments("forge")));
    ASSERT_TRUE(request);
    EXPECT_EQ(std::get<install::ClientArgs>(*request).common.loader_type, std::nullopt);
}

// A different subcommand and a root with no subcommand both give an empty result rather than an
// error.
TEST(InstallRequestTest, OtherCommandsAreNoInstallation) {
    EXPECT_FALSE(install_request(root_with(ids::k_game_versions, ParsedArguments())));
    EXPECT_FALSE(install_request(ParsedArguments()));
}

} // namespace
} // namespace velmora::ui

/*
 * Tests the two pack outputs: DirectoryOutput, which writes files and directories below a base
 * directory, and ZipOutput, which gathers archive entries and writes the archive to its target
 * only on commit. Each test builds an output, feeds it write_file and create_dir calls, sometimes
 * commits, and then checks the disk through directory listings, file reads and archive inspection.
 * Outputs made with DirectoryOutput::create_beside or ZipOutput::create build in a temporary place
 * next to their target. So the tests check that nothing appears at the target before commit and
 * that dropping an uncommitted output leaves no temporary behind. They also check that every
 * failure returns the operating system's error text unchanged.
 */
#include "actions/pack_output.hpp"

#include "../platform/zip_inspection.hpp"
#include "platform/temp_file.hpp"
#include "platform/zip_archive.hpp"
#include "support/file_size_limit.hpp"
#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

namespace velmora::actions {
namespace {

using testing::directory_listing;
using testing::inspect_archive;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// ---------------------------------------------------------------------------------------------
// DirectoryOutput

TEST(DirectoryOutputTest, WritesFilesAndDirectoriesBelowItsBase) {
    TempDir dir;
    // Constructed straight over an existing directory, the output writes into that directory
    // itself, with no temporary and nothing to move on commit.
    DirectoryOutput output(dir.path());
    ASSERT_TRUE(output.write_file("instance.cfg", "InstanceType=OneSix\n"));
    ASSERT_TRUE(output.create_dir("patches"));
    ASSERT_TRUE(output.create_dir("patches")) << "an existing directory counts as success";
    // One call creates the whole chain, so the missing a and a/b are made along with c.
    ASSERT_TRUE(output.create_dir("a/b/c"));
    ASSERT_TRUE(output.write_file("patches/net.minecraft.json", "{\"first\":1}"));
    // Writing a name twice replaces the file; a shorter content leaves no old bytes behind.
    ASSERT_TRUE(output.write_file("patches/net.minecraft.json", "{}"));

    EXPECT_EQ(read_file(dir / "instance.cfg"), "InstanceType=OneSix\n");
    EXPECT_EQ(read_file(dir / "patches/net.minecraft.json"), "{}");
    EXPECT_TRUE(std::filesystem::is_directory(dir / "a/b/c"));
    // The listing holds only top-level names in sorted order, so "a" here stands for the whole
    // a/b/c chain.
    EXPECT_EQ(directory_listing(dir.path()),
              (std::vector<std::string>{"a", "instance.cfg", "patches"}));
    EXPECT_EQ(directory_listing(dir / "patches"), std::vector<std::string>{"net.minecraft.json"});

    // Over a directory the caller made, everything is in place already: commit changes nothing.
    ASSERT_TRUE(output.commit());
    EXPECT_EQ(directory_listing(dir.path()),
              (std::vector<std::string>{"a", "instance.cfg", "patches"}));
}

TEST(DirectoryOutputTest, ADirectoryBuiltBesideItsTargetAppearsThereOnlyOnCommit) {
    TempDir dir;
    const auto target = dir / "Velmora Gen2 Fabric 1.20.1";
    // create_beside returns a result that holds an owning pointer, which is why the calls go
    // through (*output)->.
    auto output = DirectoryOutput::create_beside(target);
    ASSERT_TRUE(output) << output.error();
    ASSERT_TRUE((*output)->write_file("instance.cfg", "InstanceType=OneSix\n"));
    ASSERT_TRUE((*output)->create_dir("patches"));
    ASSERT_TRUE((*output)->write_file("patches/net.minecraft.json", "{}"));

    // Until then the files lie in one hidden temporary directory beside the target.
    const auto building = directory_listing(dir.path());
    // Exactly one entry, and its name must pass is_temporary_name; a second entry would mean some
    // file had escaped to the real directory.
    ASSERT_EQ(building.size(), 1U);
    EXPECT_TRUE(platform::is_temporary_name(building.front())) << building.front();
    EXPECT_FALSE(std::filesystem::exists(target));

    // Commit moves the temporary directory to the target name, so the listing afterwards shows the
    // target alone and no leftover temporary.
    ASSERT_TRUE((*output)->commit());
    EXPECT_EQ(directory_listing(dir.path()), std::vector<std::string>{target.filename().string()});
    EXPECT_EQ(directory_listing(target), (std::vector<std::string>{"instance.cfg", "patches"}));
    EXPECT_EQ(read_file(target / "instance.cfg"), "InstanceType=OneSix\n");
    EXPECT_EQ(read_file(target / "patches/net.minecraft.json"), "{}");

    // reset destroys the committed output through its owning pointer, and the destructor must not
    // touch what commit has already published.
    output->reset();
    EXPECT_EQ(read_file(target / "patches/net.minecraft.json"), "{}") << "dropping it keeps it";
}

// The output dies at the end of the inner block without a commit, and its destructor must remove
// the temporary directory along with the nested patches/deep and its file.
TEST(DirectoryOutputTest, AnUncommittedDirectoryLeavesNothingBehind) {
    TempDir dir;
    {
        auto output = DirectoryOutput::create_beside(dir / "instance");
        ASSERT_TRUE(output) << output.error();
        ASSERT_TRUE((*output)->create_dir("patches/deep"));
        ASSERT_TRUE((*output)->write_file("patches/deep/a.json", "{}"));
    }
    EXPECT_EQ(directory_listing(dir.path()), std::vector<std::string>{});
}

// The target shows up after building could have started, either as a non-empty directory or as a
// plain file, and commit must refuse both cases rather than replace them.
TEST(DirectoryOutputTest, CommitNeverReplacesWhatAppearedAtTheTarget) {
    TempDir dir;
    const auto target = dir / "instance";
    const struct {
        std::string label;
        bool directory;
    } cases[] = {{"a directory", true}, {"a file", false}};
    for (const auto& c : cases) {
        // Clears whatever the previous case left at the target, so each case starts with only its
        // own blocker.
        std::filesystem::remove_all(target);
        if (c.directory) {
            // Writing mine.txt below the target leaves the target as a directory that holds one
            // file, so the refusal cannot depend on an empty directory.
            write_file(target / "mine.txt", "keep");
        } else {
            write_file(target, "keep");
        }
        {
            auto output = DirectoryOutput::create_beside(target);
            ASSERT_TRUE(output) << output.error();
            ASSERT_TRUE((*output)->write_file("instance.cfg", "new"));
            // create_beside succeeded even though the target already existed, so the conflict is
            // only detected here, when commit tries to move the temporary into place.
            const auto committed = (*output)->commit();
            ASSERT_FALSE(committed) << c.label;
            EXPECT_EQ(committed.error(), "File exists (os error 17)") << c.label;
        }
        EXPECT_EQ(read_file(c.directory ? target / "mine.txt" : target), "keep") << c.label;
        // The failed commit also removed its temporary, leaving the blocker as the only entry.
        EXPECT_EQ(directory_listing(dir.path()), std::vector<std::string>{"instance"}) << c.label;
    }
}

// create_beside does not create missing parents; the missing directory makes the call itself fail,
// before any file is written.
TEST(DirectoryOutputTest, BuildingBesideATargetInAMissingDirectoryFails) {
    TempDir dir;
    const auto output = DirectoryOutput::create_beside(dir / "missing" / "instance");
    ASSERT_FALSE(output);
    EXPECT_EQ(output.error(), "No such file or directory (os error 2)");
}

TEST(DirectoryOutputTest, FailuresCarryTheSystemText) {
    TempDir dir;
    write_file(dir / "file", "x");
    write_file(dir / "kept.json", "old content");
    std::filesystem::create_directory(dir / "dir");
    // The base already holds a file, a non-empty file and an empty directory, so each case can
    // collide with one of them.
    DirectoryOutput output(dir.path());

    const struct {
        std::string label;
        bool directory;
        std::string name;
        std::string message;
    } cases[] = {
        {"missing parent", false, "missing/file.json", "No such file or directory (os error 2)"},
        {"file under a file", false, "file/x.json", "Not a directory (os error 20)"},
        {"file over a directory", false, "dir", "Is a directory (os error 21)"},
        {"directory over a file", true, "file", "Not a directory (os error 20)"},
        {"directory under a file", true, "file/sub", "Not a directory (os error 20)"},
    };
    for (const auto& c : cases) {
        // write_file and create_dir return the same result type, so one variable can hold either
        // result and its error text.
        const auto result =
            c.directory ? output.create_dir(c.name) : output.write_file(c.name, "data");
        ASSERT_FALSE(result) << c.label;
        EXPECT_EQ(result.error(), c.message) << c.label;
    }
    // No failed call left anything behind: there are no new names, and "dir" is still empty after
    // the attempt to write a file over it.
    EXPECT_EQ(directory_listing(dir.path()),
              (std::vector<std::string>{"dir", "file", "kept.json"}));
    EXPECT_TRUE(std::filesystem::is_empty(dir / "dir"));
}

// ---------------------------------------------------------------------------------------------
// ZipOutput

const std::vector<std::pair<std::string, std::string>> k_instance_files{
    {"instance.cfg", "InstanceType=OneSix\nname=Velmora Gen2 Fabric 1.20.1\n"},
    {"velmora.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(5000, '\x07')},
};

// The fixture gives each test a fresh temporary directory and an archive target inside it;
// m_target is built from m_dir, so m_dir must stay declared first to be constructed first.
class ZipOutputTest : public ::testing::Test {
  protected:
    // Writes the usual first entries of an instance: two files, the patches directory, a patch.
    void write_instance(ZipOutput& output) {
        for (const auto& [name, bytes] : k_instance_files) {
            // A fatal assertion inside this helper returns only from the helper, so a failing test
            // still goes on to its own checks afterwards.
            ASSERT_TRUE(output.write_file(name, bytes));
        }
        // "patches" is passed without a slash, but the archive lists it as "patches/", so
        // ZipOutput adds the directory suffix itself.
        ASSERT_TRUE(output.create_dir("patches"));
        ASSERT_TRUE(output.write_file("patches/net.minecraft.json", "{\"uid\":\"net.minecraft\"}"));
    }

    TempDir m_dir;
    std::filesystem::path m_target = m_dir / "Velmora Gen2 Fabric 1.20.1.zip";
};

TEST_F(ZipOutputTest, TheFinishedArchiveListsEntriesInCallOrderWithTheirSettings) {
    {
        auto output = ZipOutput::create(m_target);
        ASSERT_TRUE(output) << output.error();
        write_instance(**output);
        // A name that already ends in a slash keeps that single slash, and a trailing backslash is
        // kept as given; both count as directories in the checks below.
        ASSERT_TRUE((*output)->create_dir("mods/"));
        ASSERT_TRUE((*output)->create_dir("odd\\"));
        ASSERT_TRUE((*output)->write_file("mmc-pack.json", "{}"));
        EXPECT_FALSE(std::filesystem::exists(m_target)) << "the archive appears when committed";
        ASSERT_TRUE((*output)->commit());
        EXPECT_TRUE(std::filesystem::exists(m_target));
    }
    // After the output is destroyed, only the finished archive remains and no temporary sits
    // beside it.
    EXPECT_EQ(directory_listing(m_dir.path()),
              std::vector<std::string>{m_target.filename().string()});

    const auto inspection = inspect_archive(m_target);
    EXPECT_EQ(inspection.first_bad_entry, std::nullopt);
    EXPECT_EQ(testing::entry_names(inspection),
              (std::vector<std::string>{"instance.cfg", "velmora.png", "patches/",
                                        "patches/net.minecraft.json", "mods/", "odd\\",
                                        "mmc-pack.json"}));
    // Each entry gets the fixed written date. For example, "patches/" is expected stored (method
    // 0), with mode 040755, the DOS directory attribute 0x10 and size 0, while "instance.cfg" is
    // expected deflated (method 8), with mode 0100644 and no DOS attributes.
    for (const auto& entry : inspection.entries) {
        const bool directory = entry.name.ends_with('/') || entry.name.ends_with('\\');
        EXPECT_EQ(entry.date_time, testing::k_written_date) << entry;
        EXPECT_EQ(entry.method, directory ? 0 : 8) << entry;
        EXPECT_EQ(entry.unix_mode, directory ? 040755U : 0100644U) << entry;
        EXPECT_EQ(entry.dos_attributes, directory ? 0x10U : 0U) << entry;
        if (directory) {
            EXPECT_EQ(entry.size, 0U) << entry;
        }
    }

    auto archive = platform::ZipArchive::open_file(m_target);
    ASSERT_TRUE(archive) << archive.error();
    // Entry 1 is the icon. Reading it back proves that binary bytes such as \r\n and \x1a, and the
    // 5000 repeated bytes, survive compression unchanged.
    EXPECT_EQ(archive->read(1).value(), k_instance_files[1].second);

    // unzip agrees: every entry's data checks out.
    testing::ProcessSpec spec;
    spec.program = "unzip";
    // unzip -tq checks each entry's data; exit code 0 means every check passed.
    spec.args = {"-tq", m_target.string()};
    const auto tested = testing::run_process(spec);
    EXPECT_EQ(tested.exit_code, 0) << testing::describe(tested);
}

TEST_F(ZipOutputTest, ADuplicateNameIsRefusedAndTheEarlierEntriesStay) {
    {
        auto output = ZipOutput::create(m_target);
        ASSERT_TRUE(output);
        write_instance(**output);
        const auto duplicate = (*output)->write_file("patches/net.minecraft.json", "{}");
        ASSERT_FALSE(duplicate);
        EXPECT_EQ(duplicate.error(), "Duplicate filename: patches/net.minecraft.json");
        // "patches/" collides with the earlier create_dir("patches"), so duplicates are found
        // after the slash is added, not on the raw argument.
        const auto duplicate_dir = (*output)->create_dir("patches/");
        ASSERT_FALSE(duplicate_dir);
        EXPECT_EQ(duplicate_dir.error(), "Duplicate filename: patches/");
        // The refused calls did not spoil the output: the archive still commits with its first
        // four entries.
        ASSERT_TRUE((*output)->commit());
    }
    const auto inspection = inspect_archive(m_target);
    EXPECT_EQ(inspection.first_bad_entry, std::nullopt);
    EXPECT_EQ(testing::entry_names(inspection),
              (std::vector<std::string>{"instance.cfg", "velmora.png", "patches/",
                                        "patches/net.minecraft.json"}));
    EXPECT_EQ(directory_listing(m_dir.path()),
              std::vector<std::string>{m_target.filename().string()});
}

TEST_F(ZipOutputTest, AnUncommittedArchiveLeavesTheTargetAsItWas) {
    for (const std::optional<std::string>& older :
         {std::optional<std::string>{}, std::optional<std::string>{"an older archive"}}) {
        // Removing a target that does not exist is not an error, so the first pass starts from an
        // empty directory.
        std::filesystem::remove(m_target);
        if (older) {
            write_file(m_target, *older);
        }
        ::testing::internal::CaptureStderr();
        {
            auto output = ZipOutput::create(m_target);
            ASSERT_TRUE(output);
            write_instance(**output);
        }
        // The destructor discards the unfinished archive and prints nothing to standard error.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "dropping it says nothing";
        if (older) {
            EXPECT_EQ(read_file(m_target), *older);
            EXPECT_EQ(directory_listing(m_dir.path()),
                      std::vector<std::string>{m_target.filename().string()});
        } else {
            EXPECT_EQ(directory_listing(m_dir.path()), std::vector<std::string>{});
        }
    }
}

TEST_F(ZipOutputTest, ACommittedArchiveReplacesAnOlderOne) {
    write_file(m_target, "an older archive");
    {
        auto output = ZipOutput::create(m_target);
        ASSERT_TRUE(output);
        write_instance(**output);
        ASSERT_TRUE((*output)->commit());
    }
    auto archive = platform::ZipArchive::open_file(m_target);
    ASSERT_TRUE(archive) << archive.error();
    // The four entries are the two instance files, "patches/" and the one patch, and none of the
    // older bytes remain.
    EXPECT_EQ(archive->size(), 4U);
    EXPECT_EQ(directory_listing(m_dir.path()),
              std::vector<std::string>{m_target.filename().string()});
}

// Commit with no entries still writes a valid archive, which opens with size 0.
TEST_F(ZipOutputTest, AnArchiveWithoutEntriesIsStillFinished) {
    {
        auto output = ZipOutput::create(m_target);
        ASSERT_TRUE(output);
        ASSERT_TRUE((*output)->commit());
    }
    auto archive = platform::ZipArchive::open_file(m_target);
    ASSERT_TRUE(archive) << archive.error();
    EXPECT_EQ(archive->size(), 0U);
}

TEST_F(ZipOutputTest, CreatingInAMissingDirectoryFails) {
    // The missing parent is detected when the output is created, not later on commit.
    const auto output = ZipOutput::create(m_dir / "missing" / "x.zip");
    ASSERT_FALSE(output);
    EXPECT_EQ(output.error(), "No such file or directory (os error 2)");
}

// Each case uses its own TempDir, because one case removes its directory entirely.
TEST_F(ZipOutputTest, AFailedCommitReturnsTheErrorAndPublishesNothing) {
    const struct {
        std::string label;
        bool older;
        std::string message;
    } cases[] = {
        {"full disk, no older archive", false, "File too large (os error 27)"},
        {"full disk over an older archive", true, "File too large (os error 27)"},
        {"directory gone", false, "No such file or directory (os error 2)"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        const auto target = dir / "instance.zip";
        if (c.older) {
            write_file(target, "an older archive");
        }
        ::testing::internal::CaptureStderr();
        {
            auto output = ZipOutput::create(target);
            ASSERT_TRUE(output) << c.label;
            write_instance(**output);
            // The result is default-constructed here and then assigned in the branch that sets up
            // that case's failure.
            Result<void> committed;
            // The case is chosen by the message prefix: "File too large" means running commit
            // under a size limit, and anything else means deleting the directory first.
            if (c.message.starts_with("File too large")) {
                // Far less than the archive: its bytes are all written on commit.
                const testing::FileSizeLimit limit(64);
                // The limit object lives only inside this block, around the single commit call.
                committed = (*output)->commit();
            } else {
                // Deleting the whole directory takes away both the target's parent and the
                // output's temporary before commit runs.
                std::filesystem::remove_all(dir.path());
                committed = (*output)->commit();
            }
            ASSERT_FALSE(committed) << c.label;
            EXPECT_EQ(committed.error(), c.message) << c.label;
        }
        EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << c.label;
        // In the "directory gone" case the directory no longer exists, so there is nothing to
        // list.
        if (std::filesystem::exists(dir.path())) {
            // A failed commit leaves no temporary: an older archive stays as the only entry, and
            // without one the directory is empty.
            EXPECT_EQ(directory_listing(dir.path()), c.older
                                                         ? std::vector<std::string>{"instance.zip"}
                                                         : std::vector<std::string>{})
                << c.label;
        }
        if (c.older) {
            EXPECT_EQ(read_file(target), "an older archive") << c.label;
        }
    }
}

} // namespace
} // namespace velmora::actions

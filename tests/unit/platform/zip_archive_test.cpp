/*
 * Tests ZipWriter and ZipArchive against each other and against an outside tool. A writer stages
 * entries in a temporary file beside its target; finish completes the archive, and publish moves
 * it under the target name. A writer dropped before publish leaves the target as it was. Read-back
 * checks names, order and bytes, and inspect_archive checks the header fields written. Further
 * tests copy entries from an archive built by Python's zipfile, look up names, damage bytes to
 * provoke read errors, match the texts of opening failures and bound read_text by size.
 */
#include "platform/zip_archive.hpp"

#include "support/run_process.hpp"
#include "support/temp_dir.hpp"
#include "zip_inspection.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <sys/stat.h>

namespace velmora::platform {
namespace {

using testing::directory_listing;
using testing::inspect_archive;
using testing::k_written_date;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Builds an archive at `target` holding the given files (name, bytes) through ZipWriter.
void build_archive(const std::filesystem::path& target,
                   const std::vector<std::pair<std::string, std::string>>& files) {
    // Fatal assertions in a void helper return only from the helper, so the calling test carries
    // on past a failed build.
    auto writer = ZipWriter::create_beside(target);
    ASSERT_TRUE(writer) << writer.error();
    for (const auto& [name, bytes] : files) {
        ASSERT_TRUE(writer->add_file(name, bytes));
    }
    // finish must come before publish; the target appears only on publish.
    ASSERT_TRUE(writer->finish());
    ASSERT_TRUE(writer->publish());
}

// Builds an archive with Python's zipfile: entries (name, bytes, stored?) dated 2001-02-03
// 04:05:06.
void build_foreign_archive(const std::filesystem::path& target) {
    // Three entries: a directory, a deflated text of 1500 bytes and a stored block of all 256 byte
    // values. external_attr keeps the Unix mode in its high 16 bits and, for the directory, the
    // DOS directory bit 0x10 in its low ones.
    static constexpr const char* k_script = R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    for name, data, method in [("dir/", b"", zipfile.ZIP_STORED),
                               ("dir/deflated.txt", b"abc" * 500, zipfile.ZIP_DEFLATED),
                               ("stored.bin", bytes(range(256)), zipfile.ZIP_STORED)]:
        info = zipfile.ZipInfo(name, date_time=(2001, 2, 3, 4, 5, 6))
        info.compress_type = method
        info.external_attr = (0o40755 << 16) | 0x10 if name.endswith("/") else 0o100600 << 16
        z.writestr(info, data)
)";
    testing::ProcessSpec spec;
    spec.program = "python3";
    spec.args = {"-c", k_script, target.string()};
    const auto result = testing::run_process(spec);
    // A nonzero exit fails the caller with describe's report of the run.
    ASSERT_EQ(result.exit_code, 0) << testing::describe(result);
}

class ZipArchiveTest : public ::testing::Test {
  protected:
    // gtest builds a new fixture for each test, so each test gets its own empty directory.
    TempDir m_dir;
};

TEST_F(ZipArchiveTest, WrittenEntriesReadBackInOrderWithOurSettings) {
    const auto target = m_dir / "out.zip";
    const std::string text = "hello hello hello hello hello\n";
    // 70000 bytes, more than 65535, of values 0 to 250; for example, byte 1 is 7919 % 251 = 138.
    std::string binary(70000, '\0');
    for (std::size_t i = 0; i < binary.size(); ++i) {
        binary[i] = static_cast<char>((i * 7919) % 251);
    }
    {
        auto writer = ZipWriter::create_beside(target);
        ASSERT_TRUE(writer) << writer.error();
        ASSERT_TRUE(writer->add_file("a.txt", text));
        ASSERT_TRUE(writer->add_directory("dir/"));
        ASSERT_TRUE(writer->add_file("dir/b.bin", binary));
        ASSERT_TRUE(writer->add_file("empty.txt", ""));
        ASSERT_TRUE(writer->add_file("grüße/ünïcode.txt", "ü"));
        // size counts the entries added so far, the directory included.
        EXPECT_EQ(writer->size(), 5U);
        ASSERT_TRUE(writer->finish());
        EXPECT_FALSE(std::filesystem::exists(target)) << "the target appears only on publish";
        ASSERT_TRUE(writer->publish());
    }
    EXPECT_EQ(directory_listing(m_dir.path()), std::vector<std::string>{"out.zip"});

    auto archive = ZipArchive::open_file(target);
    ASSERT_TRUE(archive) << archive.error();
    ASSERT_EQ(archive->size(), 5U);
    const std::vector<std::pair<std::string, std::string>> expected{{"a.txt", text},
                                                                    {"dir/", ""},
                                                                    {"dir/b.bin", binary},
                                                                    {"empty.txt", ""},
                                                                    {"grüße/ünïcode.txt", "ü"}};
    // Entries come back at the index they were added, and the directory's data is empty.
    for (std::uint64_t i = 0; i < expected.size(); ++i) {
        const auto entry = archive->entry(i);
        ASSERT_TRUE(entry);
        EXPECT_EQ(entry->name, expected[i].first);
        const auto data = archive->read(i);
        ASSERT_TRUE(data) << data.error();
        EXPECT_EQ(*data, expected[i].second) << expected[i].first;
    }

    const auto inspection = inspect_archive(target);
    EXPECT_EQ(inspection.first_bad_entry, std::nullopt);
    ASSERT_EQ(inspection.entries.size(), 5U);
    for (const auto& entry : inspection.entries) {
        const bool directory = entry.name == "dir/";
        // Every entry written carries the same fixed date, k_written_date.
        EXPECT_EQ(entry.date_time, k_written_date) << entry;
        // 3 marks a Unix host in the ZIP "version made by" field, so the high bits of the external
        // attributes hold a Unix mode.
        EXPECT_EQ(entry.create_system, 3) << entry;
        // Method 0 is stored and 8 is deflate: the directory is stored, and every file is
        // deflated, the empty one included.
        EXPECT_EQ(entry.method, directory ? 0 : 8) << entry;
        // 040755 is a directory with rwxr-xr-x, and 0100644 is a regular file with rw-r--r--.
        EXPECT_EQ(entry.unix_mode, directory ? 040755U : 0100644U) << entry;
        // 0x10 is the DOS directory attribute; files get none.
        EXPECT_EQ(entry.dos_attributes, directory ? 0x10U : 0U) << entry;
    }
    EXPECT_EQ(inspection.entries[4].name, "grüße/ünïcode.txt");
}

TEST_F(ZipArchiveTest, DuplicateNamesAreRefusedWithTheirName) {
    auto writer = ZipWriter::create_beside(m_dir / "dup.zip");
    ASSERT_TRUE(writer);
    ASSERT_TRUE(writer->add_file("patches/net.minecraft.json", "{}"));
    ASSERT_TRUE(writer->add_directory("patches/"));

    // A repeated file name, a repeated directory name and a file named like an existing directory
    // are each refused.
    const struct {
        bool directory;
        std::string name;
    } cases[] = {{false, "patches/net.minecraft.json"}, {true, "patches/"}, {false, "patches/"}};
    for (const auto& c : cases) {
        const auto result =
            c.directory ? writer->add_directory(c.name) : writer->add_file(c.name, "x");
        ASSERT_FALSE(result) << c.name;
        EXPECT_EQ(result.error(), "Duplicate filename: " + c.name);
    }
    // Names differing in letter case are different entries.
    EXPECT_TRUE(writer->add_file("Patches/net.minecraft.json", "{}"));
    ASSERT_TRUE(writer->finish());
    ASSERT_TRUE(writer->publish());
    // Refused calls add nothing, so three names remain in the order added.
    EXPECT_EQ(testing::entry_names(inspect_archive(m_dir / "dup.zip")),
              (std::vector<std::string>{"patches/net.minecraft.json", "patches/",
                                        "Patches/net.minecraft.json"}));
}

// The first writer is dropped before finish and the second after finish but before publish;
// neither may leave its temporary file.
TEST_F(ZipArchiveTest, AWriterDroppedUnpublishedLeavesTheTargetAndNoTemporaryFile) {
    const auto target = m_dir / "keep.zip";
    write_file(target, "the earlier file");
    {
        auto writer = ZipWriter::create_beside(target);
        ASSERT_TRUE(writer);
        // The temporary file lives in the target's own directory and exists from creation on.
        EXPECT_EQ(writer->temp_path().parent_path(), m_dir.path());
        EXPECT_TRUE(std::filesystem::exists(writer->temp_path()));
        ASSERT_TRUE(writer->add_file("a", "b"));
    }
    {
        auto writer = ZipWriter::create_beside(target);
        ASSERT_TRUE(writer);
        ASSERT_TRUE(writer->add_file("a", "b"));
        ASSERT_TRUE(writer->finish());
    }
    // The earlier contents survive both writers, and the listing shows no temporary file.
    EXPECT_EQ(read_file(target), "the earlier file");
    EXPECT_EQ(directory_listing(m_dir.path()), std::vector<std::string>{"keep.zip"});
}

TEST_F(ZipArchiveTest, PublishReplacesAnEarlierFileWithDefaultPermissions) {
    const auto target = m_dir / "replace.zip";
    // The earlier file is 100000 bytes, far more than the archive that replaces it.
    write_file(target, std::string(100000, 'x'));
    build_archive(target, {{"only", "1"}});
    auto archive = ZipArchive::open_file(target);
    ASSERT_TRUE(archive) << archive.error();
    EXPECT_EQ(archive->size(), 1U);

    // The umask can only be read by setting it, so it is set to 022 and the old value is restored
    // at once.
    const mode_t mask = ::umask(022);
    ::umask(mask);
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    // The published file has the default 0666 less the umask; for a umask of 022, that is 0644.
    EXPECT_EQ(info.st_mode & 0777, 0666 & ~mask);
}

TEST_F(ZipArchiveTest, AnArchiveWithoutEntriesIsStillAValidArchive) {
    const auto target = m_dir / "empty.zip";
    build_archive(target, {});
    // 22 bytes is the end-of-central-directory record without a comment, which is the whole of an
    // archive with no entries.
    EXPECT_EQ(std::filesystem::file_size(target), 22U);
    auto archive = ZipArchive::open_file(target);
    ASSERT_TRUE(archive) << archive.error();
    EXPECT_EQ(archive->size(), 0U);
    EXPECT_TRUE(inspect_archive(target).entries.empty());
}

TEST_F(ZipArchiveTest, WritingInAMissingDirectoryFailsWithTheSystemText) {
    // The parent directory does not exist, so creating the temporary file fails, and the system's
    // text is passed on with its error number.
    const auto writer = ZipWriter::create_beside(m_dir / "missing" / "out.zip");
    ASSERT_FALSE(writer);
    EXPECT_EQ(writer.error(), "No such file or directory (os error 2)");
}

TEST_F(ZipArchiveTest, CopiedEntriesKeepMethodBytesCrcSizesAndTime) {
    const auto source_path = m_dir / "source.zip";
    build_foreign_archive(source_path);
    // Read from memory, as the launch jar reads its carried archive.
    const std::string source_bytes = read_file(source_path);
    // The archive is opened over a byte span of source_bytes instead of the file.
    auto source = ZipArchive::open_memory(std::as_bytes(std::span(source_bytes)));
    ASSERT_TRUE(source) << source.error();
    ASSERT_EQ(source->size(), 3U);

    const auto copy_path = m_dir / "copy.zip";
    {
        auto writer = ZipWriter::create_beside(copy_path);
        ASSERT_TRUE(writer);
        for (std::uint64_t i = 0; i < source->size(); ++i) {
            // copy_stored carries entry i over as stored, with its compressed bytes and header
            // fields, without inflating it.
            ASSERT_TRUE(writer->copy_stored(*source, i));
        }
        ASSERT_TRUE(writer->add_file("added.txt", "new"));
        // Entry 1 was already copied, so copying it again clashes with its name.
        const auto duplicate = writer->copy_stored(*source, 1);
        ASSERT_FALSE(duplicate);
        EXPECT_EQ(duplicate.error(), "Duplicate filename: dir/deflated.txt");
        ASSERT_TRUE(writer->finish());
        ASSERT_TRUE(writer->publish());
    }

    auto copy = ZipArchive::open_file(copy_path);
    ASSERT_TRUE(copy) << copy.error();
    ASSERT_EQ(copy->size(), 4U);
    for (std::uint64_t i = 0; i < source->size(); ++i) {
        // Each copy matches the source in its entry fields, its raw compressed bytes and its
        // inflated data.
        EXPECT_EQ(copy->entry(i).value(), source->entry(i).value());
        EXPECT_EQ(copy->read_raw(i).value(), source->read_raw(i).value());
        EXPECT_EQ(copy->read(i).value(), source->read(i).value());
    }
    EXPECT_EQ(copy->entry(1)->method, 8);
    EXPECT_EQ(copy->entry(2)->method, 0);

    const auto original = inspect_archive(source_path);
    const auto copied = inspect_archive(copy_path);
    EXPECT_EQ(copied.first_bad_entry, std::nullopt);
    ASSERT_EQ(copied.entries.size(), 4U);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(copied.entries[i].name, original.entries[i].name);
        // Copied entries keep the script's date; only the added entry gets k_written_date.
        EXPECT_EQ(copied.entries[i].date_time, (std::array<int, 6>{2001, 2, 3, 4, 5, 6}));
        EXPECT_EQ(copied.entries[i].method, original.entries[i].method);
        EXPECT_EQ(copied.entries[i].crc, original.entries[i].crc);
        EXPECT_EQ(copied.entries[i].compressed_size, original.entries[i].compressed_size);
        EXPECT_EQ(copied.entries[i].size, original.entries[i].size);
    }
    EXPECT_EQ(copied.entries[3].date_time, k_written_date);
}

TEST_F(ZipArchiveTest, FindMatchesTheExactStoredName) {
    const auto target = m_dir / "names.zip";
    build_archive(target, {{"META-INF/MANIFEST.MF", "m"}, {"a/b.txt", "b"}});
    auto archive = ZipArchive::open_file(target);
    ASSERT_TRUE(archive);
    // find returns the index of the entry whose stored name matches byte for byte; a change of
    // case, a bare suffix or a directory prefix matches nothing.
    EXPECT_EQ(archive->find("META-INF/MANIFEST.MF"), 0U);
    EXPECT_EQ(archive->find("a/b.txt"), 1U);
    EXPECT_EQ(archive->find("meta-inf/manifest.mf"), std::nullopt);
    EXPECT_EQ(archive->find("b.txt"), std::nullopt);
    EXPECT_EQ(archive->find("a/"), std::nullopt);
    // This view is 9 bytes with a NUL inside, so a lookup that compared only up to the NUL would
    // find entry 1.
    EXPECT_EQ(archive->find(std::string_view("a/b.txt\0x", 9)), std::nullopt);
}

// Damaged archives: one entry "f.txt" whose bytes are changed at the offsets of the local
// header and the central directory.
struct DamageCase {
    std::string label;
    std::string content;
    // Gets the archive bytes and the offset of the central directory header; the only entry's
    // local header starts at offset 0.
    void (*damage)(std::string& bytes, std::size_t central);
    // Selects read_text instead of read.
    bool as_text;
    std::string message;
};

// The single entry's data starts after the 30-byte fixed local header and the 5-byte name, at
// offset 35, as the deflate case counts it.
constexpr std::size_t k_name_length = 5; // "f.txt"

// Overwrites the 16-bit field at offset at with the two bytes of value in host order.
void set_u16(std::string& bytes, std::size_t at, std::uint16_t value) {
    std::memcpy(bytes.data() + at, &value, 2);
}

class ZipArchiveDamageTest : public ::testing::TestWithParam<DamageCase> {
  protected:
    TempDir m_dir;
};

TEST_P(ZipArchiveDamageTest, ReadingReportsTheDefect) {
    const auto& c = GetParam();
    const auto path = m_dir / "damaged.zip";
    build_archive(path, {{"f.txt", c.content}});
    std::string bytes = read_file(path);
    // Finds the central directory header by its signature; the entry's text holds no such bytes.
    const std::size_t central = bytes.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    c.damage(bytes, central);
    write_file(path, bytes);

    auto archive = ZipArchive::open_file(path);
    // The defects lie in entry data and fields, so the archive still opens; they show only when
    // the entry is read.
    ASSERT_TRUE(archive) << archive.error();
    const auto data = c.as_text ? archive->read_text(0) : archive->read(0);
    ASSERT_FALSE(data) << c.label;
    EXPECT_EQ(data.error(), c.message) << c.label;
}

INSTANTIATE_TEST_SUITE_P(
    Defects, ZipArchiveDamageTest,
    ::testing::Values(DamageCase{"crc", "some text some text some text",
                                 [](std::string& bytes, std::size_t central) {
                                     // The CRC-32 sits at offset 14 of the local header and 16 of
                                     // the central header. Flipping both keeps the headers
                                     // agreeing with each other but no longer with the data.
                                     bytes[14] ^= 0x55;
                                     bytes[central + 16] ^= 0x55;
                                 },
                                 false, "Invalid checksum"},
                      DamageCase{"deflate data", "some text some text some text",
                                 [](std::string& bytes, std::size_t) {
                                     // 0xFF as the first deflate byte sets BFINAL and block type
                                     // 3, which deflate reserves, so inflating fails at once.
                                     for (std::size_t i = 30 + k_name_length;
                                          i < 30 + k_name_length + 6; ++i) {
                                         bytes[i] = static_cast<char>(0xff);
                                     }
                                 },
                                 false, "corrupt deflate stream"},
                      DamageCase{"method", "x",
                                 [](std::string& bytes, std::size_t central) {
                                     // The method is at offset 8 of the local header and 10 of the
                                     // central one; the reader supports no method 77.
                                     set_u16(bytes, 8, 77);
                                     set_u16(bytes, central + 10, 77);
                                 },
                                 false, "compression method not supported: 77"},
                      DamageCase{"encrypted", "x",
                                 [](std::string& bytes, std::size_t central) {
                                     // Bit 0 of the general purpose flags, at offset 6 locally and
                                     // 8 centrally, marks the entry as encrypted.
                                     bytes[6] |= 1;
                                     bytes[central + 8] |= 1;
                                 },
                                 false,
                                 "unsupported Zip archive: Password required to decrypt file"},
                      DamageCase{"utf-8", "caf\xe9", [](std::string&, std::size_t) {}, true,
                                 "stream did not contain valid UTF-8"}),
    [](const ::testing::TestParamInfo<DamageCase>& info) {
        // Test names may hold only letters, digits and underscores, so "deflate data" becomes
        // "deflate_data" and "utf-8" becomes "utf_8".
        std::string name;
        for (char c : info.param.label) {
            name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        }
        return name;
    });

TEST_F(ZipArchiveTest, OpeningFailuresCarryTheirTexts) {
    write_file(m_dir / "text.zip", "this is plain text and no archive at all");
    write_file(m_dir / "empty.zip", "");
    // A directory under an archive's name fails as an i/o error carrying the system's text for
    // reading a directory.
    std::filesystem::create_directory(m_dir / "dir.zip");
    const struct {
        std::filesystem::path path;
        std::string message;
    } cases[] = {
        {m_dir / "missing.zip", "No such file or directory (os error 2)"},
        {m_dir / "text.zip", "invalid Zip archive: Could not find EOCD"},
        {m_dir / "empty.zip", "invalid Zip archive: Could not find EOCD"},
        {m_dir / "dir.zip", "i/o error: Is a directory (os error 21)"},
    };
    for (const auto& c : cases) {
        const auto archive = ZipArchive::open_file(c.path);
        ASSERT_FALSE(archive) << c.path;
        EXPECT_EQ(archive.error(), c.message) << c.path;
    }
    // The signature is present, but the string's 21 bytes are fewer than the 22 of an end record,
    // so the search still finds none.
    const std::string garbage = "PK\x05\x06 but nothing else";
    const auto in_memory = ZipArchive::open_memory(std::as_bytes(std::span(garbage)));
    ASSERT_FALSE(in_memory);
    EXPECT_EQ(in_memory.error(), "invalid Zip archive: Could not find EOCD");
}

TEST_F(ZipArchiveTest, ReadTextAcceptsValidUtf8) {
    const auto path = m_dir / "text.zip";
    build_archive(path, {{"t", "Grüße, 世界 🎉\r\n"}});
    auto archive = ZipArchive::open_file(path);
    ASSERT_TRUE(archive);
    // read_text returns valid text unchanged, line ending included.
    EXPECT_EQ(archive->read_text(0), "Grüße, 世界 🎉\r\n");
}

constexpr std::uint64_t k_mebibyte = std::uint64_t{1} << 20;

TEST_F(ZipArchiveTest, ReadTextStopsAtItsSizeLimit) {
    const auto path = m_dir / "sizes.zip";
    const std::string at_limit(k_mebibyte, 'a');
    const std::string huge(2 * k_mebibyte, 'a');
    // at-limit.txt is exactly 1 MiB, one-over.txt one byte more, and the manifest 2 MiB.
    build_archive(path, {{"at-limit.txt", at_limit},
                         {"one-over.txt", at_limit + "a"},
                         {"META-INF/MANIFEST.MF", huge}});
    // One byte repeated deflates to almost nothing: the archive is far smaller than its text.
    ASSERT_LT(std::filesystem::file_size(path), 64U * 1024U);
    auto archive = ZipArchive::open_file(path);
    ASSERT_TRUE(archive) << archive.error();

    // The limit is inclusive: 1048576 bytes pass under a limit of 1048576, 1048577 bytes need a
    // limit one higher, and no limit lets any size through.
    const struct {
        std::uint64_t index;
        std::optional<std::uint64_t> limit;
        Result<std::string> expected;
    } cases[] = {
        {0, k_mebibyte, at_limit},
        {0, std::nullopt, at_limit},
        {1, k_mebibyte,
         fail("archive entry one-over.txt is larger than the limit of 1048576 bytes")},
        {1, k_mebibyte + 1, at_limit + "a"},
        {2, k_mebibyte,
         fail("archive entry META-INF/MANIFEST.MF is larger than the limit of 1048576 bytes")},
        {2, std::nullopt, huge},
    };
    for (const auto& c : cases) {
        const auto data = archive->read_text(c.index, c.limit);
        EXPECT_EQ(data, c.expected)
            << "entry " << c.index << " limit " << (c.limit ? std::to_string(*c.limit) : "none");
    }
    // The readers without a limit are unchanged.
    EXPECT_EQ(archive->read(2), huge);
}

TEST_F(ZipArchiveTest, ReadTextStopsInflatingWhenTheDeclaredSizeLies) {
    // The central directory and the local header both claim 100 bytes for an entry that
    // inflates to 2 MiB.
    const auto path = m_dir / "lying.zip";
    build_archive(path, {{"META-INF/MANIFEST.MF", std::string(2 * k_mebibyte, 'a')}});
    std::string bytes = read_file(path);
    const std::size_t central = bytes.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    const std::uint32_t declared = 100;
    // The uncompressed size is at offset 22 of the local header and 24 of the central one; both
    // now say 100.
    std::memcpy(bytes.data() + 22, &declared, 4);
    std::memcpy(bytes.data() + central + 24, &declared, 4);
    write_file(path, bytes);

    auto archive = ZipArchive::open_file(path);
    ASSERT_TRUE(archive) << archive.error();
    // The entry reports the false size, so only counting bytes while inflating can catch the
    // overrun.
    ASSERT_EQ(archive->entry(0).value().size, declared);
    // The failure names the limit, not the declared 100 bytes: the output is measured against the
    // limit rather than trusted to the declared size.
    EXPECT_EQ(archive->read_text(0, k_mebibyte),
              fail("archive entry META-INF/MANIFEST.MF is larger than the limit of 1048576 bytes"));
}

} // namespace
} // namespace velmora::platform

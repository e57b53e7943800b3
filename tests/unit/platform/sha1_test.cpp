#include "platform/sha1.hpp"

#include "support/run_process.hpp"
#include "support/temp_dir.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace velmora::platform {
namespace {

using testing::TempDir;

std::string digest_of(std::string_view message, Sha1::Engine engine = Sha1::Engine::Fastest) {
    Sha1 hasher(engine);
    hasher.update(message);
    return hasher.hex_digest();
}

struct Vector {
    std::string name;
    std::string message;
    std::string digest;
};

// The published test vectors of the standard (FIPS 180), and the empty message.
const std::vector<Vector>& vectors() {
    static const std::vector<Vector> table{
        {"Empty", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"Abc", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"FourHundredFortyEightBits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {"OneMillionA", std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
    };
    return table;
}

// Both engines, so the portable code is tested on a machine whose processor has SHA
// instructions (Fastest is then the accelerated one).
class Sha1VectorTest : public ::testing::TestWithParam<std::tuple<Vector, Sha1::Engine>> {
  protected:
    const Vector& vector() const { return std::get<0>(GetParam()); }
    Sha1::Engine engine() const { return std::get<1>(GetParam()); }
};

TEST_P(Sha1VectorTest, WholeMessage) {
    EXPECT_EQ(digest_of(vector().message, engine()), vector().digest);
}

TEST_P(Sha1VectorTest, FedInUnevenPieces) {
    // Pieces of 1, 2, 3, ... bytes cross every block boundary at another offset.
    const std::string& message = vector().message;
    Sha1 hasher(engine());
    std::size_t piece = 1;
    for (std::size_t at = 0; at < message.size(); at += piece, ++piece) {
        hasher.update(std::string_view(message).substr(at, piece));
    }
    EXPECT_EQ(hasher.hex_digest(), vector().digest);
}

INSTANTIATE_TEST_SUITE_P(Fips180, Sha1VectorTest,
                         ::testing::Combine(::testing::ValuesIn(vectors()),
                                            ::testing::Values(Sha1::Engine::Fastest,
                                                              Sha1::Engine::Portable)),
                         [](const auto& info) {
                             return std::get<0>(info.param).name +
                                    (std::get<1>(info.param) == Sha1::Engine::Fastest ? "Fastest"
                                                                                      : "Portable");
                         });

// Bytes that are not text, the same on every run.
std::string pseudo_random_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    std::uint32_t state = 0x9E3779B9U;
    for (char& byte : bytes) {
        state = state * 1664525U + 1013904223U;
        byte = static_cast<char>(state >> 24);
    }
    return bytes;
}

// What Python's hashlib gives for the file, as an independent implementation.
std::string reference_digest(const std::filesystem::path& file) {
    testing::ProcessSpec spec;
    spec.program = "python3";
    spec.args = {
        "-c", "import hashlib,sys; print(hashlib.sha1(open(sys.argv[1],'rb').read()).hexdigest())",
        file.string()};
    const testing::ProcessResult result = testing::run_process(spec);
    EXPECT_EQ(result.exit_code, 0) << testing::describe(result);
    return result.out.substr(0, result.out.find('\n'));
}

TEST(Sha1Test, AgreesWithAnotherImplementationAroundThePaddingBoundaries) {
    TempDir temp;
    // Lengths where the padding takes one or two blocks, and messages of many blocks.
    for (const std::size_t size : {0U, 1U, 55U, 56U, 63U, 64U, 65U, 119U, 120U, 65536U, 1048579U}) {
        SCOPED_TRACE(size);
        const auto file = temp / ("data-" + std::to_string(size));
        const std::string bytes = pseudo_random_bytes(size);
        testing::write_file(file, bytes);
        const std::string reference = reference_digest(file);
        EXPECT_EQ(digest_of(bytes), reference);
        EXPECT_EQ(file_sha1(file), reference);
    }
}

TEST(FileSha1Test, AFileThatCannotBeReadFails) {
    TempDir temp;
    EXPECT_EQ(file_sha1(temp / "missing"), fail("No such file or directory (os error 2)"));
    // The text differs between systems: a directory opens on Linux, not on Windows.
    EXPECT_FALSE(file_sha1(temp.path()));
}

TEST(Sha1EngineTest, BothEnginesAgreeOnEveryLengthAndEveryWayOfFeeding) {
    const std::string bytes = pseudo_random_bytes(4096 + 200);
    for (std::size_t size = 0; size <= bytes.size(); size += (size < 300 ? 1 : 61)) {
        const std::string_view message = std::string_view(bytes).substr(0, size);
        const std::string portable = digest_of(message, Sha1::Engine::Portable);
        ASSERT_EQ(digest_of(message, Sha1::Engine::Fastest), portable) << size << " bytes";
        // Many blocks in one piece after a piece that leaves a partial block buffered.
        Sha1 split;
        split.update(message.substr(0, size / 3));
        split.update(message.substr(size / 3));
        ASSERT_EQ(split.hex_digest(), portable) << size << " bytes, split";
    }
}

} // namespace
} // namespace velmora::platform

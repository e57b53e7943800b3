// A small stand-in for libFuzzer's main, linked with the same targets in the ordinary test build.
// It runs every seed file, then a bounded number of mutations of them drawn from a fixed seed, so
// a run is repeatable and short enough for the test suite. There is no coverage feedback: the
// long, guided runs are libFuzzer's job (scripts/fuzz).
//
//   fuzz_<target> [--runs=N] [--seconds=S] [--seed=N] [--max-len=N] [--artifact-prefix=P]
//                 PATH...
//
// A PATH is a seed file or a folder of seed files. With --runs=0 only the given inputs run, which
// is how a saved crash input is replayed.

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define VELMORA_DRIVER_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(undefined_behavior_sanitizer)
#define VELMORA_DRIVER_SANITIZED 1
#endif
#endif
#if defined(VELMORA_DRIVER_SANITIZED) && __has_include(<sanitizer/common_interface_defs.h>)
#include <sanitizer/common_interface_defs.h>
#define VELMORA_DRIVER_DEATH_CALLBACK 1
#endif

// Defined by the fuzz target this driver is linked with; run_one calls it once for each input.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// Defaults apply when a flag is absent: at most 2000 mutated runs or 3 seconds, whichever ends
// first, inputs cut to 1 MiB (1 << 20 bytes), and artifacts written to the working folder.
struct Options {
    std::uint64_t runs = 2000;
    double seconds = 3.0;
    std::uint64_t seed = 0x5eed'f00d'cafe'1234;
    std::size_t max_len = 1 << 20;
    std::string artifact_prefix = "./";
    std::vector<std::string> paths;
};

// splitmix64: tiny, and the same sequence on every platform and standard library.
class Random {
  public:
    explicit Random(std::uint64_t seed) : m_state(seed) {}

    // Each call advances the state by a fixed step and mixes it, so the same seed always yields
    // the same sequence.
    std::uint64_t next() {
        std::uint64_t z = (m_state += 0x9e37'79b9'7f4a'7c15);
        z = (z ^ (z >> 30)) * 0xbf58'476d'1ce4'e5b9;
        z = (z ^ (z >> 27)) * 0x94d0'49bb'1331'11eb;
        return z ^ (z >> 31);
    }

    // A number in [0, bound); bound must not be 0.
    std::size_t below(std::size_t bound) { return static_cast<std::size_t>(next() % bound); }

  private:
    std::uint64_t m_state;
};

// The input being run, kept where a crash handler can still reach it.
const std::uint8_t* g_current_data = nullptr;
// run_one sets these before calling the target and clears them after, so they only describe an
// input while it is inside the target.
std::size_t g_current_size = 0;
// This is a fixed buffer rather than a std::string so the handler reads it without allocating.
// snprintf in run_one cuts longer paths to 4095 characters.
char g_artifact_path[4096] = {};
// Whichever of the signal handler and the sanitizer death callback runs first is the only one that
// writes.
volatile sig_atomic_t g_artifact_written = 0;

// Called from a signal handler or the sanitizer death callback, so it only uses open, write and
// close on data that already exists.
void write_artifact() {
    // Nothing is written before run_one has set a path, and nothing is written a second time.
    if (g_artifact_written != 0 || g_artifact_path[0] == '\0') {
        return;
    }
    // The flag is set before writing, so a write that fails part way still counts as the one
    // attempt.
    g_artifact_written = 1;
    // Only async-signal-safe calls from here on.
    const int fd = ::open(g_artifact_path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) {
        return;
    }
    std::size_t done = 0;
    // write may accept fewer bytes than asked. The loop resumes at done until the whole input is
    // out or a write returns 0 or an error.
    while (done < g_current_size) {
        const ssize_t wrote = ::write(fd, g_current_data + done, g_current_size - done);
        if (wrote <= 0) {
            break;
        }
        done += static_cast<std::size_t>(wrote);
    }
    ::close(fd);
    // sizeof counts the terminating zero, hence the minus one in the write below.
    static constexpr char k_note[] = "fuzz driver: the failing input was saved to ";
    [[maybe_unused]] auto a = ::write(STDERR_FILENO, k_note, sizeof k_note - 1);
    [[maybe_unused]] auto b = ::write(STDERR_FILENO, g_artifact_path, std::strlen(g_artifact_path));
    [[maybe_unused]] auto c = ::write(STDERR_FILENO, "\n", 1);
}

// Saves the input first, then lets the default action end the process, so the exit status still
// shows the signal.
extern "C" void on_fatal_signal(int signal_number) {
    write_artifact();
    // The handler was installed with SA_RESETHAND: raising again ends the process as before.
    ::raise(signal_number);
}

#ifdef VELMORA_DRIVER_DEATH_CALLBACK
// The sanitizer runtime calls this before it ends the process after a report.
extern "C" void on_sanitizer_death() {
    write_artifact();
}
#endif

void install_crash_handlers() {
    struct sigaction action {};
    action.sa_handler = on_fatal_signal;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    // Aborts (failed checks, uncaught exceptions) are ours to catch in every build; faults are
    // left to the sanitizers' own handlers where they are present.
    sigaction(SIGABRT, &action, nullptr);
#ifdef VELMORA_DRIVER_DEATH_CALLBACK
    // With a sanitizer, faults go to its own report, and this callback saves the input when the
    // runtime ends the process.
    __sanitizer_set_death_callback(on_sanitizer_death);
#else
    // Without a sanitizer, the driver takes these faults itself.
    for (int signal_number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) {
        sigaction(signal_number, &action, nullptr);
    }
#endif
}

// Accepts only a whole unsigned number. Base 0 lets strtoull take decimal, 0x hex and leading-0
// octal, so --seed=0x10 and --seed=16 are equal, while trailing characters such as "12s" are
// rejected.
bool parse_number(std::string_view text, std::uint64_t& out) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    // strtoull needs a terminated string, which a string_view does not promise.
    const std::string copy(text);
    const unsigned long long value = std::strtoull(copy.c_str(), &end, 0);
    if (end == nullptr || *end != '\0') {
        return false;
    }
    out = value;
    return true;
}

// Walks argv once, so a later flag overwrites an earlier one. Anything not starting with -- is a
// seed path. It returns false on an unknown flag or a bad value, leaving options partly filled.
bool parse_options(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        // Matches only "name=value" with the equals sign right after the name, so a bare "--runs"
        // or "--runsX=1" falls through to the unknown-flag case. "--runs=" gives an empty value,
        // which parse_number rejects.
        const auto value_of = [&](std::string_view name, std::string_view& value) {
            if (arg.starts_with(name) && arg.size() > name.size() && arg[name.size()] == '=') {
                value = arg.substr(name.size() + 1);
                return true;
            }
            return false;
        };
        std::string_view value;
        std::uint64_t number = 0;
        if (value_of("--runs", value)) {
            if (!parse_number(value, options.runs)) {
                return false;
            }
        } else if (value_of("--seconds", value)) {
            try {
                // stod reads a leading number and throws when there is none; the throw becomes
                // false.
                options.seconds = std::stod(std::string(value));
            } catch (const std::exception&) {
                return false;
            }
        } else if (value_of("--seed", value)) {
            if (!parse_number(value, options.seed)) {
                return false;
            }
        } else if (value_of("--max-len", value)) {
            // Zero is refused because Mutator::next would then cut every input down to nothing.
            if (!parse_number(value, number) || number == 0) {
                return false;
            }
            options.max_len = static_cast<std::size_t>(number);
        } else if (value_of("--artifact-prefix", value)) {
            options.artifact_prefix = std::string(value);
        } else if (arg.starts_with("--")) {
            return false;
        } else {
            options.paths.emplace_back(arg);
        }
    }
    return true;
}

// Reads the whole file as raw bytes. An empty file gives an empty input, and only a hard stream
// error fails.
bool read_bytes(const fs::path& path, Bytes& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Seed files in a stable order: folders are walked recursively and sorted by path.
bool load_seeds(const std::vector<std::string>& paths, std::vector<Bytes>& seeds) {
    // Paths run in command-line order, so the seed index used in artifact names is the same from
    // run to run.
    for (const auto& path_text : paths) {
        const fs::path path(path_text);
        std::error_code error;
        std::vector<fs::path> files;
        if (fs::is_directory(path, error)) {
            // increment(error) reports problems instead of throwing. The loop stops at the first
            // error, and the check below then fails the whole load.
            for (fs::recursive_directory_iterator it(path, error), end; !error && it != end;
                 it.increment(error)) {
                // Only regular files become seeds; folders and other entries are skipped.
                if (it->is_regular_file(error)) {
                    files.push_back(it->path());
                }
            }
            // Sorting makes the order independent of how the file system lists entries, and both
            // the seed numbers and the mutation sequence depend on that order.
            std::sort(files.begin(), files.end());
        } else {
            files.push_back(path);
        }
        if (error) {
            std::fprintf(stderr, "fuzz driver: cannot read %s: %s\n", path_text.c_str(),
                         error.message().c_str());
            return false;
        }
        for (const auto& file : files) {
            Bytes bytes;
            if (!read_bytes(file, bytes)) {
                std::fprintf(stderr, "fuzz driver: cannot read %s\n", file.c_str());
                return false;
            }
            // Empty files are kept as empty seeds.
            seeds.push_back(std::move(bytes));
        }
    }
    return true;
}

// Tokens that tend to reach the less travelled branches of text readers: JSON structure and
// escapes, numbers at the edges, UTF-8 lead bytes and forbidden sequences, placeholder and
// date-time punctuation, line ends.
constexpr std::array<std::string_view, 40> k_tokens{"\"",
                                                    "\\",
                                                    "\\u",
                                                    "\\ud83d\\ude00",
                                                    "\\ud800",
                                                    "\\udc00x",
                                                    "null",
                                                    "true",
                                                    "false",
                                                    "[",
                                                    "]",
                                                    "{",
                                                    "}",
                                                    ":",
                                                    ",",
                                                    "-0",
                                                    "1e308",
                                                    "1e999",
                                                    "-1e-999",
                                                    "18446744073709551616",
                                                    "4294967296",
                                                    "2147483648",
                                                    "-2147483649",
                                                    "0.000000001",
                                                    "\xc3",
                                                    "\xe2\x82",
                                                    "\xf0\x9f\x98\x80",
                                                    "\xed\xa0\x80",
                                                    "\xc0\xaf",
                                                    "\xff",
                                                    "%{",
                                                    "%{name}",
                                                    "T",
                                                    "Z",
                                                    "+23:59",
                                                    ":60",
                                                    "\r\n",
                                                    "\r",
                                                    "\t",
                                                    "\x00"};

// Builds each input from a randomly chosen seed plus a few random edits. It keeps a reference to
// the seeds, so that vector must outlive it and stay unchanged.
class Mutator {
  public:
    Mutator(const std::vector<Bytes>& seeds, std::uint64_t seed, std::size_t max_len)
        : m_seeds(seeds), m_random(seed), m_max_len(max_len) {}

    Bytes next() {
        // With no seeds, each input starts empty and only the insertions can grow it.
        Bytes data = m_seeds.empty() ? Bytes{} : m_seeds[m_random.below(m_seeds.size())];
        // One inner draw in four allows up to 16 edits, and otherwise up to 4. For example, an
        // inner draw of 0 followed by below(16) returning 9 gives 10 edits.
        const std::size_t count = 1 + m_random.below(m_random.below(4) == 0 ? 16 : 4);
        for (std::size_t i = 0; i < count; ++i) {
            mutate(data);
        }
        // Edits can grow an input past max_len. The cut is made after all edits, so the target
        // never sees more than that.
        if (data.size() > m_max_len) {
            data.resize(m_max_len);
        }
        return data;
    }

  private:
    // inclusive_end allows the spot just past the last byte, which is valid for inserting but not
    // for indexing. Callers pass false only for non-empty data, since below must not get 0.
    std::size_t position(const Bytes& data, bool inclusive_end) {
        return m_random.below(data.size() + (inclusive_end ? 1 : 0));
    }

    void insert(Bytes& data, std::string_view bytes) {
        const auto at = static_cast<std::ptrdiff_t>(position(data, true));
        data.insert(data.begin() + at, bytes.begin(), bytes.end());
    }

    void mutate(Bytes& data) {
        // Cases 5 and 6 share the token insert, which gives it twice the weight of each other
        // case.
        switch (m_random.below(10)) {
        case 0: // flip one bit
            if (!data.empty()) {
                data[position(data, false)] ^= static_cast<std::uint8_t>(1u << m_random.below(8));
            }
            break;
        case 1: // replace one byte
            if (!data.empty()) {
                data[position(data, false)] = static_cast<std::uint8_t>(m_random.next());
            }
            break;
        case 2: { // cut the end off
            if (!data.empty()) {
                // Keeps a prefix of 0 to size-1 bytes, so the data always gets shorter.
                data.resize(position(data, false));
            }
            break;
        }
        case 3: { // erase a range
            if (!data.empty()) {
                const std::size_t from = position(data, false);
                // The length runs from 1 to min(64, bytes left from from), so the range stays
                // inside the data. For size 10 and from 7, it is 1 to 3 bytes.
                const std::size_t length =
                    1 + m_random.below(std::min<std::size_t>(64, data.size() - from));
                data.erase(data.begin() + static_cast<std::ptrdiff_t>(from),
                           data.begin() + static_cast<std::ptrdiff_t>(from + length));
            }
            break;
        }
        case 4: { // insert random bytes
            // 1 to 8 bytes, each being the low byte of a fresh random number.
            std::string bytes(1 + m_random.below(8), '\0');
            for (char& c : bytes) {
                c = static_cast<char>(m_random.next());
            }
            insert(data, bytes);
            break;
        }
        case 5:
        case 6: { // insert a token
            const std::string_view token = k_tokens[m_random.below(k_tokens.size())];
            // The token "\x00" builds its string_view from a C string, so its length is 0. It is
            // swapped for a one-byte view that holds the zero byte.
            insert(data, token == "\x00" ? std::string_view("\0", 1) : token);
            break;
        }
        case 7: { // copy a range of the input elsewhere
            if (!data.empty()) {
                const std::size_t from = position(data, false);
                // Same bound as the erase, but up to 256 bytes. The piece is copied out first
                // because inserting into data would invalidate iterators into it.
                const std::size_t length =
                    1 + m_random.below(std::min<std::size_t>(256, data.size() - from));
                const Bytes piece(data.begin() + static_cast<std::ptrdiff_t>(from),
                                  data.begin() + static_cast<std::ptrdiff_t>(from + length));
                const auto at = static_cast<std::ptrdiff_t>(position(data, true));
                data.insert(data.begin() + at, piece.begin(), piece.end());
            }
            break;
        }
        case 8: { // splice: our head, another seed's tail
            if (!m_seeds.empty()) {
                const Bytes& other = m_seeds[m_random.below(m_seeds.size())];
                // Keeps 0 to size bytes of the current data, then appends the other seed from a
                // random point to its end; the other seed may be the same seed.
                data.resize(position(data, true));
                if (!other.empty()) {
                    const std::size_t from = position(other, false);
                    data.insert(data.end(), other.begin() + static_cast<std::ptrdiff_t>(from),
                                other.end());
                }
            }
            break;
        }
        default: { // deep nesting, around the reader's limit
            // 100 to 199 levels, all left unclosed. With '{', each level adds a key, as in
            // {"k":{"k":…
            const std::size_t depth = 100 + m_random.below(100);
            const char open = m_random.below(2) == 0 ? '[' : '{';
            std::string run;
            for (std::size_t i = 0; i < depth; ++i) {
                run += open;
                if (open == '{') {
                    run += "\"k\":";
                }
            }
            insert(data, run);
            break;
        }
        }
    }

    const std::vector<Bytes>& m_seeds;
    Random m_random;
    std::size_t m_max_len;
};

// Publishes the artifact path and the input to the crash handlers, runs the target once, then
// clears the input.
void run_one(const Bytes& input, const std::string& artifact) {
    std::snprintf(g_artifact_path, sizeof g_artifact_path, "%s", artifact.c_str());
    // A copy of exactly the input's size, so that reads past its end are caught.
    std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[std::max<std::size_t>(input.size(), 1)]);
    std::copy(input.begin(), input.end(), copy.get());
    g_current_data = copy.get();
    g_current_size = input.size();
    // An empty input reaches the target as a null pointer with size 0, even though a one-byte
    // buffer was allocated.
    LLVMFuzzerTestOneInput(input.empty() ? nullptr : copy.get(), input.size());
    g_current_data = nullptr;
    g_current_size = 0;
}

} // namespace

// The budget is measured from before the seeds, so slow seeds leave less time for mutations.
// Handlers are installed only after options and seeds load, so a bad command line saves no
// artifact.
int main(int argc, char** argv) {
    Options options;
    if (!parse_options(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: %s [--runs=N] [--seconds=S] [--seed=N] [--max-len=N] "
                     "[--artifact-prefix=P] PATH...\n",
                     argv[0]);
        return 2;
    }
    std::vector<Bytes> seeds;
    if (!load_seeds(options.paths, seeds)) {
        return 2;
    }
    install_crash_handlers();
    // The program's file name goes into artifact names. A binary named fuzz_demo under the default
    // prefix saves its 18th mutated input as ./crash-fuzz_demo-run-17.
    const std::string name = fs::path(argv[0]).filename().string();

    const auto start = std::chrono::steady_clock::now();
    // Seeds always run in full whatever --runs and --seconds say; with --runs=0 they are all that
    // runs.
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        run_one(seeds[i], options.artifact_prefix + "crash-" + name + "-seed-" + std::to_string(i));
    }

    Mutator mutator(seeds, options.seed, options.max_len);
    // Converts the double --seconds into the clock's own duration. Both limits are checked before
    // each mutated run, so the last run can end after the deadline.
    const auto deadline = start + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                      std::chrono::duration<double>(options.seconds));
    std::uint64_t done = 0;
    for (; done < options.runs && std::chrono::steady_clock::now() < deadline; ++done) {
        const Bytes input = mutator.next();
        run_one(input, options.artifact_prefix + "crash-" + name + "-run-" + std::to_string(done));
    }
    const double elapsed =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Reaching this line means no input ended the process; any crash or abort stops it earlier
    // through the handlers.
    std::printf("%s: %zu seeds and %llu mutated inputs in %.2f s, no failure\n", name.c_str(),
                seeds.size(), static_cast<unsigned long long>(done), elapsed);
    return 0;
}

/*
 * Table-driven tests for the record readers and one writer. Each Case holds a body and either the
 * record it must read as or the exact ReadError it must fail with: message, one-based line and
 * byte column. check_cases runs a given parse function over such a list, compares value or error,
 * and keeps going past a failed row. Small builders splice a value into a fixed prefix, so the
 * column where that value starts is known. Other tests cover how long quoted values are cut, the
 * nesting limit, strict digest and size checks, writer key order and the test printers.
 */
#include "net/records/records.hpp"

#include "support/record_printers.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velmora::net {
namespace {

using json::DateTimeUtc;
using json::ReadError;

// One row. The name appears in the failure trace, and expected holds either the record or the
// error.
template <class T> struct Case {
    std::string name;
    std::string body;
    std::expected<T, ReadError> expected;
};

// Wraps an expected failure so a row can hold it where a record would otherwise go.
std::unexpected<ReadError> fails(std::string message, std::size_t line, std::size_t column) {
    return std::unexpected(ReadError{std::move(message), line, column});
}

// Parse is any callable that takes the body text, so an instance such as parse_document of a type
// can be passed directly. Expectations rather than assertions let later rows run after one fails.
// That is why each branch checks has_value again before dereferencing.
template <class T, class Parse> void check_cases(Parse parse, const std::vector<Case<T>>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto actual = parse(c.body);
        if (c.expected.has_value()) {
            EXPECT_TRUE(actual.has_value()) << actual.error();
            if (actual.has_value()) {
                EXPECT_EQ(*actual, *c.expected);
            }
        } else {
            // The streamed text is built only when the expectation fails, which is exactly when a
            // value was read. So this dereference never touches an error.
            EXPECT_FALSE(actual.has_value()) << "read " << testing::PrintToString(*actual);
            if (!actual.has_value()) {
                EXPECT_EQ(actual.error(), c.expected.error());
            }
        }
    }
}

// 46 bytes, so the environment value starts at column 47.
const std::string k_game_prefix = R"([{"version":"1.0","stable":true,"environment":)";

// Closes the entry and the list after the spliced text, giving a one-entry list whose environment
// is that text.
std::string game_with_environment(const std::string& environment) {
    return k_game_prefix + environment + "}]";
}

using GameVersions = std::vector<GameVersion>;

// Error positions mark where the reader stands when it gives up. A two-element array form fails at
// its closing bracket, column 16. A four-element one fails at the comma after the third element,
// column 25. A lone version fails at the entry's closing brace, column 18, naming stable, the next
// field in declaration order. The truncated body is 29 bytes and fails at column 30, one past its
// end.
TEST(ParseGameVersions, Table) {
    // Expected record for each row whose environment is the star.
    const GameVersion any{"1.0", true, Environment::Any};
    // Environment also reads as an object with one member whose value is null. Other shapes fail
    // at fixed places. A non-null member value fails at that value (column 57). An empty object
    // fails at its closing brace (48). A second member fails at the comma before it (61). Null,
    // numbers and lists fail at the value's start with a plain expected-value message. A repeated
    // key, even one spelled with an escape, is reported at the second key's opening quote before
    // its value is read.
    check_cases<GameVersions>(
        parse_document<std::vector<GameVersion>>,
        {
            {"empty list", "[]", GameVersions{}},
            {"whitespace around", " \t[]\r\n", GameVersions{}},
            {"object instead of list", "{}", fails("invalid type: map, expected a sequence", 1, 1)},
            {"extra member dropped",
             R"([{"version":"1.20.1","stable":false,"environment":"client","extra":[1,{"a":null}]}])",
             GameVersions{{"1.20.1", false, Environment::Client}}},
            {"array form", R"([["1.16.5",true,"server"]])",
             GameVersions{{"1.16.5", true, Environment::Server}}},
            {"array form too short", R"([["1.16.5",true]])",
             fails("invalid length 2, expected struct GameVersion with 3 elements", 1, 16)},
            {"array form empty", R"([[]])",
             fails("invalid length 0, expected struct GameVersion with 3 elements", 1, 3)},
            {"array form too long", R"([["1.16.5",true,"server","x"]])",
             fails("trailing characters", 1, 25)},
            {"first missing field in declaration order", R"([{"version":"1.0"}])",
             fails("missing field `stable`", 1, 18)},
            {"environment any", game_with_environment(R"("*")"), GameVersions{any}},
            {"environment case matters", game_with_environment(R"("Client")"),
             fails("unknown variant `Client`, expected one of `*`, `client`, `server`", 1, 47)},
            {"environment as unit variant object", game_with_environment(R"({"client":null})"),
             GameVersions{{"1.0", true, Environment::Client}}},
            {"environment object with value", game_with_environment(R"({"server":1})"),
             fails("invalid type: integer `1`, expected unit", 1, 57)},
            {"environment empty object", game_with_environment("{}"),
             fails("expected value", 1, 48)},
            {"environment object with two members",
             game_with_environment(R"({"client":null,"server":null})"),
             fails("expected value", 1, 61)},
            {"environment object unknown key", game_with_environment(R"({"Server":null})"),
             fails("unknown variant `Server`, expected one of `*`, `client`, `server`", 1, 48)},
            {"environment null", game_with_environment("null"), fails("expected value", 1, 47)},
            {"environment number", game_with_environment("5"), fails("expected value", 1, 47)},
            {"environment list", game_with_environment("[]"), fails("expected value", 1, 47)},
            {"escaped key is the same key",
             R"([{"v\u0065rsion":"1.0","stable":true,"environment":"*"}])", GameVersions{any}},
            {"escaped key then plain key is a duplicate",
             R"([{"v\u0065rsion":"1.0","version":"1.0","stable":true,"environment":"*"}])",
             fails("duplicate field `version`", 1, 24)},
            {"duplicate with equal values",
             R"([{"version":"1.0","version":"1.0","stable":true,"environment":"*"}])",
             fails("duplicate field `version`", 1, 19)},
            {"duplicate reported before its value is read", R"([{"version":"1.0","version":)",
             fails("duplicate field `version`", 1, 19)},
            {"version null", R"([{"version":null,"stable":true,"environment":"*"}])",
             fails("invalid type: null, expected a string", 1, 13)},
            {"version number", R"([{"version":5,"stable":true,"environment":"*"}])",
             fails("invalid type: integer `5`, expected a string", 1, 13)},
            {"stable as text", R"([{"version":"1.0","stable":"yes","environment":"*"}])",
             fails("invalid type: string \"yes\", expected a boolean", 1, 28)},
            {"stable as number", R"([{"version":"1.0","stable":1,"environment":"*"}])",
             fails("invalid type: integer `1`, expected a boolean", 1, 28)},
            {"element is a number", "[5]",
             fails("invalid type: integer `5`, expected struct GameVersion", 1, 2)},
            {"element is null", "[null]",
             fails("invalid type: null, expected struct GameVersion", 1, 2)},
            {"element is a string", R"(["1.0"])",
             fails("invalid type: string \"1.0\", expected struct GameVersion", 1, 2)},
            {"trailing comma", R"([{"version":"1.0","stable":true,"environment":"*"},])",
             fails("trailing comma", 1, 52)},
            {"trailing characters", "[] x", fails("trailing characters", 1, 4)},
            {"html error page", "<html><body>502 Bad Gateway</body></html>",
             fails("expected value", 1, 1)},
            {"position on a later line", "[\n  {\n    \"version\": \"1.0\",\n    \"stable\": maybe",
             fails("expected value", 4, 15)},
            {"malformed unknown member", R"([{"extra":[1,,2],"version":"1.0"}])",
             fails("expected value", 1, 14)},
            {"invalid utf-8 in a text", "[{\"version\":\"\xff\"}]",
             fails("invalid UTF-8 in string", 1, 14)},
            {"truncated", R"([{"version":"1.0","stable":tr)",
             fails("EOF while parsing a value", 1, 30)},
        });
}

// A value quoted in an error keeps at most its first 1024 bytes, followed by an ellipsis and the
// total byte count. This holds for text and for runs of digits alike.
TEST(ParseGameVersions, ValuesQuotedInAFailureAreCutToTheirStart) {
    // A hostile answer may hold megabytes where a word was expected; the message stays short.
    const std::string long_text(2'000'000, 'x');
    const std::string long_digits(2'000'000, '7');
    const std::string shown_text = std::string(1024, 'x') + "\u2026 (2000000 bytes in all)";
    const std::string shown_digits = std::string(1024, '7') + "\u2026 (2000000 bytes in all)";
    // Two-byte characters across the cut: the quoted start ends before the split one.
    std::string accented = "x";
    for (int i = 0; i < 750; ++i) {
        accented += "\xc3\xa9";
    }
    std::string accented_shown = "x";
    for (int i = 0; i < 511; ++i) {
        accented_shown += "\xc3\xa9";
    }
    // The value is one byte plus 750 two-byte characters, 1501 bytes in all. One byte plus 511
    // characters makes 1023 bytes. The next character would end at byte 1025, so the cut stops one
    // byte short of 1024 rather than split that character.
    accented_shown += "\u2026 (1501 bytes in all)";
    const struct {
        std::string body;
        std::string message;
    } cases[] = {
        {R"([{"version":"1.0","stable":")" + long_text + R"("}])",
         "invalid type: string \"" + shown_text + "\", expected a boolean"},
        {R"([{"version":)" + long_digits + "}]",
         "invalid type: integer `" + shown_digits + "`, expected a string"},
        {R"([{"version":"1.0","stable":")" + accented + R"("}])",
         "invalid type: string \"" + accented_shown + "\", expected a boolean"},
    };
    // Only the messages are compared here, not the positions of these failures.
    for (const auto& c : cases) {
        const auto read = parse_document<std::vector<GameVersion>>(c.body);
        ASSERT_FALSE(read.has_value());
        EXPECT_EQ(read.error().message, c.message);
    }
}

TEST(ParseGameVersions, NestingCountsSkippedMembers) {
    // The list and the entry are two levels; an unknown member may nest 125 more.
    const auto body = [](std::size_t depth) {
        return R"([{"x":)" + std::string(depth, '[') + std::string(depth, ']') +
               R"(,"version":"1.0","stable":true,"environment":"*"}])";
    };
    const auto deepest = parse_document<std::vector<GameVersion>>(body(125));
    ASSERT_TRUE(deepest.has_value()) << deepest.error();
    EXPECT_EQ(deepest->size(), 1u);
    const auto too_deep = parse_document<std::vector<GameVersion>>(body(126));
    ASSERT_FALSE(too_deep.has_value());
    // The prefix is six bytes, so the 126 opening brackets fill columns 7 to 132. The failure
    // lands on the last of them, the bracket that would open level 128.
    EXPECT_EQ(too_deep.error(), (ReadError{"recursion limit exceeded", 1, 132}));
}

// The array form accepts the environment as the one-member object too. A three-element array fails
// at its closing bracket, column 20. An object where the list belongs fails at column 1.
TEST(ParseIntermediaryVersions, Table) {
    using List = std::vector<IntermediaryVersion>;
    check_cases<List>(
        parse_document<std::vector<IntermediaryVersion>>,
        {
            {"object form",
             R"([{"version":"1.20.1-client","stable":false,"maven":"net.fabricmc:intermediary:1.20.1","environment":"client"}])",
             List{{"1.20.1-client", false, "net.fabricmc:intermediary:1.20.1",
                   Environment::Client}}},
            {"array form", R"([["1.20.1",true,"m:i:1.20.1",{"server":null}]])",
             List{{"1.20.1", true, "m:i:1.20.1", Environment::Server}}},
            {"array form too short", R"([["1.20.1",true,"m"]])",
             fails("invalid length 3, expected struct IntermediaryVersion with 4 elements", 1, 20)},
            {"object document", R"({"a":1})",
             fails("invalid type: map, expected a sequence", 1, 1)},
        });
}

// 71 bytes, so the build value starts at column 72.
const std::string k_loader_prefix =
    R"([{"version":"0.19.3","stable":true,"maven":"m","separator":".","build":)";

// Build must be a whole number in 32-bit signed range. Both bounds read, and one past either bound
// fails at the value's start, column 72. A number written with a fraction or exponent counts as
// floating point even when whole, so 1e2 fails and is shown as 100.0. A missing build is reported
// at the closing brace, column 63.
TEST(ParseLoaderVersions, Table) {
    using List = std::vector<LoaderVersion>;
    const auto with_build = [](const std::string& build) { return k_loader_prefix + build + "}]"; };
    check_cases<List>(
        parse_document<std::vector<LoaderVersion>>,
        {
            {"object form", with_build("3"), List{{"0.19.3", true, "m", ".", 3}}},
            {"smallest build", with_build("-2147483648"),
             List{{"0.19.3", true, "m", ".", -2147483648}}},
            {"largest build", with_build("2147483647"),
             List{{"0.19.3", true, "m", ".", 2147483647}}},
            {"build above range", with_build("2147483648"),
             fails("invalid value: integer `2147483648`, expected i32", 1, 72)},
            {"build below range", with_build("-2147483649"),
             fails("invalid value: integer `-2147483649`, expected i32", 1, 72)},
            {"build with fraction", with_build("7.0"),
             fails("invalid type: floating point `7.0`, expected i32", 1, 72)},
            {"build with exponent", with_build("1e2"),
             fails("invalid type: floating point `100.0`, expected i32", 1, 72)},
            {"build as text", with_build("\"3\""),
             fails("invalid type: string \"3\", expected i32", 1, 72)},
            {"build missing", R"([{"version":"0.19.3","stable":true,"maven":"m","separator":"."}])",
             fails("missing field `build`", 1, 63)},
            {"array form", R"([["0.4.8+build.155",false,"m","+build.",155]])",
             List{{"0.4.8+build.155", false, "m", "+build.", 155}}},
        });
}

// Generations are unsigned 32-bit: 4294967295 reads, while 4294967296 and -1 fail. A number past
// 64 bits still fails with its full digits quoted. Each bad value sits at column 33, just after
// the 30-byte quoted key and its colon. With only the stable key present, the error names the
// latest key and points at the closing brace, column 34. A three-element array fails at its second
// comma, column 5.
TEST(ParseIntermediaryGenerations, Table) {
    check_cases<IntermediaryGenerations>(
        parse_document<IntermediaryGenerations>,
        {
            {"object form",
             R"({"latestIntermediaryGeneration":4294967295,"stableIntermediaryGeneration":2})",
             IntermediaryGenerations{4294967295u, 2}},
            {"array form", "[3,2]", IntermediaryGenerations{3, 2}},
            {"negative", R"({"latestIntermediaryGeneration":-1,"stableIntermediaryGeneration":2})",
             fails("invalid value: integer `-1`, expected u32", 1, 33)},
            {"above range",
             R"({"latestIntermediaryGeneration":4294967296,"stableIntermediaryGeneration":2})",
             fails("invalid value: integer `4294967296`, expected u32", 1, 33)},
            {"beyond 64 bits", R"({"latestIntermediaryGeneration":99999999999999999999999})",
             fails("invalid value: integer `99999999999999999999999`, expected u32", 1, 33)},
            {"fraction", R"({"latestIntermediaryGeneration":2.5})",
             fails("invalid type: floating point `2.5`, expected u32", 1, 33)},
            {"boolean", R"({"latestIntermediaryGeneration":true})",
             fails("invalid type: boolean `true`, expected u32", 1, 33)},
            {"first key missing", R"({"stableIntermediaryGeneration":2})",
             fails("missing field `latestIntermediaryGeneration`", 1, 34)},
            {"array form too short", "[3]",
             fails("invalid length 1, expected struct IntermediaryGenerations with 2 elements", 1,
                   3)},
            {"array form too long", "[3,2,1]", fails("trailing characters", 1, 5)},
            {"text document", R"("2")",
             fails("invalid type: string \"2\", expected struct IntermediaryGenerations", 1, 1)},
        });
}

// A library entry needs both name and address. With the address absent, the failure points at the
// entry's closing brace, column 17.
TEST(ParseGenerationLibraries, Table) {
    using List = std::vector<MavenLibrary>;
    check_cases<List>(
        parse_document<std::vector<MavenLibrary>>,
        {
            {"object form",
             R"([{"name":"net.fabricmc:zarn:1.0","url":"https://maven.velmoramc.net/releases/"}])",
             List{{"net.fabricmc:zarn:1.0", "https://maven.velmoramc.net/releases/"}}},
            {"array form", R"([["a:b:1","https://x/"]])", List{{"a:b:1", "https://x/"}}},
            {"url missing", R"([{"name":"a:b:1"}])", fails("missing field `url`", 1, 17)},
        });
}

// The array form gives the flag first and then the version. A missing flag is reported at the
// object's closing brace, column 15.
TEST(ParseMavenVersion, Table) {
    check_cases<MavenVersion>(
        parse_document<MavenVersion>,
        {
            {"object form", R"({"isSnapshot":false,"version":"0.2.0"})",
             MavenVersion{false, "0.2.0"}},
            {"array form", R"([true,"0.1.0-SNAPSHOT"])", MavenVersion{true, "0.1.0-SNAPSHOT"}},
            {"flag missing", R"({"version":"1"})", fails("missing field `isSnapshot`", 1, 15)},
        });
}

// Writing keeps the key order name then url, checked on the compact dump.
TEST(MavenLibrary, WritesNameThenUrl) {
    const auto value = to_json(MavenLibrary{"net.fabricmc:zarn:1.0", "https://m/"});
    EXPECT_EQ(value.dump(), R"({"name":"net.fabricmc:zarn:1.0","url":"https://m/"})");
}

// All seven latest keys, including an empty pending value. The record value below lists them in
// the same order as its fields.
const std::string k_latest =
    R"({"old_alpha":"a1.0.16","classic_server":"c1.10.1","alpha_server":"a0.2.8",)"
    R"("old_beta":"b1.7.3","snapshot":"24w14a","release":"1.20.4","pending":""})";
const LatestVersions k_latest_value{"a1.0.16", "c1.10.1", "a0.2.8", "b1.7.3",
                                    "24w14a",  "1.20.4",  ""};

// The entry on line 3 puts its release time at column 61.
std::string manifest_with_release_time(const std::string& release_time) {
    // Only the release time varies. The rest is a valid one-entry manifest spread over three
    // lines.
    return "{\"latest\": " + k_latest + ",\n \"versions\": [\n" +
           R"(  {"id": "x", "type": "release", "url": "u", "releaseTime": )" + release_time +
           R"(, "details": "d"}]})";
}

constexpr std::int64_t k_2010 = 1'262'304'000; // 2010-01-01T00:00:00Z

TEST(ParseVersionManifest, Table) {
    check_cases<VersionManifest>(
        parse_document<VersionManifest>,
        {
            {"no entries", R"({"latest":)" + k_latest + R"(,"versions":[]})",
             VersionManifest{k_latest_value, {}}},
            {"entries in order, offsets taken to UTC, extra members dropped",
             R"({"latest":)" + k_latest + R"(,"versions":[)" +
                 R"({"id":"1.12.2","type":"release","url":"https://v/1.12.2.json",)" +
                 R"("releaseTime":"2010-01-01T00:00:00+02:00","details":"https://d/1.12.2.json",)" +
                 R"("complianceLevel":0},)" +
                 R"(["b1.7.3","old_beta","https://v/b1.7.3.json","2010-01-01 00:00:00 UTC",)" +
                 R"("https://d/b1.7.3.json"]]})",
             VersionManifest{k_latest_value,
                             {{"1.12.2", "release", "https://v/1.12.2.json",
                               DateTimeUtc{k_2010 - 7200, 0}, "https://d/1.12.2.json"},
                              {"b1.7.3", "old_beta", "https://v/b1.7.3.json",
                               DateTimeUtc{k_2010, 0}, "https://d/b1.7.3.json"}}}},
            {"latest lacks pending",
             "{\n  \"latest\": {\n    \"old_alpha\": \"a\",\n    \"classic_server\": \"c\",\n"
             "    \"alpha_server\": \"a\",\n    \"old_beta\": \"b\",\n    \"snapshot\": \"s\",\n"
             "    \"release\": \"r\"\n  },\n  \"versions\": []\n}",
             fails("missing field `pending`", 9, 3)},
            {"lacks latest and versions", "{}", fails("missing field `latest`", 1, 2)},
            {"lacks latest only", R"({"versions":[]})", fails("missing field `latest`", 1, 15)},
            {"latest is text", R"({"latest":"1.0","versions":[]})",
             fails("invalid type: string \"1.0\", expected struct LatestVersions", 1, 11)},
            {"versions is an object", R"({"latest":)" + k_latest + R"(,"versions":{}})",
             fails("invalid type: map, expected a sequence", 1, 169)},
            {"date alone", manifest_with_release_time("\"2010-01-01\""),
             fails("premature end of input", 3, 61)},
            {"date with invalid offset", manifest_with_release_time("\"2010-01-01T00:00:00+2\""),
             fails("premature end of input", 3, 61)},
            {"impossible date", manifest_with_release_time("\"2010-02-30T00:00:00Z\""),
             fails("no possible date and time matching input", 3, 61)},
            {"release time as number", manifest_with_release_time("5"),
             fails("invalid type: integer `5`, expected an RFC 3339 formatted date and time string",
                   3, 61)},
            {"one bad entry fails the whole manifest",
             R"({"latest":)" + k_latest +
                 R"(,"versions":[["x","release","u","2010-01-01T00:00:00Z"]]})",
             fails("invalid length 4, expected struct MinecraftVersion with 5 elements", 1, 211)},
        });
}

// A digest as documents give one: 40 hexadecimal digits.
const std::string k_sha1 = "0123456789abcdef0123456789abcdef01234567";
// Mixes capital and small hexadecimal digits. The reader accepts it and keeps it unchanged, as the
// capitals row below shows.
const std::string k_other_sha1 = "89ABCDEF0123456789ABCDEF0123456789abcdef";

std::string details_with_download(const std::string& sha1, const std::string& size) {
    return "{\n  \"normalizedVersion\": \"1.20.1\",\n  \"downloads\": {\n"
           "    \"server\": {\"size\": " +
           size + ", \"sha1\": " + sha1 + ", \"url\": \"u\"}\n  }\n}";
}

// The size starts at column 24, the digest at column 35 when the size is one character.
std::string details_with_size(const std::string& size) {
    return details_with_download('"' + k_sha1 + '"', size);
}

// The size is fixed at one character, so the digest always starts at column 35.
std::string details_with_sha1(const std::string& sha1) {
    return details_with_download(sha1, "1");
}

// Libraries are kept as raw JSON of any type, even text. Null and absence both read as no
// libraries. A second libraries key is a duplicate even when the first was null, reported at its
// opening quote, column 19. A null server download counts as absent. Downloads also read as a
// two-element array of client then server. A missing digest fails at the download's closing brace.
TEST(ParseVersionDetails, Table) {
    // Shared by the zero-size row and the array-form rows, which all carry the standard digest
    // with size 0.
    const VersionDownload download{k_sha1, 0, "u"};
    check_cases<VersionDetails>(
        parse_document<VersionDetails>,
        {
            {"no libraries, empty downloads", R"({"normalizedVersion":"1.20.1","downloads":{}})",
             VersionDetails{std::nullopt, "1.20.1", {}}},
            {"libraries null", R"({"libraries":null,"normalizedVersion":"1.0","downloads":{}})",
             VersionDetails{std::nullopt, "1.0", {}}},
            {"libraries empty", R"({"libraries":[],"normalizedVersion":"1.0","downloads":{}})",
             VersionDetails{nlohmann::ordered_json::array(), "1.0", {}}},
            {"libraries held whole",
             R"({"libraries":[{"name":"b","a":1}],"normalizedVersion":"1.0","downloads":{}})",
             VersionDetails{nlohmann::ordered_json::parse(R"([{"name":"b","a":1}])"), "1.0", {}}},
            {"libraries as text", R"({"libraries":"x","normalizedVersion":"1.0","downloads":{}})",
             VersionDetails{nlohmann::ordered_json("x"), "1.0", {}}},
            {"libraries twice, first null",
             R"({"libraries":null,"libraries":[],"normalizedVersion":"1.0","downloads":{}})",
             fails("duplicate field `libraries`", 1, 19)},
            {"downloads missing", R"({"normalizedVersion":"1.0"})",
             fails("missing field `downloads`", 1, 27)},
            {"size zero", details_with_size("0"),
             VersionDetails{std::nullopt, "1.20.1", {std::nullopt, download}}},
            {"size largest", details_with_size("4294967295"),
             VersionDetails{std::nullopt,
                            "1.20.1",
                            {std::nullopt, VersionDownload{k_sha1, 4294967295u, "u"}}}},
            {"size above range", details_with_size("4294967296"),
             fails("invalid value: integer `4294967296`, expected u32", 4, 24)},
            {"size negative", details_with_size("-1"),
             fails("invalid value: integer `-1`, expected u32", 4, 24)},
            {"server null", R"({"normalizedVersion":"1.0","downloads":{"server":null}})",
             VersionDetails{std::nullopt, "1.0", {}}},
            {"server as text", R"({"normalizedVersion":"1.0","downloads":{"server":"x"}})",
             fails("invalid type: string \"x\", expected struct VersionDownload", 1, 50)},
            {"client and server",
             R"({"normalizedVersion":"1.0","downloads":{"client":{"sha1":")" + k_other_sha1 +
                 R"(","size":2,"url":"cu"},"server":[")" + k_sha1 + R"(",3,"su"]}})",
             VersionDetails{
                 std::nullopt,
                 "1.0",
                 {VersionDownload{k_other_sha1, 2, "cu"}, VersionDownload{k_sha1, 3, "su"}}}},
            {"downloads array form",
             R"({"normalizedVersion":"1.0","downloads":[null,[")" + k_sha1 + R"(",0,"u"]]})",
             VersionDetails{std::nullopt, "1.0", {std::nullopt, download}}},
            {"downloads array form with one value",
             R"({"normalizedVersion":"1.0","downloads":[null]})",
             fails("invalid length 1, expected struct VersionDownloads with 2 elements", 1, 45)},
            {"details array form", R"([null,"1.0",{}])", VersionDetails{std::nullopt, "1.0", {}}},
            {"download sha1 missing",
             R"({"normalizedVersion":"1.0","downloads":{"client":{"size":1}}})",
             fails("missing field `sha1`", 1, 59)},
        });
}

// A digest or size that is there but is not one fails the document where it stands: a download
// must never go unchecked because its document was broken.
TEST(ParseVersionDetails, MalformedDigestsAndSizesFail) {
    // Every digest failure ends with this suffix. A control character inside the quoted value
    // appears in escaped form rather than as the raw byte.
    const std::string expected_digest = ", expected a SHA-1 digest of 40 hexadecimal digits";
    // Sizes must be JSON numbers. Numeric text, empty text, fractions and null all fail at the
    // size's start, column 24.
    check_cases<VersionDetails>(
        parse_document<VersionDetails>,
        {
            {"digest in capitals", details_with_sha1('"' + k_other_sha1 + '"'),
             VersionDetails{
                 std::nullopt, "1.20.1", {std::nullopt, VersionDownload{k_other_sha1, 1, "u"}}}},
            {"digest empty", details_with_sha1(R"("")"),
             fails("invalid value: string \"\"" + expected_digest, 4, 35)},
            {"digest short", details_with_sha1('"' + k_sha1.substr(1) + '"'),
             fails("invalid value: string \"" + k_sha1.substr(1) + "\"" + expected_digest, 4, 35)},
            {"digest long", details_with_sha1('"' + k_sha1 + "0\""),
             fails("invalid value: string \"" + k_sha1 + "0\"" + expected_digest, 4, 35)},
            {"digest not hexadecimal", details_with_sha1('"' + k_sha1.substr(1) + "g\""),
             fails("invalid value: string \"" + k_sha1.substr(1) + "g\"" + expected_digest, 4, 35)},
            {"digest with a control character", details_with_sha1(R"("\u001b[2J")"),
             fails("invalid value: string \"\\u{1b}[2J\"" + expected_digest, 4, 35)},
            {"digest as a number", details_with_sha1("5"),
             fails("invalid type: integer `5`" + expected_digest, 4, 35)},
            {"digest null", details_with_sha1("null"),
             fails("invalid type: null" + expected_digest, 4, 35)},
            {"size empty", details_with_size(R"("")"),
             fails("invalid type: string \"\", expected u32", 4, 24)},
            {"size as text", details_with_size(R"("12")"),
             fails("invalid type: string \"12\", expected u32", 4, 24)},
            {"size fraction", details_with_size("1.5"),
             fails("invalid type: floating point `1.5`, expected u32", 4, 24)},
            {"size null", details_with_size("null"),
             fails("invalid type: null, expected u32", 4, 24)},
        });
}

// The printed forms used in failure output: a true flag prints as 1, an empty optional as none,
// the environment by its enumerator name, and nested records in full.
TEST(RecordPrinters, ShowEveryField) {
    EXPECT_EQ(testing::PrintToString(GameVersion{"1.0", true, Environment::Server}),
              "GameVersion{version: \"1.0\", stable: 1, environment: Server}");
    EXPECT_EQ(testing::PrintToString(VersionDetails{
                  std::nullopt, "1.0", {std::nullopt, VersionDownload{k_sha1, 3, "u"}}}),
              "VersionDetails{libraries: none, normalized_version: \"1.0\", downloads: "
              "VersionDownloads{client: none, server: VersionDownload{sha1: \"" +
                  k_sha1 +
                  "\", size: 3, url: "
                  "\"u\"}}}");
}

} // namespace
} // namespace velmora::net

/*
 * Decodes an HTTP body to UTF-8. decode_text first looks for a byte-order mark. Without one, it
 * takes the charset parameter that charset_of parses out of the Content-Type value and maps it
 * through encoding_for_label's label table to a canonical encoding name. That name picks the
 * decoder: a generated single-byte table, the x-user-defined mapping, a lone U+FFFD for
 * "replacement", or a multi-byte decoder, with UTF-8 as the fallback. The label table is built
 * once, on first use, and shared by every later lookup.
 */
#include "net/http/text_decoding.hpp"

#include "encoding/single_byte_indexes.hpp"
#include "net/http/multi_byte_decoding.hpp"
#include "platform/ascii_case.hpp"

#include <array>
#include <utility>
#include <vector>

namespace velmora::net {

namespace {

// One canonical encoding name with every label that maps to it. The name is what decode_text
// compares against "replacement" and "x-user-defined" and what it passes to single_byte_index and
// multi_byte_decoder.
struct EncodingLabels {
    std::string_view encoding;
    std::vector<std::string_view> labels;
};

// The label table of the WHATWG Encoding Standard.
const std::vector<EncodingLabels>& label_table() {
    // A function-local static, built on the first call and reused afterwards. Its string_views
    // point at literals, so the names that encoding_for_label returns stay valid after the call.
    static const std::vector<EncodingLabels> table = {
        {"UTF-8",
         {"unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8",
          "x-unicode20utf8"}},
        {"IBM866", {"866", "cp866", "csibm866", "ibm866"}},
        {"ISO-8859-2",
         {"csisolatin2", "iso-8859-2", "iso-ir-101", "iso8859-2", "iso88592", "iso_8859-2",
          "iso_8859-2:1987", "l2", "latin2"}},
        {"ISO-8859-3",
         {"csisolatin3", "iso-8859-3", "iso-ir-109", "iso8859-3", "iso88593", "iso_8859-3",
          "iso_8859-3:1988", "l3", "latin3"}},
        {"ISO-8859-4",
         {"csisolatin4", "iso-8859-4", "iso-ir-110", "iso8859-4", "iso88594", "iso_8859-4",
          "iso_8859-4:1988", "l4", "latin4"}},
        {"ISO-8859-5",
         {"csisolatincyrillic", "cyrillic", "iso-8859-5", "iso-ir-144", "iso8859-5", "iso88595",
          "iso_8859-5", "iso_8859-5:1988"}},
        {"ISO-8859-6",
         {"arabic", "asmo-708", "csiso88596e", "csiso88596i", "csisolatinarabic", "ecma-114",
          "iso-8859-6", "iso-8859-6-e", "iso-8859-6-i", "iso-ir-127", "iso8859-6", "iso88596",
          "iso_8859-6", "iso_8859-6:1987"}},
        {"ISO-8859-7",
         {"csisolatingreek", "ecma-118", "elot_928", "greek", "greek8", "iso-8859-7", "iso-ir-126",
          "iso8859-7", "iso88597", "iso_8859-7", "iso_8859-7:1987", "sun_eu_greek"}},
        {"ISO-8859-8",
         {"csiso88598e", "csisolatinhebrew", "hebrew", "iso-8859-8", "iso-8859-8-e", "iso-ir-138",
          "iso8859-8", "iso88598", "iso_8859-8", "iso_8859-8:1988", "visual"}},
        {"ISO-8859-8-I", {"csiso88598i", "iso-8859-8-i", "logical"}},
        {"ISO-8859-10",
         {"csisolatin6", "iso-8859-10", "iso-ir-157", "iso8859-10", "iso885910", "l6", "latin6"}},
        {"ISO-8859-13", {"iso-8859-13", "iso8859-13", "iso885913"}},
        {"ISO-8859-14", {"iso-8859-14", "iso8859-14", "iso885914"}},
        {"ISO-8859-15",
         {"csisolatin9", "iso-8859-15", "iso8859-15", "iso885915", "iso_8859-15", "l9"}},
        {"ISO-8859-16", {"iso-8859-16"}},
        {"KOI8-R", {"cskoi8r", "koi", "koi8", "koi8-r", "koi8_r"}},
        {"KOI8-U", {"koi8-ru", "koi8-u"}},
        {"macintosh", {"csmacintosh", "mac", "macintosh", "x-mac-roman"}},
        {"windows-874",
         {"dos-874", "iso-8859-11", "iso8859-11", "iso885911", "tis-620", "windows-874"}},
        {"windows-1250", {"cp1250", "windows-1250", "x-cp1250"}},
        {"windows-1251", {"cp1251", "windows-1251", "x-cp1251"}},
        {"windows-1252",
         {"ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819", "iso-8859-1",
          "iso-ir-100", "iso8859-1", "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1", "latin1",
          "us-ascii", "windows-1252", "x-cp1252"}},
        {"windows-1253", {"cp1253", "windows-1253", "x-cp1253"}},
        {"windows-1254",
         {"cp1254", "csisolatin5", "iso-8859-9", "iso-ir-148", "iso8859-9", "iso88599",
          "iso_8859-9", "iso_8859-9:1989", "l5", "latin5", "windows-1254", "x-cp1254"}},
        {"windows-1255", {"cp1255", "windows-1255", "x-cp1255"}},
        {"windows-1256", {"cp1256", "windows-1256", "x-cp1256"}},
        {"windows-1257", {"cp1257", "windows-1257", "x-cp1257"}},
        {"windows-1258", {"cp1258", "windows-1258", "x-cp1258"}},
        {"x-mac-cyrillic", {"x-mac-cyrillic", "x-mac-ukrainian"}},
        {"GBK",
         {"chinese", "csgb2312", "csiso58gb231280", "gb2312", "gb_2312", "gb_2312-80", "gbk",
          "iso-ir-58", "x-gbk"}},
        {"gb18030", {"gb18030"}},
        {"Big5", {"big5", "big5-hkscs", "cn-big5", "csbig5", "x-x-big5"}},
        {"EUC-JP", {"cseucpkdfmtjapanese", "euc-jp", "x-euc-jp"}},
        {"ISO-2022-JP", {"csiso2022jp", "iso-2022-jp"}},
        {"Shift_JIS",
         {"csshiftjis", "ms932", "ms_kanji", "shift-jis", "shift_jis", "sjis", "windows-31j",
          "x-sjis"}},
        {"EUC-KR",
         {"cseuckr", "csksc56011987", "euc-kr", "iso-ir-149", "korean", "ks_c_5601-1987",
          "ks_c_5601-1989", "ksc5601", "ksc_5601", "windows-949"}},
        {"replacement",
         {"csiso2022kr", "hz-gb-2312", "iso-2022-cn", "iso-2022-cn-ext", "iso-2022-kr",
          "replacement"}},
        {"UTF-16BE", {"unicodefffe", "utf-16be"}},
        {"UTF-16LE",
         {"csunicode", "iso-10646-ucs-2", "ucs-2", "unicode", "unicodefeff", "utf-16", "utf-16le"}},
        {"x-user-defined", {"x-user-defined"}},
    };
    return table;
}

// The ASCII white space stripped around a label in encoding_for_label: space, tab, LF, CR and FF.
bool is_ascii_whitespace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f';
}

// Returns a subview of the same buffer without copying. Input made only of white space yields an
// empty view.
std::string_view trim(std::string_view text, bool (*is_space)(char)) {
    while (!text.empty() && is_space(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && is_space(text.back())) {
        text.remove_suffix(1);
    }
    return text;
}

// White space inside a Content-Type value is only space and tab, so a CR or LF never counts as
// white space here.
bool is_http_whitespace(char c) {
    return c == ' ' || c == '\t';
}

// The characters a media-type token may hold: letters, digits and the listed symbols.
bool is_token_char(char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// An empty string is not a token, so "text/" or a parameter "=x" is rejected.
bool is_token(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        if (!is_token_char(c)) {
            return false;
        }
    }
    return true;
}

// The generated table of a single-byte encoding; ISO-8859-8-I shares ISO-8859-8's. Null for
// any other encoding.
const std::array<char16_t, 128>* single_byte_index(std::string_view encoding) {
    // ISO-8859-8-I is looked up under ISO-8859-8's name because the two share one table.
    const std::string_view name =
        platform::equal_ignoring_case(encoding, "iso-8859-8-i") ? "iso-8859-8" : encoding;
    // A linear, case-insensitive search of the generated tables. A name without a table gives
    // null, which sends decode_text on to its later branches.
    for (const auto& index : single_byte::k_indexes) {
        if (platform::equal_ignoring_case(index.encoding, name)) {
            return &index.code_points;
        }
    }
    return nullptr;
}

// Bytes below 0x80 are ASCII in every single-byte encoding; unmapped bytes are U+FFFD in the
// table already.
std::string decode_single_byte(const std::array<char16_t, 128>& code_points,
                               std::string_view body) {
    std::string out;
    out.reserve(body.size());
    for (const char c : body) {
        const auto byte = static_cast<unsigned char>(c);
        // The table covers only the upper half, so byte 0xC0 reads code_points[0x40] while byte
        // 0x41 stays U+0041.
        append_utf8(out, byte < 0x80 ? byte : code_points[byte - 0x80]);
    }
    return out;
}

std::string decode_x_user_defined(std::string_view body) {
    std::string out;
    out.reserve(body.size());
    for (const char c : body) {
        const auto byte = static_cast<unsigned char>(c);
        // The upper half maps onto a fixed run: 0x80 gives U+F780 and 0xFF gives 0xF780 + 0x7F =
        // U+F7FF.
        append_utf8(out, byte < 0x80 ? byte : 0xF780 + byte - 0x80);
    }
    return out;
}

} // namespace

// The whole value is rejected if any byte is outside tab and 0x20–0x7E, if type or subtype is not
// a token, or if any parameter is malformed. Parameters are name=value pairs split by ';', and
// values are tokens or quoted strings. The first charset wins, so `text/html; charset="utf-8";
// charset=latin1` gives "utf-8".
std::optional<std::string> charset_of(std::string_view content_type) {
    for (const char c : content_type) {
        const auto byte = static_cast<unsigned char>(c);
        // A CR, LF, other control byte or any byte of 0x80 or above rejects the whole header.
        if (!(byte == '\t' || (byte >= 0x20 && byte < 0x7F))) {
            return std::nullopt;
        }
    }
    std::string_view rest = trim(content_type, is_http_whitespace);
    // Without a ';', substr(0, npos) takes the whole rest as the essence.
    const std::size_t end_of_type = rest.find(';');
    const std::string_view essence = trim(rest.substr(0, end_of_type), is_http_whitespace);
    const std::size_t slash = essence.find('/');
    if (slash == std::string_view::npos || !is_token(essence.substr(0, slash)) ||
        !is_token(essence.substr(slash + 1))) {
        return std::nullopt;
    }
    // No ';' means no parameters and so no charset, but only after the media type itself has been
    // checked.
    if (end_of_type == std::string_view::npos) {
        return std::nullopt;
    }
    // Skips the ';' that ends the essence.
    rest.remove_prefix(end_of_type + 1);
    std::optional<std::string> charset;
    while (true) {
        rest = trim(rest, is_http_whitespace);
        if (rest.empty()) {
            break;
        }
        // A parameter without '=' rejects the whole value, not just that parameter.
        const std::size_t equals = rest.find('=');
        if (equals == std::string_view::npos) {
            return std::nullopt;
        }
        // The name is not trimmed on its right, so "charset =x" has the name "charset " and fails
        // the token check.
        const std::string_view name = rest.substr(0, equals);
        if (!is_token(name)) {
            return std::nullopt;
        }
        rest.remove_prefix(equals + 1);
        std::string value;
        // A quoted string runs to the first unescaped '"'. Its quotes are dropped from the value.
        if (!rest.empty() && rest.front() == '"') {
            std::size_t i = 1;
            bool closed = false;
            for (; i < rest.size(); ++i) {
                // A backslash makes the next character literal, so `"a\"b"` gives a"b. A backslash
                // as the last character is kept, and the missing closing quote then rejects the
                // value.
                if (rest[i] == '\\' && i + 1 < rest.size()) {
                    value += rest[++i];
                } else if (rest[i] == '"') {
                    closed = true;
                    break;
                } else {
                    value += rest[i];
                }
            }
            if (!closed) {
                return std::nullopt;
            }
            // i points at the closing quote, so i + 1 drops it too.
            rest.remove_prefix(i + 1);
            rest = trim(rest, is_http_whitespace);
            // After a quoted value only white space may come before ';' or the end, so `"x"y` is
            // rejected.
            if (!rest.empty() && rest.front() != ';') {
                return std::nullopt;
            }
        } else {
            // An unquoted value runs to the next ';' or the end and is trimmed. It must be a
            // token, so an empty value or "utf 8" is rejected.
            const std::size_t semicolon = rest.find(';');
            value = std::string(trim(rest.substr(0, semicolon), is_http_whitespace));
            if (!is_token(value)) {
                return std::nullopt;
            }
            // Leaves the ';' in place for the step below to drop.
            rest.remove_prefix(semicolon == std::string_view::npos ? rest.size() : semicolon);
        }
        // Drops the ';' separator. A trailing ';' leaves an empty rest, which ends the loop on the
        // next pass.
        if (!rest.empty()) {
            rest.remove_prefix(1);
        }
        // Names match without regard to case. Later parameters are still parsed, so a malformed
        // one after the charset still rejects the whole value.
        if (platform::equal_ignoring_case(name, "charset") && !charset) {
            charset = std::move(value);
        }
    }
    return charset;
}

std::optional<std::string_view> encoding_for_label(std::string_view label) {
    // Trims, then compares case-insensitively against every label of every entry in table order,
    // so " Latin1 " gives "windows-1252".
    const std::string_view trimmed = trim(label, is_ascii_whitespace);
    for (const auto& entry : label_table()) {
        for (const auto candidate : entry.labels) {
            if (platform::equal_ignoring_case(candidate, trimmed)) {
                return entry.encoding;
            }
        }
    }
    return std::nullopt;
}

// A byte-order mark outranks the charset: with a mark present, charset_of is never called.
std::string decode_text(std::string_view content_type, std::string_view body) {
    std::string_view encoding = "UTF-8";
    // A UTF-8 mark is stripped and the encoding stays UTF-8, whatever the Content-Type says.
    if (body.starts_with("\xEF\xBB\xBF")) {
        body.remove_prefix(3);
    } else if (body.starts_with("\xFE\xFF")) {
        encoding = "UTF-16BE";
        body.remove_prefix(2);
    } else if (body.starts_with("\xFF\xFE")) {
        encoding = "UTF-16LE";
        body.remove_prefix(2);
    } else if (const auto charset = charset_of(content_type)) {
        // A charset that names no known label, such as "foo", falls back to UTF-8, as does a
        // header that charset_of rejects.
        encoding = encoding_for_label(*charset).value_or("UTF-8");
    }

    // Single-byte tables are checked first. Names like "UTF-8" or "Shift_JIS" have no table and
    // fall through.
    if (const auto* code_points = single_byte_index(encoding)) {
        return decode_single_byte(*code_points, body);
    }
    if (encoding == "x-user-defined") {
        return decode_x_user_defined(body);
    }
    if (encoding == "replacement") {
        // A non-empty body becomes exactly one U+FFFD (bytes EF BF BD), whatever its length; an
        // empty body stays empty.
        return body.empty() ? std::string() : std::string("\xEF\xBF\xBD");
    }
    // multi_byte_decoder gives null for a name that is not multi-byte.
    if (const Decoder decoder = multi_byte_decoder(encoding)) {
        return decoder(body);
    }
    // Every encoding of the label table has a decoder above; anything else reads as UTF-8.
    return decode_utf8(body);
}

} // namespace velmora::net

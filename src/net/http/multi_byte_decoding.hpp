#pragma once

#include <string>
#include <string_view>

// The decoders of the multi-byte encodings of the WHATWG Encoding Standard, text_decoding's
// helpers: UTF-8, UTF-16LE/BE, gb18030 (and GBK, which decodes the same), Big5, EUC-JP,
// ISO-2022-JP, Shift_JIS and EUC-KR.
namespace velmora::net {

// Decodes bytes to UTF-8; malformed or unmapped input becomes U+FFFD, as the encoding's
// decoder in replacement mode says.
using Decoder = std::string (*)(std::string_view bytes);

// The decoder of a canonical encoding name of the label table ("Shift_JIS"); null for an
// encoding that is not multi-byte.
Decoder multi_byte_decoder(std::string_view encoding);

std::string decode_utf8(std::string_view bytes);

void append_utf8(std::string& out, char32_t code_point);

} // namespace velmora::net

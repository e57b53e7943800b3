/*
 * Decodes byte strings in UTF-8, UTF-16, GB18030/GBK, Big5, EUC-JP, ISO-2022-JP, Shift_JIS and
 * EUC-KR into UTF-8 text, writing U+FFFD for each malformed sequence. Each decoder is a small
 * state machine whose handle takes one item from a ByteQueue and appends its output. run feeds a
 * decoder items until it reports finished, which it does only on end-of-queue with nothing
 * pending. A decoder that rejects a sequence can prepend the last items it read, so they are
 * decoded afresh. multi_byte_decoder maps an encoding name to the matching run instantiation.
 */
#include "net/http/multi_byte_decoding.hpp"

#include "encoding/multi_byte_indexes.hpp"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <utility>

namespace velmora::net {

namespace {

// The item a decoder reads after the last byte; the decoders below see it as a byte value.
constexpr int k_end_of_queue = -1;

// What a decoder's input is: the bytes, then end-of-queue for as often as it is read. The
// bytes a decoder prepends to it are always the last ones it read, so prepending steps back.
class ByteQueue {
  public:
    explicit ByteQueue(std::string_view bytes) : bytes_(bytes) {}

    int read() {
        if (position_ >= bytes_.size()) {
            // The position goes one past the end, not to it. That lets prepend(1) land back on
            // end-of-queue and prepend(2) on the last byte, since end-of-queue counts as one item.
            position_ = bytes_.size() + 1;
            return k_end_of_queue;
        }
        return static_cast<unsigned char>(bytes_[position_++]);
    }

    // Reads the last `count` items again, end-of-queue counting as one.
    void prepend(std::size_t count) { position_ -= count; }

  private:
    std::string_view bytes_;
    std::size_t position_ = 0;
};

enum class Status : std::uint8_t { running, finished };

bool in_range(int byte, int low, int high) {
    return byte >= low && byte <= high;
}

bool is_ascii(int byte) {
    return in_range(byte, 0x00, 0x7F);
}

void put(std::string& out, int code_point) {
    append_utf8(out, static_cast<char32_t>(code_point));
}

void put_error(std::string& out) {
    append_utf8(out, U'\uFFFD');
}

// The code point of an index at a pointer; 0 when the index has none.
template <typename Index> char32_t index_code_point(const Index& index, int pointer) {
    // A negative or past-the-end pointer yields 0, which every caller treats as no mapping and
    // turns into U+FFFD.
    if (pointer < 0 || static_cast<std::size_t>(pointer) >= index.size()) {
        return 0;
    }
    return index[static_cast<std::size_t>(pointer)];
}

char32_t gb18030_ranges_code_point(int pointer) {
    // A pointer in this gap, or beyond the last valid one, maps to nothing.
    if ((pointer > 39419 && pointer < 189000) || pointer > 1237575) {
        return 0;
    }
    // The one four-byte sequence the ranges cannot express.
    if (pointer == 7457) {
        return 0xE7C7;
    }
    const auto& ranges = multi_byte::k_gb18030_ranges;
    static_assert(ranges.front().pointer == 0, "every pointer needs a range at or before it");
    // upper_bound finds the first range that starts after the pointer, so the one before it is the
    // last range starting at or before it; the static_assert guarantees that range exists. The
    // result is that range's start code point plus the pointer's distance into it.
    const auto after =
        std::upper_bound(ranges.begin(), ranges.end(), static_cast<std::uint32_t>(pointer),
                         [](std::uint32_t wanted, const multi_byte::Range& range) {
                             return wanted < range.pointer;
                         });
    const auto& range = *std::prev(after);
    return range.code_point + (static_cast<std::uint32_t>(pointer) - range.pointer);
}

// End-of-queue for a decoder that holds at most a lead byte: an error for the unfinished
// sequence, then the end.
Status end_of_queue(int& lead, std::string& out) {
    // A decoder with no pending lead byte is done.
    if (lead == 0) {
        return Status::finished;
    }
    lead = 0;
    put_error(out);
    // Returning running after the error makes run read again. The queue yields end-of-queue again,
    // lead is now 0, and the decoder finishes.
    return Status::running;
}

// The end of a two-byte sequence. When it maps to nothing an ASCII second byte is read again,
// so a bad lead byte cannot swallow the character after it.
Status end_of_pair(char32_t code_point, int byte, ByteQueue& queue, std::string& out) {
    if (code_point != 0) {
        append_utf8(out, code_point);
        return Status::running;
    }
    if (is_ascii(byte)) {
        // For example, a lead byte followed by 'A' that maps to nothing gives U+FFFD and then 'A'.
        // A non-ASCII second byte is consumed by the error instead.
        queue.prepend(1);
    }
    put_error(out);
    return Status::running;
}

// A lead byte sets how many continuation bytes follow and the allowed range of the next one. Each
// continuation byte shifts six more bits into code_point_.
class Utf8Decoder {
  public:
    Status handle(int byte, ByteQueue& queue, std::string& out) {
        if (byte == k_end_of_queue) {
            if (bytes_needed_ == 0) {
                return Status::finished;
            }
            // A sequence cut short by the end of input is one U+FFFD; the next end-of-queue
            // finishes.
            bytes_needed_ = 0;
            put_error(out);
            return Status::running;
        }
        if (bytes_needed_ == 0) {
            first_byte(byte, out);
            return Status::running;
        }
        if (!in_range(byte, lower_, upper_)) {
            // The sequence so far is one error; the byte that broke it starts afresh.
            code_point_ = 0;
            bytes_needed_ = 0;
            bytes_seen_ = 0;
            lower_ = 0x80;
            upper_ = 0xBF;
            queue.prepend(1);
            put_error(out);
            return Status::running;
        }
        // The narrowed bounds apply only to the first continuation byte; later ones may take any
        // value from 0x80 to 0xBF.
        lower_ = 0x80;
        upper_ = 0xBF;
        code_point_ = (code_point_ << 6) | (byte & 0x3F);
        // For example, E2 82 AC: code_point_ starts at 0x2, becomes (0x2 << 6) | 0x02 = 0x82, then
        // (0x82 << 6) | 0x2C = 0x20AC, which is emitted on the third byte.
        if (++bytes_seen_ == bytes_needed_) {
            put(out, code_point_);
            code_point_ = 0;
            bytes_needed_ = 0;
            bytes_seen_ = 0;
        }
        return Status::running;
    }

  private:
    void first_byte(int byte, std::string& out) {
        if (is_ascii(byte)) {
            out += static_cast<char>(byte);
        } else if (in_range(byte, 0xC2, 0xDF)) {
            bytes_needed_ = 1;
            code_point_ = byte & 0x1F;
        } else if (in_range(byte, 0xE0, 0xEF)) {
            // The bounds of the second byte rule out overlong forms and surrogates.
            lower_ = byte == 0xE0 ? 0xA0 : 0x80;
            upper_ = byte == 0xED ? 0x9F : 0xBF;
            bytes_needed_ = 2;
            code_point_ = byte & 0xF;
        } else if (in_range(byte, 0xF0, 0xF4)) {
            // ... and overlong forms and code points above U+10FFFF.
            lower_ = byte == 0xF0 ? 0x90 : 0x80;
            upper_ = byte == 0xF4 ? 0x8F : 0xBF;
            bytes_needed_ = 3;
            code_point_ = byte & 0x7;
        } else {
            // Stray continuation bytes 0x80 to 0xBF, and 0xC0, 0xC1 and 0xF5 to 0xFF, start no
            // sequence; each is one error on its own.
            put_error(out);
        }
    }

    int code_point_ = 0;
    int bytes_seen_ = 0;
    int bytes_needed_ = 0;
    int lower_ = 0x80;
    int upper_ = 0xBF;
};

// Pairs bytes into 16-bit units in the byte order chosen by the template argument. A lead
// surrogate waits for the following unit to complete it.
template <bool big_endian> class Utf16Decoder {
  public:
    Status handle(int byte, ByteQueue& queue, std::string& out) {
        if (byte == k_end_of_queue) {
            // An odd trailing byte, or a lead surrogate left waiting at the end, becomes one
            // U+FFFD.
            if (lead_byte_ < 0 && lead_surrogate_ == 0) {
                return Status::finished;
            }
            lead_byte_ = -1;
            lead_surrogate_ = 0;
            put_error(out);
            return Status::running;
        }
        if (lead_byte_ < 0) {
            lead_byte_ = byte;
            return Status::running;
        }
        // For example, big-endian bytes D8 3D DE 00 give the units 0xD83D and 0xDE00, which are
        // joined below to 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
        const int unit = big_endian ? (lead_byte_ << 8) + byte : (byte << 8) + lead_byte_;
        lead_byte_ = -1;
        if (lead_surrogate_ != 0) {
            const int lead = std::exchange(lead_surrogate_, 0);
            if (in_range(unit, 0xDC00, 0xDFFF)) {
                put(out, 0x10000 + ((lead - 0xD800) << 10) + (unit - 0xDC00));
                return Status::running;
            }
            // An unpaired lead surrogate; the unit after it is read again.
            queue.prepend(2);
            put_error(out);
            return Status::running;
        }
        if (in_range(unit, 0xD800, 0xDBFF)) {
            lead_surrogate_ = unit;
        } else if (in_range(unit, 0xDC00, 0xDFFF)) {
            put_error(out);
        } else {
            put(out, unit);
        }
        return Status::running;
    }

  private:
    int lead_byte_ = -1; // none yet; 0x00 is a lead byte like any other
    int lead_surrogate_ = 0;
};

// Reads one byte for ASCII and 0x80, two bytes (lead 0x81 to 0xFE, trail not a digit) through
// k_gb18030, or four bytes (lead, digit, 0x81 to 0xFE, digit) through the ranges. first_, second_
// and third_ hold the bytes seen so far, with zero meaning none.
class Gb18030Decoder {
  public:
    Status handle(int byte, ByteQueue& queue, std::string& out) {
        if (byte == k_end_of_queue) {
            if (first_ == 0 && second_ == 0 && third_ == 0) {
                return Status::finished;
            }
            first_ = second_ = third_ = 0;
            put_error(out);
            return Status::running;
        }
        if (third_ != 0) {
            return fourth_byte(byte, queue, out);
        }
        if (second_ != 0) {
            if (in_range(byte, 0x81, 0xFE)) {
                third_ = byte;
                return Status::running;
            }
            // The third byte is out of range, so only the lead byte is lost: the digit and this
            // byte are read again.
            queue.prepend(2);
            first_ = second_ = 0;
            put_error(out);
            return Status::running;
        }
        if (first_ != 0) {
            return second_byte(byte, queue, out);
        }
        if (is_ascii(byte)) {
            put(out, byte);
        } else if (byte == 0x80) {
            put(out, 0x20AC);
        } else if (in_range(byte, 0x81, 0xFE)) {
            first_ = byte;
        } else {
            put_error(out);
        }
        return Status::running;
    }

  private:
    Status second_byte(int byte, ByteQueue& queue, std::string& out) {
        if (in_range(byte, 0x30, 0x39)) {
            second_ = byte;
            return Status::running;
        }
        const int lead = std::exchange(first_, 0);
        char32_t code_point = 0;
        if (in_range(byte, 0x40, 0x7E) || in_range(byte, 0x80, 0xFE)) {
            // Trail bytes skip 0x7F, so trails above it are offset by one more. For example, lead
            // 0x81 with trail 0x80 gives pointer 0x80 - 0x41 = 63.
            const int offset = byte < 0x7F ? 0x40 : 0x41;
            code_point =
                index_code_point(multi_byte::k_gb18030, (lead - 0x81) * 190 + byte - offset);
        }
        return end_of_pair(code_point, byte, queue, out);
    }

    Status fourth_byte(int byte, ByteQueue& queue, std::string& out) {
        if (!in_range(byte, 0x30, 0x39)) {
            // Only the first byte is lost: the second and third are read again.
            queue.prepend(3);
            first_ = second_ = third_ = 0;
            put_error(out);
            return Status::running;
        }
        // For example, 81 30 81 30 gives pointer 0 and 81 30 81 31 gives 1. Each position's weight
        // is the number of combinations the bytes after it can take: 10, then 126 × 10 = 1260,
        // then 10 × 1260 = 12600.
        const int pointer =
            (first_ - 0x81) * 12600 + (second_ - 0x30) * 1260 + (third_ - 0x81) * 10 + byte - 0x30;
        first_ = second_ = third_ = 0;
        const char32_t code_point = gb18030_ranges_code_point(pointer);
        if (code_point == 0) {
            put_error(out);
        } else {
            append_utf8(out, code_point);
        }
        return Status::running;
    }

    int first_ = 0;
    int second_ = 0;
    int third_ = 0;
};

// A lead from 0x81 to 0xFE pairs with a trail in 0x40 to 0x7E or 0xA1 to 0xFE, giving 157 trails
// per lead.
class Big5Decoder {
  public:
    Status handle(int byte, ByteQueue& queue, std::string& out) {
        if (byte == k_end_of_queue) {
            return end_of_queue(lead_, out);
        }
        if (lead_ != 0) {
            const int lead = std::exchange(lead_, 0);
            char32_t code_point = 0;
            if (in_range(byte, 0x40, 0x7E) || in_range(byte, 0xA1, 0xFE)) {
                // The two trail ranges are made contiguous: 0x7E gives 62 and 0xA1 gives 0xA1 -
                // 0x62 = 63.
                const int offset = byte < 0x7F ? 0x40 : 0x62;
                const int pointer = (lead - 0x81) * 157 + byte - offset;
                if (const auto pair = combining_pair(pointer)) {
                    put(out, pair->first);
                    put(out, pair->second);
                    return Status::running;
                }
                code_point = index_code_point(multi_byte::k_big5, pointer);
            }
            return end_of_pair(code_point, byte, queue, out);
        }
        if (is_ascii(byte)) {
            put(out, byte);
        } else if (in_range(byte, 0x81, 0xFE)) {
            lead_ = byte;
        } else {
            put_error(out);
        }
        return Status::running;
    }

  private:
    // Four pointers are a letter and a combining mark, which no single code point is.
    static std::optional<std::pair<int, int>> combining_pair(int pointer) {
        switch (pointer) {
        case 1133:
            return std::pair{0x00CA, 0x0304};
        case 1135:
            return std::pair{0x00CA, 0x030C};
        case 1164:
            return std::pair{0x00EA, 0x0304};
        case 1166:
            return std::pair{0x00EA, 0x030C};
        default:
            return std::nullopt;
        }
    }

    int lead_ = 0;
};

// Lead 0x8E takes one more byte, lead 0x8F starts a three-byte sequence looked up in k_jis0212,
// and leads 0xA1 to 0xFE pair through k_jis0208, 94 trails per row.
class EucJpDecoder {
  public:
    Status handle(int byte, ByteQueue& queue, std::string& out) {
        if (byte == k_end_of_queue) {
            return end_of_queue(lead_, out);
        }
        if (lead_ == 0x8E && in_range(byte, 0xA1, 0xDF)) {
            lead_ = 0;
            put(out, 0xFF61 - 0xA1 + byte);
            return Status::running;
        }
        if (lead_ == 0x8F && in_range(byte, 0xA1, 0xFE)) {
            jis0212_ = true;
            // The second byte now stands in lead_, and the flag picks k_jis0212 for the pair it
            // forms with the next byte.
            lead_ = byte;
            return Status::running;
        }
        if (lead_ != 0) {
            const int lead = std::exchange(lead_, 0);
            char32_t code_point = 0;
            // A 0x8E or 0x8F lead whose next byte failed the checks above ends up here and fails
            // this range test, which gives an error.
            if (in_range(lead, 0xA1, 0xFE) && in_range(byte, 0xA1, 0xFE)) {
                const int pointer = (lead - 0xA1) * 94 + byte - 0xA1;
                code_point = jis0212_ ? index_code_point(multi_byte::k_jis0212, pointer)
                                      : index_code_point(multi_byte::k_jis0208, pointer);
            }
            jis0212_ = false;
            return end_of_pair(code_point, byte, queue, out);
        }
        if (is_ascii(byte)) {
            put(out, byte);
        } else if (byte == 0x8E || byte == 0x8F || in_range(byte, 0xA1, 0xFE)) {
            lead_ = byte;
        } else {
            put_error(out);
        }
        return Status::running;
    }

  private:
    bool jis0212_ = false;
    int lead_ = 0;
};

// Single bytes cover ASCII, 0x80 and 0xA1 to 0xDF. Leads 0x81 to 0x9F and 0xE0 to 0xFC each pair
// with a trail.
class ShiftJisDecoder {
  public:
    Status handle(int byte, ByteQueue& queue, std::string& out) {
        if (byte == k_end_of_queue) {
            return end_of_queue(lead_, out);
        }
        if (lead_ != 0) {
            const int lead = std::exchange(lead_, 0);
            char32_t code_point = 0;
            if (in_range(byte, 0x40, 0x7E) || in_range(byte, 0x80, 0xFC)) {
                const int offset = byte < 0x7F ? 0x40 : 0x41;
                // The two lead ranges are joined without a gap: lead 0x9F is row 30 and lead 0xE0
                // is row 0xE0 - 0xC1 = 31. Each row holds 188 trails, since 0x7F is skipped.
                const int lead_offset = lead < 0xA0 ? 0x81 : 0xC1;
                const int pointer = (lead - lead_offset) * 188 + byte - offset;
                // The user-defined rows land in the Private Use Area.
                if (in_range(pointer, 8836, 10715)) {
                    put(out, 0xE000 - 8836 + pointer);
                    return Status::running;
                }
                code_point = index_code_point(multi_byte::k_jis0208, pointer);
            }
            return end_of_pair(code_point, byte, queue, out);
        }
        if (is_ascii(byte) || byte == 0x80) {
            put(out, byte);
        } else if (in_range(byte, 0xA1, 0xDF)) {
            put(out, 0xFF61 - 0xA1 + byte);
        } else if (in_range(byte, 0x81, 0x9F) || in_range(byte, 0xE0, 0xFC)) {
            lead_ = byte;
        } else {
            put_error(out);
        }
        return Status::running;
    }

  private:
    int lead_ = 0;
};

// Trails run from 0x41 to 0xFE, 190 per lead, and are indexed without a gap.
class EucKrDecoder {
  public:
    Status handle(int byte, ByteQueue& queue, std::string& out) {
        if (byte == k_end_of_queue) {
            return end_of_queue(lead_, out);
        }
        if (lead_ != 0) {
            const int lead = std::exchange(lead_, 0);
            const char32_t code_point =
                in_range(byte, 0x41, 0xFE)
                    ? index_code_point(multi_byte::k_euc_kr, (lead - 0x81) * 190 + byte - 0x41)
                    : 0;
            return end_of_pair(code_point, byte, queue, out);
        }
        if (is_ascii(byte)) {
            put(out, byte);
        } else if (in_range(byte, 0x81, 0xFE)) {
            lead_ = byte;
        } else {
            put_error(out);
        }
        return Status::running;
    }

  private:
    int lead_ = 0;
};

// Escape sequences switch among the ascii, roman, katakana and two-byte states. output_state_
// keeps the text state to return to if an escape fails. output_ is true right after a successful
// escape that no text has followed yet.
class Iso2022JpDecoder {
  public:
    Status handle(int byte, ByteQueue& queue, std::string& out) {
        switch (state_) {
        case State::trail_byte:
            return trail_byte(byte, queue, out);
        case State::escape_start:
            return escape_start(byte, queue, out);
        case State::escape:
            return escape(byte, queue, out);
        default:
            return text_byte(byte, out);
        }
    }

  private:
    enum class State : std::uint8_t {
        ascii,
        roman,
        katakana,
        lead_byte,
        trail_byte,
        escape_start,
        escape
    };

    // A byte in one of the states an escape sequence switches to.
    Status text_byte(int byte, std::string& out) {
        if (byte == 0x1B) {
            state_ = State::escape_start;
            return Status::running;
        }
        if (byte == k_end_of_queue) {
            return Status::finished;
        }
        // Any text byte, valid or not, counts as output between escapes.
        output_ = false;
        // Shift out and shift in belong to other ISO-2022 encodings.
        const bool plain = is_ascii(byte) && byte != 0x0E && byte != 0x0F;
        if (state_ == State::ascii && plain) {
            put(out, byte);
        } else if (state_ == State::roman && plain) {
            put(out, byte == 0x5C ? 0x00A5 : byte == 0x7E ? 0x203E : byte);
        } else if (state_ == State::katakana && in_range(byte, 0x21, 0x5F)) {
            put(out, 0xFF61 - 0x21 + byte);
        } else if (state_ == State::lead_byte && in_range(byte, 0x21, 0x7E)) {
            lead_ = byte;
            state_ = State::trail_byte;
        } else {
            put_error(out);
        }
        return Status::running;
    }

    Status trail_byte(int byte, ByteQueue& queue, std::string& out) {
        // An escape in the middle of a pair loses the lead byte, but the escape itself still
        // starts.
        if (byte == 0x1B) {
            state_ = State::escape_start;
            put_error(out);
            return Status::running;
        }
        state_ = State::lead_byte;
        // End of input in the middle of a pair is one error. In lead_byte state the repeated
        // end-of-queue then finishes.
        if (byte == k_end_of_queue) {
            queue.prepend(1);
            put_error(out);
            return Status::running;
        }
        const char32_t code_point =
            in_range(byte, 0x21, 0x7E)
                ? index_code_point(multi_byte::k_jis0208, (lead_ - 0x21) * 94 + byte - 0x21)
                : 0;
        if (code_point == 0) {
            put_error(out);
        } else {
            append_utf8(out, code_point);
        }
        return Status::running;
    }

    Status escape_start(int byte, ByteQueue& queue, std::string& out) {
        if (byte == 0x24 || byte == 0x28) {
            lead_ = byte;
            state_ = State::escape;
            return Status::running;
        }
        // The byte after a lone ESC is read again in the state that was in force before the
        // escape.
        queue.prepend(1);
        output_ = false;
        state_ = output_state_;
        put_error(out);
        return Status::running;
    }

    Status escape(int byte, ByteQueue& queue, std::string& out) {
        const int lead = std::exchange(lead_, 0);
        std::optional<State> next;
        // The accepted sequences are ESC ( B, ESC ( J, ESC ( I, ESC $ @ and ESC $ B.
        if (lead == 0x28 && byte == 0x42) {
            next = State::ascii;
        } else if (lead == 0x28 && byte == 0x4A) {
            next = State::roman;
        } else if (lead == 0x28 && byte == 0x49) {
            next = State::katakana;
        } else if (lead == 0x24 && (byte == 0x40 || byte == 0x42)) {
            next = State::lead_byte;
        }
        if (next) {
            state_ = output_state_ = *next;
            // Two escapes with nothing between them are an error.
            if (std::exchange(output_, true)) {
                put_error(out);
            }
            return Status::running;
        }
        // Not an escape this decoder knows: its bytes are read again as text.
        queue.prepend(2);
        output_ = false;
        state_ = output_state_;
        put_error(out);
        return Status::running;
    }

    State state_ = State::ascii;
    State output_state_ = State::ascii;
    int lead_ = 0;
    bool output_ = false;
};

template <typename Handler> std::string run(std::string_view bytes) {
    Handler handler;
    ByteQueue queue(bytes);
    std::string out;
    // Two-byte characters take three bytes of UTF-8.
    out.reserve(bytes.size() + bytes.size() / 2);
    // The loop ends only when handle reports finished.
    while (handler.handle(queue.read(), queue, out) == Status::running) {
    }
    return out;
}

} // namespace

// Picks one to four bytes by the code point's magnitude. For example, U+20AC gives E2 82 AC.
void append_utf8(std::string& out, char32_t code_point) {
    if (code_point < 0x80) {
        out += static_cast<char>(code_point);
    } else if (code_point < 0x800) {
        out += static_cast<char>(0xC0 | (code_point >> 6));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else if (code_point < 0x10000) {
        out += static_cast<char>(0xE0 | (code_point >> 12));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (code_point >> 18));
        out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (code_point & 0x3F));
    }
}

std::string decode_utf8(std::string_view bytes) {
    return run<Utf8Decoder>(bytes);
}

Decoder multi_byte_decoder(std::string_view encoding) {
    // GBK and gb18030 share one decoder. Names must match exactly, including case; any other name
    // gives nullptr.
    static constexpr std::array<std::pair<std::string_view, Decoder>, 10> decoders = {{
        {"UTF-8", run<Utf8Decoder>},
        {"UTF-16LE", run<Utf16Decoder<false>>},
        {"UTF-16BE", run<Utf16Decoder<true>>},
        {"gb18030", run<Gb18030Decoder>},
        {"GBK", run<Gb18030Decoder>},
        {"Big5", run<Big5Decoder>},
        {"EUC-JP", run<EucJpDecoder>},
        {"ISO-2022-JP", run<Iso2022JpDecoder>},
        {"Shift_JIS", run<ShiftJisDecoder>},
        {"EUC-KR", run<EucKrDecoder>},
    }};
    for (const auto& [name, decoder] : decoders) {
        if (name == encoding) {
            return decoder;
        }
    }
    return nullptr;
}

} // namespace velmora::net

#pragma once

#include "translations/translate.hpp"

#include <array>
#include <cstddef>
#include <span>

namespace velmora::translations {

// True when every key is greater than the one before it, byte for byte. The tables are kept in
// this order so that a duplicated key cannot compile.
template <std::size_t N>
constexpr bool keys_strictly_ascending(const std::array<MessageEntry, N>& entries) {
    for (std::size_t i = 1; i < N; ++i) {
        if (!(entries[i - 1].first < entries[i].first)) {
            return false;
        }
    }
    return true;
}

// The compiled-in entries of each locale table, sorted by key. The views point at constant data
// that lives for the whole program.
std::span<const MessageEntry> locale_cs_entries();
std::span<const MessageEntry> locale_de_entries();
std::span<const MessageEntry> locale_en_entries();
std::span<const MessageEntry> locale_fr_entries();
std::span<const MessageEntry> locale_it_entries();
std::span<const MessageEntry> locale_ja_entries();
std::span<const MessageEntry> locale_ua_entries();
std::span<const MessageEntry> locale_zh_cn_entries();
std::span<const MessageEntry> locale_zh_tw_entries();

} // namespace velmora::translations

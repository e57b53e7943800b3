#pragma once

#include "translations/translate.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace velmora::translations {

// The fallback lookup of try_translate against a given catalogue: `locale`, its shorter forms, then
// k_fallback_locales, asking `backend` once per locale in that order.
std::optional<std::string_view> lookup_with_fallback(const TranslationBackend& backend,
                                                     std::string_view locale, std::string_view key);

// translate_message against a given catalogue.
std::string translate_message(const TranslationBackend& backend, std::string_view key,
                              const MessageArgs& args);

} // namespace velmora::translations

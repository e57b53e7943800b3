#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace velmora::ui {

// One parsed value: text (also paths), a boolean (boolean values and flags) or an unsigned
// 32-bit number (the generation).
using ArgValue = std::variant<std::string, bool, std::uint32_t>;

// The parser's result for one command: its values by argument id and the chosen subcommand
// (by its canonical name, also when an alias or a long-flag form was written) with that
// subcommand's own parsed arguments. Plain data, so tests can build it by hand.
class ParsedArguments {
  public:
    ParsedArguments() = default;
    ParsedArguments(const ParsedArguments& other)
        : m_values(other.m_values), m_subcommand_name(other.m_subcommand_name),
          m_subcommand(other.m_subcommand ? std::make_unique<ParsedArguments>(*other.m_subcommand)
                                          : nullptr) {}
    ParsedArguments& operator=(const ParsedArguments& other) {
        if (this != &other) {
            *this = ParsedArguments(other);
        }
        return *this;
    }
    ParsedArguments(ParsedArguments&&) noexcept = default;
    ParsedArguments& operator=(ParsedArguments&&) noexcept = default;

    void set(std::string id, ArgValue value) {
        m_values.insert_or_assign(std::move(id), std::move(value));
    }
    void set_subcommand(std::string name, ParsedArguments arguments) {
        m_subcommand_name = std::move(name);
        m_subcommand = std::make_unique<ParsedArguments>(std::move(arguments));
    }

    // The name of the chosen subcommand, empty when none was chosen.
    const std::string& subcommand_name() const { return m_subcommand_name; }
    // The arguments of the subcommand of that name when it was chosen, else null.
    const ParsedArguments* subcommand(std::string_view name) const {
        return m_subcommand && m_subcommand_name == name ? m_subcommand.get() : nullptr;
    }

    bool contains(std::string_view id) const { return m_values.find(id) != m_values.end(); }
    std::optional<std::string> get_text(std::string_view id) const { return get<std::string>(id); }
    std::optional<bool> get_bool(std::string_view id) const { return get<bool>(id); }
    std::optional<std::uint32_t> get_u32(std::string_view id) const {
        return get<std::uint32_t>(id);
    }
    // A flag reads false when it was not given.
    bool get_flag(std::string_view id) const { return get<bool>(id).value_or(false); }

  private:
    template <class T> std::optional<T> get(std::string_view id) const {
        auto it = m_values.find(id);
        if (it == m_values.end()) {
            return std::nullopt;
        }
        if (const T* value = std::get_if<T>(&it->second)) {
            return *value;
        }
        return std::nullopt;
    }

    std::map<std::string, ArgValue, std::less<>> m_values;
    std::string m_subcommand_name;
    std::unique_ptr<ParsedArguments> m_subcommand;
};

} // namespace velmora::ui

#pragma once

#include <string>
#include <utility>
#include <variant>

namespace velmora::ui {

// The result of a command: success (with or without something to report) or a failure
// message that is complete for display.
class CommandOutcome {
public:
    // Success; nothing_to_report false means an installation was made.
    static CommandOutcome success(bool nothing_to_report) { return CommandOutcome(nothing_to_report); }
    static CommandOutcome failure(std::string message) { return CommandOutcome(std::move(message)); }

    bool is_failure() const { return std::holds_alternative<std::string>(m_value); }
    // Only meaningful when !is_failure().
    bool nothing_to_report() const { return std::get<bool>(m_value); }
    // Only meaningful when is_failure().
    const std::string& message() const { return std::get<std::string>(m_value); }

    bool operator==(const CommandOutcome&) const = default;

private:
    explicit CommandOutcome(bool nothing) : m_value(nothing) {}
    explicit CommandOutcome(std::string message) : m_value(std::move(message)) {}
    std::variant<bool, std::string> m_value;
};

} // namespace velmora::ui

#pragma once

#include "platform/process.hpp"

#include <memory>
#include <string>
#include <utility>
#include <variant>

namespace velmora::ui {

// What a successful command leaves to report: the completion lines of an installation, or
// nothing (a listing has printed its own output).
enum class Report { Installation, Nothing };

// The result of a command: success (with or without something to report, and possibly with a
// started server to wait for) or a failure message that is complete for display.
class CommandOutcome {
  public:
    // `server`, when given, is a started server whose end the command waits for after its report.
    static CommandOutcome success(Report report,
                                  std::shared_ptr<platform::ChildProcess> server = {}) {
        return CommandOutcome(Success{report, std::move(server)});
    }
    static CommandOutcome failure(std::string message) {
        return CommandOutcome(std::move(message));
    }

    bool is_failure() const { return std::holds_alternative<std::string>(m_value); }
    // Only meaningful when !is_failure().
    Report report() const { return std::get<Success>(m_value).report; }
    // The started server, if any; null for a failure.
    const std::shared_ptr<platform::ChildProcess>& server() const {
        static const std::shared_ptr<platform::ChildProcess> none;
        const auto* success = std::get_if<Success>(&m_value);
        return success != nullptr ? success->server : none;
    }
    // Only meaningful when is_failure().
    const std::string& message() const { return std::get<std::string>(m_value); }

    bool operator==(const CommandOutcome&) const = default;

  private:
    struct Success {
        Report report = Report::Installation;
        std::shared_ptr<platform::ChildProcess> server;

        bool operator==(const Success&) const = default;
    };

    explicit CommandOutcome(Success success) : m_value(std::move(success)) {}
    explicit CommandOutcome(std::string message) : m_value(std::move(message)) {}
    std::variant<Success, std::string> m_value;
};

} // namespace velmora::ui

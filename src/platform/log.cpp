#include "platform/log.hpp"

namespace velmora::platform {

namespace {

// The loggers are never destroyed: the HTTP client's I/O thread can still finish a transfer, and
// record it, while the process's statics are being torn down at exit.
const std::shared_ptr<spdlog::logger>& make_silent(const char* name) {
    auto logger = std::make_shared<spdlog::logger>(name);
    logger->set_level(spdlog::level::off);
    return *new std::shared_ptr<spdlog::logger>(std::move(logger));
}

const std::shared_ptr<spdlog::logger>& program_logger() {
    static const auto& logger = make_silent(k_program_log_name);
    return logger;
}

const std::shared_ptr<spdlog::logger>& http_logger() {
    static const auto& logger = make_silent(k_http_log_name);
    return logger;
}

} // namespace

spdlog::logger& program_log() {
    return *program_logger();
}

spdlog::logger& http_log() {
    return *http_logger();
}

std::vector<std::shared_ptr<spdlog::logger>> diagnostic_loggers() {
    return {program_logger(), http_logger()};
}

} // namespace velmora::platform

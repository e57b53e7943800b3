#pragma once

#include <spdlog/logger.h>

#include <memory>
#include <vector>

namespace velmora::platform {

// Names of the diagnostic loggers, as a log filter names them ("velmora=debug,http=trace").
inline constexpr const char* k_program_log_name = "velmora";
inline constexpr const char* k_http_log_name = "http";

// The program's own records: files written, renamed and removed (debug).
spdlog::logger& program_log();

// The HTTP client's records: one per request (debug) and libcurl's own text (trace).
spdlog::logger& http_log();

// Every logger above, for the front end to give them a sink and levels. They exist from the
// first call and drop every record (level off, no sink) until then.
std::vector<std::shared_ptr<spdlog::logger>> diagnostic_loggers();

} // namespace velmora::platform

#pragma once

#include <expected>
#include <string>

namespace velmora {

// A value or a failure message that is ready to print. Failures travel upward unchanged until
// the front end prints them.
template <class T> using Result = std::expected<T, std::string>;

// Shorthand for returning a failure message.
inline std::unexpected<std::string> fail(std::string message) {
    return std::unexpected<std::string>(std::move(message));
}

} // namespace velmora

// Evaluates a std::expected-returning expression (a Result, or the JSON reader's ReadResult and
// ReadStatus) and returns its failure from the enclosing function, whose error type must be the
// same; otherwise yields the value (by move). GCC 12's std::expected has no and_then.
#define VELMORA_TRY(expr)                                                                          \
    __extension__({                                                                                \
        auto velmora_try_result_ = (expr);                                                         \
        if (!velmora_try_result_) {                                                                \
            return ::std::unexpected(::std::move(velmora_try_result_).error());                    \
        }                                                                                          \
        ::std::move(velmora_try_result_).value();                                                  \
    })

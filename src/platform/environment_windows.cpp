#include "platform/environment.hpp"

#include "platform/windows_text.hpp"

#include <windows.h>

#include <shellapi.h>

#include <cstdlib>
#include <memory>
#include <string>

namespace velmora::platform {

namespace {

struct LocalFreer {
    void operator()(wchar_t** block) const { ::LocalFree(block); }
};

} // namespace

std::optional<std::string> environment_variable(const char* name) {
    const std::wstring wide_name = windows::widen(name);
    std::wstring value(256, L'\0');
    while (true) {
        // An empty value and a missing variable both give 0; only the error tells them apart.
        ::SetLastError(ERROR_SUCCESS);
        const DWORD got = ::GetEnvironmentVariableW(wide_name.c_str(), value.data(),
                                                    static_cast<DWORD>(value.size()));
        if (got == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND) {
                return std::nullopt;
            }
            return std::string();
        }
        if (got < value.size()) {
            value.resize(got);
            // No UTF-8 text stands for a lone surrogate: such a value is taken as unset, as
            // text that is not UTF-8 is where the system hands out bytes.
            if (windows::has_unpaired_surrogate(value)) {
                return std::nullopt;
            }
            return windows::narrow(value);
        }
        // Too small: `got` is the size needed, terminator included.
        value.assign(got, L'\0');
    }
}

bool set_environment_variable(const char* name, const std::optional<std::string>& value) {
    const std::wstring wide_name = windows::widen(name);
    const std::wstring wide_value = value ? windows::widen(*value) : std::wstring();
    // The C runtime keeps a copy of its own, which std::getenv reads; an empty value removes the
    // variable there, so the system's block, which may hold an empty value, is set last.
    ::_wputenv_s(wide_name.c_str(), wide_value.c_str());
    return ::SetEnvironmentVariableW(wide_name.c_str(), value ? wide_value.c_str() : nullptr) != 0;
}

std::vector<std::string> program_arguments(int argc, char** argv) {
    int count = 0;
    const std::unique_ptr<wchar_t*, LocalFreer> words(
        ::CommandLineToArgvW(::GetCommandLineW(), &count));
    if (!words || count <= 0) {
        // Still better than nothing: the ANSI arguments the runtime made.
        if (argc <= 0 || argv == nullptr) {
            return {};
        }
        return std::vector<std::string>(argv, argv + argc);
    }
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        // A lone surrogate stays visible, so the parser refuses the argument as it refuses text
        // that is not UTF-8, rather than taking it for another with U+FFFD.
        arguments.push_back(windows::narrow_marking_lone_surrogates(words.get()[i]));
    }
    return arguments;
}

std::optional<std::string> current_directory() {
    std::wstring buffer(MAX_PATH, L'\0');
    while (true) {
        const DWORD got = ::GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (got == 0) {
            return std::nullopt;
        }
        if (got < buffer.size()) {
            buffer.resize(got);
            return windows::narrow_marking_lone_surrogates(buffer);
        }
        buffer.assign(got, L'\0');
    }
}

std::optional<std::string> account_home_directory() {
    return std::nullopt;
}

char directory_separator() {
    return '\\';
}

bool is_directory_separator(char c) {
    return c == '\\' || c == '/';
}

} // namespace velmora::platform

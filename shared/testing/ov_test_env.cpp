#include "ov_test_env.h"

#include <cstdlib>

namespace ov::testing
{
void setEnvironmentVariable (const char* name, const std::optional<std::string>& value)
{
#ifdef _WIN32
    // An empty value removes the variable; _putenv_s updates the C runtime's copy and the
    // process environment that Windows calls (and JUCE) read.
    ::_putenv_s (name, value ? value->c_str() : "");
#else
    if (value)
        ::setenv (name, value->c_str(), 1);
    else
        ::unsetenv (name);
#endif
}

std::optional<std::string> environmentVariable (const char* name)
{
    if (const char* value = std::getenv (name))
        return std::string (value);
    return std::nullopt;
}

ScopedEnvironmentVariable::ScopedEnvironmentVariable (const char* nameToSet,
                                                      const std::optional<std::string>& value)
    : name (nameToSet), saved (environmentVariable (nameToSet))
{
    setEnvironmentVariable (name.c_str(), value);
}

ScopedEnvironmentVariable::~ScopedEnvironmentVariable()
{
    setEnvironmentVariable (name.c_str(), saved);
}
} // namespace ov::testing

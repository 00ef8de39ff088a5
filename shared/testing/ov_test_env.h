#pragma once

#include <optional>
#include <string>

namespace ov::testing
{
/** Sets an environment variable of this process, or removes it when `value` holds none.
    Windows keeps no empty variables: there an empty value removes it too. */
void setEnvironmentVariable (const char* name, const std::optional<std::string>& value);

/** The variable's value; none when it is not set. */
std::optional<std::string> environmentVariable (const char* name);

/** Whether HOME decides the per-user application-data folder (Linux: ~/.config); on Windows the
    shell's known folder does, so a test that takes that folder away through HOME skips there. */
#ifdef _WIN32
inline constexpr bool homeDecidesUserFolder = false;
#else
inline constexpr bool homeDecidesUserFolder = true;
#endif

/** Sets an environment variable for one scope and puts back what was there before. */
class ScopedEnvironmentVariable
{
public:
    ScopedEnvironmentVariable (const char* name, const std::optional<std::string>& value);
    ~ScopedEnvironmentVariable();

    ScopedEnvironmentVariable (const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator= (const ScopedEnvironmentVariable&) = delete;

private:
    std::string name;
    std::optional<std::string> saved;
};
} // namespace ov::testing

#pragma once

// Number text in the "C" locale whatever LC_NUMERIC the host process has set: a plug-in shares
// its process with the host, and a comma-decimal locale must not change file contents.

#include <string>

namespace ovpreset::detail
{

/** strtod in the "C" locale; sets errno like strtod. */
double strtodC (const char* text, char** end);

/** "%.9g" of the value in the "C" locale. */
std::string formatG9 (double value);

} // namespace ovpreset::detail

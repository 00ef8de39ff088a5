#include "CNumbers.h"

#include <charconv>
#include <clocale>
#include <cstdlib>

#if defined(_WIN32)
#include <locale.h>
#else
#include <locale.h>
#include <stdlib.h>
#endif

namespace ovpreset::detail
{

double strtodC (const char* text, char** end)
{
#if defined(_WIN32)
    static const _locale_t cLocale = _create_locale (LC_NUMERIC, "C");
    return _strtod_l (text, end, cLocale);
#else
    static const locale_t cLocale = newlocale (LC_NUMERIC_MASK, "C", static_cast<locale_t> (0));
    return strtod_l (text, end, cLocale);
#endif
}

std::string formatG9 (double value)
{
    // to_chars with a precision is defined as printf in the "C" locale.
    char buffer[64];
    const auto r =
        std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::general, 9);
    return std::string (buffer, r.ptr);
}

} // namespace ovpreset::detail

#include "CNumbers.h"

#include <algorithm>
#include <charconv>
#include <cerrno>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>

#if ! defined(_WIN32)
#include <locale.h>
#include <stdlib.h>
#endif

namespace ovpreset::detail
{

#if defined(_WIN32)

// msvcrt's _strtod_l reads neither hexadecimal nor "inf" and "nan": the text is taken apart here
// as glibc's strtod takes it (white space, sign, "0x"), from_chars converts it (correctly
// rounded, no locale), and out-of-range results and errno follow glibc.
namespace
{
bool isDigitOf (char c, bool hex)
{
    return (c >= '0' && c <= '9') || (hex && ((c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')));
}

// For digits from_chars found out of range: whether they are too large rather than too small.
// Their order of magnitude is the digits before the point (from the first non-zero one) less the
// zeros after it, plus the exponent; hexadecimal counts in bits.
bool beyondLargest (const char* first, const char* last, bool hex)
{
    const long long step = hex ? 4 : 1;
    long long order = 0;
    bool nonZero = false, afterPoint = false;
    const char* p = first;
    for (; p != last && (*p == '.' || isDigitOf (*p, hex)); ++p)
    {
        if (*p == '.')
            afterPoint = true;
        else if (nonZero || *p != '0')
        {
            if (! afterPoint)
                order += step;
            nonZero = true;
        }
        else if (afterPoint)
            order -= step;
    }
    long long exponent = 0;
    if (p != last)
    {
        ++p; // 'e' or 'p'
        const bool negative = *p == '-';
        if (*p == '-' || *p == '+')
            ++p;
        for (; p != last && *p >= '0' && *p <= '9'; ++p)
            exponent = std::min (exponent * 10 + (*p - '0'), 1000000000LL);
        if (negative)
            exponent = -exponent;
    }
    return order + exponent > 0;
}
} // namespace

double strtodC (const char* text, char** end)
{
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+')
        ++p;
    // "0x" without a digit after it reads as the number 0, as in glibc.
    const bool hex = p[0] == '0' && (p[1] == 'x' || p[1] == 'X')
                     && (isDigitOf (p[2], true) || (p[2] == '.' && isDigitOf (p[3], true)));
    const char* digits = hex ? p + 2 : p;
    const char* last = digits + std::strlen (digits);

    double value = 0.0;
    std::from_chars_result read { digits, std::errc::invalid_argument };
    if (*digits != '-') // from_chars takes a minus sign of its own: never a second sign
        read = std::from_chars (digits, last, value,
                                hex ? std::chars_format::hex : std::chars_format::general);
    if (read.ec == std::errc::invalid_argument)
    {
        if (end != nullptr)
            *end = const_cast<char*> (text);
        return 0.0;
    }
    if (read.ec == std::errc::result_out_of_range)
    {
        errno = ERANGE;
        value = beyondLargest (digits, read.ptr, hex) ? HUGE_VAL : 0.0;
    }
    else if (! hex && std::fpclassify (value) == FP_SUBNORMAL)
    {
        errno = ERANGE; // glibc's underflow: a decimal text never names a subnormal exactly
    }
    if (end != nullptr)
        *end = const_cast<char*> (read.ptr);
    return negative ? -value : value;
}

#else

double strtodC (const char* text, char** end)
{
    static const locale_t cLocale = newlocale (LC_NUMERIC_MASK, "C", static_cast<locale_t> (0));
    return strtod_l (text, end, cLocale);
}

#endif

std::string formatG9 (double value)
{
    // to_chars with a precision is defined as printf in the "C" locale.
    char buffer[64];
    const auto r =
        std::to_chars (buffer, buffer + sizeof (buffer), value, std::chars_format::general, 9);
    return std::string (buffer, r.ptr);
}

} // namespace ovpreset::detail

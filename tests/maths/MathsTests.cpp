// exp, log and pow as every program and module of ours calls them: correctly rounded at
// arguments where MinGW's own x87 versions (libmingwex) miss by an ulp, so the Windows build
// computes what the Linux build does. Fails when the Windows build links libmingwex's ahead of
// musl's (the link order in the root CMakeLists.txt).

#include <gtest/gtest.h>

#include <cmath>

namespace
{
struct ExactCase
{
    const char* function;
    double x, y, correctlyRounded; // from 80-digit decimal arithmetic
};

// Hexadecimal so the arguments are exactly these doubles.
constexpr ExactCase exactCases[] = {
    {"pow", 10.0, -3.0, 0x1.0624dd2f1a9fcp-10}, // 0.001
    {"pow", 0x1.063b03d5f134cp+0, -0x1.de68809352fcp-4, 0x1.fe9062e9a31a1p-1},
    {"pow", 0x1.f70d9230d79bap-2, -0x1.c9e2c889f86f8p-2, 0x1.5fc780a8e1411p+0},
    {"pow", 0x1.8b01ed0c9a6d6p+1, -0x1.8707fe99784a3p-1, 0x1.b10b697ebf0ffp-2},
    {"exp", -0x1.50b67ba60821cp+1, 0.0, 0x1.2710c1efc257dp-4},
    {"exp", -0x1.a8783ce858a9ep+4, 0.0, 0x1.a780fa1a49867p-39},
    {"exp", -0x1.b413a53e85fb6p+3, 0.0, 0x1.43fe4aca2c89fp-20},
    {"log", 0x1.6c71e74da61b1p+4, 0.0, 0x1.9019c7bbff455p+1},
    {"log", 0x1.253108f701691p+5, 0.0, 0x1.ccfa2b88e1699p+1},
    {"log", 0x1.1e0b6e63f3e1ap+6, 0.0, 0x1.114547e5c5fc5p+2},
};

TEST (MathsRuntime, ExpLogAndPowAreCorrectlyRoundedWhereMinGWsAreNot)
{
    for (const auto& c : exactCases)
    {
        // Through volatile, so the compiler cannot fold the call at build time.
        volatile double x = c.x, y = c.y;
        const std::string f = c.function;
        const double got = f == "exp" ? std::exp (x) : f == "log" ? std::log (x) : std::pow (x, y);
        EXPECT_EQ (got, c.correctlyRounded)
            << c.function << " (" << std::hexfloat << c.x << ", " << c.y << ") gave " << got;
    }
}
} // namespace

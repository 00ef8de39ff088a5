#include <ov_params/NoDenormals.h>

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>

namespace
{
// Read at run time so the compiler cannot fold the products under its own rules.
volatile float smallestNormal = FLT_MIN;

[[gnu::noinline]] float productOf (float a, float b) { return a * b; }

float tinyProduct() { return productOf (smallestNormal, 0.25f); }
} // namespace

// A denormal result flushes inside the scope only, and the caller's mode comes back whole,
// also when the caller had already set the flags itself.
TEST (NoDenormals, FlushesInsideTheScopeAndRestoresTheCallersMode)
{
    ASSERT_NE (tinyProduct(), 0.0f) << "the test needs denormals on outside the scope";
    const float denormal = tinyProduct();
    {
        const ov::params::ScopedNoDenormals guard;
        EXPECT_EQ (tinyProduct(), 0.0f);
        EXPECT_EQ (productOf (denormal, 1.0f), 0.0f) << "a denormal input reads as zero";
    }
    EXPECT_EQ (std::fpclassify (tinyProduct()), FP_SUBNORMAL);

#if defined(__SSE__) || defined(_M_X64)
    const unsigned int before = _mm_getcsr();
    _mm_setcsr (before | ov::params::ScopedNoDenormals::flushBits);
    {
        const ov::params::ScopedNoDenormals nested;
    }
    EXPECT_EQ (_mm_getcsr(), before | ov::params::ScopedNoDenormals::flushBits);
    _mm_setcsr (before);
    EXPECT_EQ (_mm_getcsr(), before);
#endif
}

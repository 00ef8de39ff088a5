// Both variants of the Windows build's maths (cmake/mingw-maths.c): the one for any x86-64 and
// the one for FMA with AVX2, called by name, against long double over each function's range. The
// dispatcher runs only one of them on a given processor, so this is the only place the other runs.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

// Measures how far hand-declared maths functions stray from a reference, in representable values
// rather than absolute error. The functions are gathered into a table of pointers, one row per
// variant, so a single loop samples both over the same arguments. Each result's distance from the
// rounded long double value feeds a per-function worst case, which is checked once the sweep ends.
// A separate test calls the public exp at one argument where the rows disagree, to see which row
// answered.
extern "C"
{
    double ovm_base_exp (double), ovm_fma_exp (double), ovm_base_exp2 (double),
        ovm_fma_exp2 (double), ovm_base_log (double), ovm_fma_log (double), ovm_base_log2 (double),
        ovm_fma_log2 (double), ovm_base_pow (double, double), ovm_fma_pow (double, double),
        ovm_base_sin (double), ovm_fma_sin (double), ovm_base_cos (double), ovm_fma_cos (double);
    float ovm_base_expf (float), ovm_fma_expf (float), ovm_base_exp2f (float),
        ovm_fma_exp2f (float), ovm_base_logf (float), ovm_fma_logf (float), ovm_base_log2f (float),
        ovm_fma_log2f (float), ovm_base_powf (float, float), ovm_fma_powf (float, float),
        ovm_base_sinf (float), ovm_fma_sinf (float), ovm_base_cosf (float), ovm_fma_cosf (float);
    // Results come back through the pointers, sine first and cosine second.
    void ovm_base_sincos (double, double*, double*), ovm_fma_sincos (double, double*, double*);
    void ovm_base_sincosf (float, float*, float*), ovm_fma_sincosf (float, float*, float*);
}

namespace
{
/** Distance in units in the last place between two finite doubles of one sign. */
std::int64_t ulpsApart (double a, double b)
{
    // Adjacent finite values of one sign have consecutive bit patterns, so subtracting the
    // patterns as integers counts the steps between them: 1.0 and the next double above it give 1.
    // With mixed signs the difference is meaningless and can overflow.
    std::int64_t ia, ib;
    std::memcpy (&ia, &a, sizeof a);
    std::memcpy (&ib, &b, sizeof b);
    return ia > ib ? ia - ib : ib - ia;
}

std::int64_t ulpsApart (float a, float b)
{
    // The subtraction is done in 32 bits and widened only on return; equal signs keep it in range.
    std::int32_t ia, ib;
    std::memcpy (&ia, &a, sizeof a);
    std::memcpy (&ib, &b, sizeof b);
    return ia > ib ? ia - ib : ib - ia;
}

// Rows are filled by position, and many members share a type, so two swapped entries would still
// compile and test the wrong function.
struct Variant
{
    const char* name;
    double (*exp) (double), (*exp2) (double), (*log) (double), (*log2) (double),
        (*pow) (double, double), (*sin) (double), (*cos) (double);
    float (*expf) (float), (*exp2f) (float), (*logf) (float), (*log2f) (float),
        (*powf) (float, float), (*sinf) (float), (*cosf) (float);
    void (*sincos) (double, double*, double*);
    void (*sincosf) (float, float*, float*);
};

const Variant variants[] = {
    {"base", ovm_base_exp, ovm_base_exp2, ovm_base_log, ovm_base_log2, ovm_base_pow, ovm_base_sin,
     ovm_base_cos, ovm_base_expf, ovm_base_exp2f, ovm_base_logf, ovm_base_log2f, ovm_base_powf,
     ovm_base_sinf, ovm_base_cosf, ovm_base_sincos, ovm_base_sincosf},
    {"fma", ovm_fma_exp, ovm_fma_exp2, ovm_fma_log, ovm_fma_log2, ovm_fma_pow, ovm_fma_sin,
     ovm_fma_cos, ovm_fma_expf, ovm_fma_exp2f, ovm_fma_logf, ovm_fma_log2f, ovm_fma_powf,
     ovm_fma_sinf, ovm_fma_cosf, ovm_fma_sincos, ovm_fma_sincosf},
};

constexpr int steps = 4000;

/** Arguments lo..hi in `steps` steps, nudged off round numbers. */
double argument (double lo, double hi, int i)
{
    // The fraction keeps samples off both ends and off zero in symmetric ranges: for -3..3, i = 0
    // gives about -2.9995 and i = 2000 about 0.0005.
    return lo + (hi - lo) * (i + 0.318309886) / steps;
}

TEST (MathsVariants, EachFunctionIsWithinAnUlpOfLongDouble)
{
    for (const auto& v : variants)
    {
        SCOPED_TRACE (v.name);
        std::int64_t worst[16]{};
        for (int i = 0; i < steps; ++i)
        {
            // Within ±700 exp stays finite and normal, roughly 1e-304 to 1e304; the narrower ±40
            // does the same for the float versions.
            const double e = argument (-700.0, 700.0, i), l = argument (1e-300, 1e6, i),
                         a = argument (-40.0, 40.0, i), s = argument (-3.0, 3.0, i),
                         far = argument (-1e4, 1e4, i);
            // The power's index runs backwards, so the smallest bases meet the largest powers: i =
            // 0 pairs about 0.0026 with almost 30.
            const double base = argument (1e-3, 20.0, i),
                         power = argument (-30.0, 30.0, steps - 1 - i);
            const auto d = [] (long double r) { return (double) r; };
            const auto f = [] (double r) { return (float) r; };
            const auto track = [&worst] (int k, std::int64_t u)
            { worst[k] = std::max (worst[k], u); };
            track (0, ulpsApart (v.exp (e), d (std::exp ((long double) e))));
            track (1, ulpsApart (v.exp2 (e), d (std::exp2 ((long double) e))));
            track (2, ulpsApart (v.log (l), d (std::log ((long double) l))));
            track (3, ulpsApart (v.log2 (l), d (std::log2 ((long double) l))));
            track (4, ulpsApart (v.pow (base, power),
                                 d (std::pow ((long double) base, (long double) power))));
            track (5, ulpsApart (v.sin (s), d (std::sin ((long double) s))));
            track (6, ulpsApart (v.cos (s), d (std::cos ((long double) s))));
            // Dividing the power by 8 keeps powf in float's normal range: 0.0026 to the 30th is
            // near 1e-78, but to the 3.75th near 1e-10.
            const float af = (float) a, lf = (float) l, bf = (float) base,
                        pf = (float) (power / 8.0), sf = (float) s;
            track (7, ulpsApart (v.expf (af), f (std::exp ((long double) af))));
            track (8, ulpsApart (v.exp2f (af), f (std::exp2 ((long double) af))));
            track (9, ulpsApart (v.logf (lf), f (std::log ((long double) lf))));
            track (10, ulpsApart (v.log2f (lf), f (std::log2 ((long double) lf))));
            track (11,
                   ulpsApart (v.powf (bf, pf), f (std::pow ((long double) bf, (long double) pf))));
            track (12, ulpsApart (v.sinf (sf), f (std::sin ((long double) sf))));
            track (13, ulpsApart (v.cosf (sf), f (std::cos ((long double) sf))));
            // Far out, where x87's long double sine (its pi has 66 bits) is no reference: sincos
            // against sin and cos.
            double sd = 0.0, cd = 0.0;
            v.sincos (far, &sd, &cd);
            // Both sides come from the same variant, so this checks agreement, not accuracy.
            track (14, std::max (ulpsApart (sd, v.sin (far)), ulpsApart (cd, v.cos (far))));
            float ss = 0.0f, cs = 0.0f;
            v.sincosf ((float) far, &ss, &cs);
            track (15, std::max (ulpsApart (ss, v.sinf ((float) far)),
                                 ulpsApart (cs, v.cosf ((float) far))));
        }
        // The order must match the indices passed to track, or a failure names the wrong function.
        static const char* names[16] = {"exp",  "exp2", "log",    "log2",   "pow",   "sin",
                                        "cos",  "expf", "exp2f",  "logf",   "log2f", "powf",
                                        "sinf", "cosf", "sincos", "sincosf"};
        // Slots 14 and 15 hold the sincos comparisons, which must match bit for bit; the others
        // may be one ulp out.
        for (int k = 0; k < 16; ++k)
            EXPECT_LE (worst[k], k >= 14 ? 0 : 1) << names[k];
    }
}

// The variants differ in the last bit here: the public exp tells which one the dispatcher chose.
TEST (MathsVariants, TheDispatcherChoosesTheVariantTheProcessorRuns)
{
    volatile double x = -0x1.3ef7121ab4b73p+2;
    // If both variants agreed here, the final check would pass whichever was chosen, so the test
    // stops.
    ASSERT_NE (ovm_base_exp (x), ovm_fma_exp (x));
    __builtin_cpu_init();
    // Both features are required; with only one, the base result is expected.
    const bool fma = __builtin_cpu_supports ("fma") && __builtin_cpu_supports ("avx2");
    EXPECT_EQ (std::exp (x), fma ? ovm_fma_exp (x) : ovm_base_exp (x)) << (fma ? "fma" : "base");
}
} // namespace

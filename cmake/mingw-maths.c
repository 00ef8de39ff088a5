/* exp, log, pow, sin, cos (and sincos) and their kin for the Windows build, ahead of MinGW-w64's
   libmingwex (x87 code, 4-20 times glibc's cost per call). scripts/windows-deps.sh compiles musl's
   versions (the table-driven ones glibc also uses) twice, for any x86-64 and for FMA with AVX2,
   with their names given the prefixes below; each function here calls the variant the processor can
   run, chosen once as the module loads, as glibc chooses on Linux. Until then the plain variant
   answers, so a call from an earlier constructor is still right. */

#define OV_MATHS_1(type, name)                                                                     \
    type ovm_base_##name (type);                                                                   \
    type ovm_fma_##name (type);                                                                    \
    static type (*name##_variant) (type) = ovm_base_##name;                                        \
    type name (type x)                                                                             \
    {                                                                                              \
        return name##_variant (x);                                                                 \
    }

#define OV_MATHS_2(type, name)                                                                     \
    type ovm_base_##name (type, type);                                                             \
    type ovm_fma_##name (type, type);                                                              \
    static type (*name##_variant) (type, type) = ovm_base_##name;                                  \
    type name (type x, type y)                                                                     \
    {                                                                                              \
        return name##_variant (x, y);                                                              \
    }

/* GCC turns a sine and a cosine of one argument into one sincos call. */
#define OV_MATHS_SINCOS(type, name)                                                                \
    void ovm_base_##name (type, type*, type*);                                                     \
    void ovm_fma_##name (type, type*, type*);                                                      \
    static void (*name##_variant) (type, type*, type*) = ovm_base_##name;                          \
    void name (type x, type* s, type* c)                                                           \
    {                                                                                              \
        name##_variant (x, s, c);                                                                  \
    }

#define OV_MATHS_FUNCTIONS(F1, F2, F3)                                                             \
    F1 (double, exp)                                                                               \
    F1 (double, exp2)                                                                              \
    F1 (double, log)                                                                               \
    F1 (double, log2)                                                                              \
    F2 (double, pow)                                                                               \
    F1 (double, sin)                                                                               \
    F1 (double, cos)                                                                               \
    F3 (double, sincos)                                                                            \
    F1 (float, expf)                                                                               \
    F1 (float, exp2f)                                                                              \
    F1 (float, logf)                                                                               \
    F1 (float, log2f)                                                                              \
    F2 (float, powf)                                                                               \
    F1 (float, sinf)                                                                               \
    F1 (float, cosf)                                                                               \
    F3 (float, sincosf)

OV_MATHS_FUNCTIONS (OV_MATHS_1, OV_MATHS_2, OV_MATHS_SINCOS)

/* MinGW keeps sincosl in one object with sincos and sincosf: a call of it would bring theirs in
   beside these. The long double one stays MinGW's x87 sine and cosine. */
long double sinl (long double);
long double cosl (long double);
void sincosl (long double x, long double* s, long double* c)
{
    *s = sinl (x);
    *c = cosl (x);
}

#define OV_MATHS_CHOOSE(type, name) name##_variant = ovm_fma_##name;

/* libgcc's check includes the operating system's saving of the AVX registers. */
__attribute__ ((constructor)) static void ovChooseMathsVariant (void)
{
    __builtin_cpu_init();
    if (__builtin_cpu_supports ("fma") && __builtin_cpu_supports ("avx2"))
    {
        OV_MATHS_FUNCTIONS (OV_MATHS_CHOOSE, OV_MATHS_CHOOSE, OV_MATHS_CHOOSE)
    }
}

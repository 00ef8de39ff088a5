#include "Fft.h"
#include "Stereo.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace oveq
{

void fft (std::vector<double>& re, std::vector<double>& im, bool inverse) noexcept
{
    fft (re.data(), im.data(), (int) re.size(), inverse);
}

void fft (double* re, double* im, int n, bool inverse) noexcept
{
    if (n < 2)
        return;

    // bit reversal with an incrementally advanced reversed counter
    for (int i = 1, j = 0; i < n; ++i)
    {
        int bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j |= bit;
        if (i < j)
        {
            std::swap (re[i], re[j]);
            std::swap (im[i], im[j]);
        }
    }

    constexpr double pi = 3.14159265358979323846;
    for (int m = 2; m <= n; m <<= 1)
    {
        const double theta = (inverse ? 2.0 : -2.0) * pi / m;
        const double stepR = std::cos (theta), stepI = std::sin (theta);
        const int half = m / 2;
        for (int group = 0; group < n; group += m)
        {
            double wr = 1.0, wi = 0.0;
            for (int k = group; k < group + half; ++k)
            {
                // the twiddle recurrence, re-seeded exactly every 64 steps so the rounding
                // error does not grow with the size
                if (((k - group) & 63) == 0 && k != group)
                {
                    wr = std::cos (theta * (k - group));
                    wi = std::sin (theta * (k - group));
                }
                const double tr = wr * re[k + half] - wi * im[k + half];
                const double ti = wr * im[k + half] + wi * re[k + half];
                re[k + half] = re[k] - tr;
                im[k + half] = im[k] - ti;
                re[k] += tr;
                im[k] += ti;
                const double nwr = wr * stepR - wi * stepI;
                wi = wr * stepI + wi * stepR;
                wr = nwr;
            }
        }
    }

    if (inverse)
    {
        const double scale = 1.0 / n;
        for (int i = 0; i < n; ++i)
        {
            re[i] *= scale;
            im[i] *= scale;
        }
    }
}

//==============================================================================
void FftPlan::prepare (int size)
{
    n = size;
    swaps.clear();
    for (int i = 1, j = 0; i < n; ++i)
    {
        int bit = n >> 1;
        for (; (j & bit) != 0; bit >>= 1)
            j ^= bit;
        j |= bit;
        if (i < j)
        {
            swaps.push_back ((std::uint32_t) i);
            swaps.push_back ((std::uint32_t) j);
        }
    }
    twRe.assign ((size_t) std::max (n - 1, 1), 0.0);
    twIm.assign ((size_t) std::max (n - 1, 1), 0.0);
    constexpr double pi = 3.14159265358979323846;
    for (int h = 1; h < n; h <<= 1)
        for (int k = 0; k < h; ++k)
        {
            twRe[(size_t) (h - 1 + k)] = std::cos (pi * k / h);
            twIm[(size_t) (h - 1 + k)] = -std::sin (pi * k / h);
        }
}

template <bool inverse>
void FftPlan::run (double* re, double* im) const noexcept
{
    for (size_t s = 0; s < swaps.size(); s += 2)
    {
        std::swap (re[swaps[s]], re[swaps[s + 1]]);
        std::swap (im[swaps[s]], im[swaps[s + 1]]);
    }

    // The first two stages at once: their twiddles are 1 and -j (+j for the inverse).
    for (int g = 0; g < n; g += 4)
    {
        const double s0r = re[g] + re[g + 1], s0i = im[g] + im[g + 1];
        const double s1r = re[g] - re[g + 1], s1i = im[g] - im[g + 1];
        const double s2r = re[g + 2] + re[g + 3], s2i = im[g + 2] + im[g + 3];
        const double s3r = re[g + 2] - re[g + 3], s3i = im[g + 2] - im[g + 3];
        const double tr = inverse ? -s3i : s3i, ti = inverse ? s3r : -s3r;
        re[g] = s0r + s2r;
        im[g] = s0i + s2i;
        re[g + 2] = s0r - s2r;
        im[g + 2] = s0i - s2i;
        re[g + 1] = s1r + tr;
        im[g + 1] = s1i + ti;
        re[g + 3] = s1r - tr;
        im[g + 3] = s1i - ti;
    }

    // The other stages two butterflies at a time.
    for (int h = 4; h < n; h <<= 1)
    {
        const double* wr = twRe.data() + (h - 1);
        const double* wi = twIm.data() + (h - 1);
        for (int g = 0; g < n; g += 2 * h)
        {
            double* ar = re + g;
            double* ai = im + g;
            double* br = re + g + h;
            double* bi = im + g + h;
            for (int k = 0; k < h; k += 2)
            {
                const Stereo c = load (wr + k);
                const Stereo s = inverse ? zeroStereo() - load (wi + k) : load (wi + k);
                const Stereo xr = load (br + k), xi = load (bi + k);
                const Stereo tr = c * xr - s * xi, ti = c * xi + s * xr;
                const Stereo yr = load (ar + k), yi = load (ai + k);
                store (br + k, yr - tr);
                store (bi + k, yi - ti);
                store (ar + k, yr + tr);
                store (ai + k, yi + ti);
            }
        }
    }
}

void FftPlan::forward (double* re, double* im) const noexcept
{
    run<false> (re, im);
}

void FftPlan::inverseUnscaled (double* re, double* im) const noexcept
{
    run<true> (re, im);
}

} // namespace oveq

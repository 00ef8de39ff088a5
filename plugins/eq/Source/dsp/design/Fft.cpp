#include "Fft.h"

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

} // namespace oveq

#include "sample/analysis/real_fft.h"

#include <cmath>
#include <complex>

namespace mirra
{

namespace
{
using Complex = std::complex<double>;

bool IsPowerOfTwo (int n)
{
    return n >= 4 && (n & (n - 1)) == 0;
}

void MakeTables (OouraWorkArea& area, int n)
{
    const int m = n / 2;
    area.w.assign ((size_t) n, 0.0);
    for (int k = 0; k < m; ++k)
    {
        const double angle = 2.0 * M_PI * k / n;
        area.w[(size_t) (2 * k)] = std::cos (angle);
        area.w[(size_t) (2 * k + 1)] = std::sin (angle);
    }
    area.ip.assign ((size_t) m, 0);
    int bits = 0;
    while ((1 << bits) < m)
        ++bits;
    for (int i = 0; i < m; ++i)
    {
        int r = 0;
        for (int b = 0; b < bits; ++b)
            if (i & (1 << b))
                r |= 1 << (bits - 1 - b);
        area.ip[(size_t) i] = r;
    }
    area.n = n;
}

// e^(sign 2 pi i k / n) from the area's table (k < n/2, n divides the area's length).
Complex Twiddle (const OouraWorkArea& area, int n, int k, double sign)
{
    const size_t at = (size_t) k * (size_t) (area.n / n);
    return { area.w[2 * at], sign * area.w[2 * at + 1] };
}

// In-place complex transform of length m (a power of two) with e^(sign 2 pi i jk / m).
void ComplexTransform (const OouraWorkArea& area, Complex* z, int m, double sign)
{
    if (m == area.n / 2)
    {
        for (int i = 0; i < m; ++i)
            if (area.ip[(size_t) i] > i)
                std::swap (z[i], z[area.ip[(size_t) i]]);
    }
    else
    {
        for (int i = 1, j = 0; i < m; ++i)
        {
            int bit = m >> 1;
            for (; j & bit; bit >>= 1)
                j ^= bit;
            j ^= bit;
            if (i < j)
                std::swap (z[i], z[j]);
        }
    }
    for (int len = 2; len <= m; len <<= 1)
    {
        const int half = len / 2;
        const int stride = m / len; // twiddle e^(2 pi i k / len) = table entry of 2 k stride over n = 2 m
        for (int start = 0; start < m; start += len)
            for (int k = 0; k < half; ++k)
            {
                const Complex t = Twiddle (area, 2 * m, 2 * k * stride, sign) * z[start + k + half];
                z[start + k + half] = z[start + k] - t;
                z[start + k] += t;
            }
    }
}

void Forward (const OouraWorkArea& area, int n, float* a)
{
    const int m = n / 2;
    std::vector<Complex> z ((size_t) m);
    for (int j = 0; j < m; ++j)
        z[(size_t) j] = { a[2 * j], a[2 * j + 1] };
    ComplexTransform (area, z.data(), m, -1.0);
    // X(k) = E(k) + e^(-2 pi i k / n) O(k), with E and O the transforms of the even and odd values.
    a[0] = (float) (z[0].real() + z[0].imag());
    a[1] = (float) (z[0].real() - z[0].imag());
    for (int k = 1; k < m; ++k)
    {
        const Complex zk = z[(size_t) k];
        const Complex zc = std::conj (z[(size_t) (m - k)]);
        const Complex even = 0.5 * (zk + zc);
        const Complex odd = Complex (0.0, -0.5) * (zk - zc);
        const Complex x = even + Twiddle (area, n, k, -1.0) * odd;
        a[2 * k] = (float) x.real();
        a[2 * k + 1] = (float) -x.imag();
    }
}

void Inverse (const OouraWorkArea& area, int n, float* a)
{
    const int m = n / 2;
    std::vector<Complex> z ((size_t) m);
    // The spectrum X(k) = a(2k) - i a(2k + 1); X(0) = a(0), X(n/2) = a(1).
    auto spectrum = [&] (int k) -> Complex
    {
        if (k == 0)
            return { a[0], 0.0 };
        if (k == m)
            return { a[1], 0.0 };
        return { a[2 * k], -a[2 * k + 1] };
    };
    for (int k = 0; k < m; ++k)
    {
        const Complex xk = spectrum (k);
        const Complex xc = std::conj (spectrum (m - k));
        const Complex even = 0.5 * (xk + xc);
        const Complex odd = 0.5 * (xk - xc) * Twiddle (area, n, k, 1.0);
        z[(size_t) k] = even + Complex (0.0, 1.0) * odd;
    }
    ComplexTransform (area, z.data(), m, 1.0);
    // z holds m times the even and odd values; the layout's inverse is n/2 times the values.
    for (int j = 0; j < m; ++j)
    {
        a[2 * j] = (float) z[(size_t) j].real();
        a[2 * j + 1] = (float) z[(size_t) j].imag();
    }
}
} // namespace

void rdft (int n, int isgn, float* a)
{
    if (a == nullptr || ! IsPowerOfTwo (n) || (isgn != 1 && isgn != -1))
        return;
    OouraWorkArea& area = GetOouraWorkArea();
    if (area.n < n)
        MakeTables (area, n);
    if (isgn == 1)
        Forward (area, n, a);
    else
        Inverse (area, n, a);
}

void COouraFFT::Init (int length)
{
    n = length;
    OouraWorkArea& area = GetOouraWorkArea();
    if (IsPowerOfTwo (length) && area.n < length)
        MakeTables (area, length);
}

void COouraFFT::Free()
{
    OouraWorkArea& area = GetOouraWorkArea();
    area.ip.clear();
    area.ip.shrink_to_fit();
    area.w.clear();
    area.w.shrink_to_fit();
    area.n = 0;
}

void COouraFFT::Forward (float* a) const
{
    rdft (n, 1, a);
}

void COouraFFT::Inverse (float* a) const
{
    rdft (n, -1, a);
}

void COouraFFT::InverseScaled (float* a) const
{
    rdft (n, -1, a);
    if (a == nullptr || ! IsPowerOfTwo (n))
        return;
    const float scale = 2.0f / (float) n;
    for (int i = 0; i < n; ++i)
        a[i] *= scale;
}

} // namespace mirra

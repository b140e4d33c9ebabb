/*
 * Checks the packed layout of the real FFT through known signals, forward/inverse round trips, the
 * work area shared by every `COouraFFT` instance and by bare `rdft` calls, the lengths it refuses,
 * and, when FFTW is built in, agreement with FFTW. The layout the tests rely on is: index 0 holds
 * the DC sum, index 1 the Nyquist term, and each pair 2k, 2k+1 holds the real part and the negated
 * imaginary part of bin k. The work area is state shared across tests, so the work-area test frees
 * it first.
 */
#include "sample/analysis/real_fft.h"

#include <gtest/gtest.h>

#if MIRRA_HAVE_FFTW
#include <fftw3.h>
#endif

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

using namespace mirra;

namespace
{
constexpr int kN = 512;

// The vector is taken by value, so the caller's signal is left intact. `Init` gets the vector's
// own length before the in-place forward transform.
std::vector<float> Forward (std::vector<float> a)
{
    COouraFFT fft;
    fft.Init ((int) a.size());
    fft.Forward (a.data());
    return a;
}

// Every value of a is want at the listed positions and 0 elsewhere, within tolerance.
void ExpectOnly (const std::vector<float>& a, std::vector<std::pair<int, float>> want)
{
    // Where `want` lists an index twice, the later entry wins. The tolerance is absolute, not
    // relative to the 512-sized peaks.
    for (int i = 0; i < (int) a.size(); ++i)
    {
        float expected = 0.0f;
        for (const auto& w : want)
            if (w.first == i)
                expected = w.second;
        EXPECT_NEAR (a[(size_t) i], expected, 2e-3f) << "index " << i;
    }
}

TEST (RealFft, LayoutAndSignsOfTheKnownSignals)
{
    // Five hundred twelve ones sum to 512 in the DC slot, and every other slot must be zero.
    ExpectOnly (Forward (std::vector<float> (kN, 1.0f)), { { 0, 512.0f } });

    std::vector<float> alternating (kN);
    for (int j = 0; j < kN; ++j)
        alternating[(size_t) j] = (j % 2) ? -1.0f : 1.0f;
    // Alternating ±1 is the Nyquist frequency, whose sum of 512 is packed into index 1, next to
    // DC.
    ExpectOnly (Forward (alternating), { { 1, 512.0f } });

    std::vector<float> cosine (kN), sine (kN);
    for (int j = 0; j < kN; ++j)
    {
        cosine[(size_t) j] = (float) std::cos (2.0 * M_PI * 8.0 * j / kN);
        sine[(size_t) j] = (float) std::sin (2.0 * M_PI * 8.0 * j / kN);
    }
    // Eight whole cycles give bin 8 a real part of n/2 = 256, stored at index 2·8 = 16.
    ExpectOnly (Forward (cosine), { { 16, 256.0f } });
    // A standard DFT gives bin 8 of this sine an imaginary part of −256, and the layout stores the
    // negation at 2·8 + 1 = 17.
    ExpectOnly (Forward (sine), { { 17, 256.0f } }); // the sine sum carries a plus sign
}

TEST (RealFft, ForwardThenInverseScaledIsTheIdentity)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<float> value (-1.0f, 1.0f);
    for (int n : { 8, 64, 512, 2048 })
    {
        std::vector<float> x ((size_t) n);
        for (float& v : x)
            v = value (random);
        COouraFFT fft;
        fft.Init (n);
        std::vector<float> a = x;
        fft.Forward (a.data());
        // The scaled inverse undoes the forward transform to within 1e-6 at every tested length.
        fft.InverseScaled (a.data());
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR (a[(size_t) i], x[(size_t) i], 1e-6f) << n << " " << i;
        // The unscaled inverse is n/2 times the input.
        a = x;
        fft.Forward (a.data());
        fft.Inverse (a.data());
        for (int i = 0; i < n; ++i)
            ASSERT_NEAR (a[(size_t) i], x[(size_t) i] * (float) n / 2.0f, 1e-6f * (float) n) << n << " " << i;
    }
}

TEST (RealFft, WorkAreaGrowsIsSharedAndIsReleasedForEveryone)
{
    // Releasing first makes the counts below independent of whatever earlier tests left in the
    // shared area.
    COouraFFT::Free();
    EXPECT_EQ (GetOouraWorkArea().n, 0);
    COouraFFT small, large;
    small.Init (256);
    EXPECT_EQ (GetOouraWorkArea().n, 256);
    large.Init (1024);
    EXPECT_EQ (GetOouraWorkArea().n, 1024);
    small.Init (256); // a smaller length keeps the larger area
    EXPECT_EQ (GetOouraWorkArea().n, 1024);

    // The smaller transform still works from the larger area's tables.
    std::vector<float> ones (256, 1.0f);
    // The DC sum of 256 ones is still 256 while the area is sized for 1024.
    small.Forward (ones.data());
    EXPECT_NEAR (ones[0], 256.0f, 1e-3f);

    COouraFFT::Free();
    EXPECT_EQ (GetOouraWorkArea().n, 0);
    EXPECT_TRUE (GetOouraWorkArea().w.empty());
    // A transform after Free makes the area again.
    std::vector<float> again (512, 1.0f);
    // A bare `rdft` call without `Init` rebuilds the area at the requested length.
    rdft (512, 1, again.data());
    EXPECT_EQ (GetOouraWorkArea().n, 512);
    EXPECT_NEAR (again[0], 512.0f, 1e-3f);
}

TEST (RealFft, LengthsThatAreNotPowersOfTwoDoNothing)
{
    std::vector<float> a (12, 1.0f);
    // Twelve is not a power of two. The calls that follow pass a zero length, null data and a
    // direction of 0, and the test expects every one of them to return leaving `a` untouched.
    rdft (12, 1, a.data());
    rdft (0, 1, a.data());
    rdft (512, 1, nullptr);
    rdft (8, 0, a.data());
    EXPECT_EQ (a, std::vector<float> (12, 1.0f));
}

#if MIRRA_HAVE_FFTW
// FFTW's real transform (r2c, double precision) is the reference: our layout is re, -im.
TEST (RealFft, AgreesWithFftwOnRandomInput)
{
    std::mt19937 random (11);
    std::uniform_real_distribution<double> value (-1.0, 1.0);
    for (int n : { 512, 1024, 2048 })
        for (int trial = 0; trial < 5; ++trial)
        {
            std::vector<double> in ((size_t) n);
            std::vector<float> ours ((size_t) n);
            for (int i = 0; i < n; ++i)
            {
                ours[(size_t) i] = (float) value (random);
                // FFTW gets the float value widened to double, so both transforms start from
                // identical numbers.
                in[(size_t) i] = ours[(size_t) i];
            }
            std::vector<fftw_complex> out ((size_t) (n / 2 + 1));
            fftw_plan plan = fftw_plan_dft_r2c_1d (n, in.data(), out.data(), FFTW_ESTIMATE);
            fftw_execute (plan);
            fftw_destroy_plan (plan);

            rdft (n, 1, ours.data());
            std::vector<double> ref ((size_t) n);
            // FFTW returns n/2 + 1 complex bins. DC and Nyquist are real, so only their real parts
            // go into slots 0 and 1.
            ref[0] = out[0][0];
            ref[1] = out[(size_t) (n / 2)][0];
            for (int k = 1; k < n / 2; ++k)
            {
                ref[(size_t) (2 * k)] = out[(size_t) k][0];
                // The imaginary part is negated to match the re, −im layout.
                ref[(size_t) (2 * k + 1)] = -out[(size_t) k][1];
            }
            // The error is measured against the largest reference magnitude, so the 1e-5 bound is
            // relative to the spectrum's scale.
            double scale = 0.0, error = 0.0;
            for (int i = 0; i < n; ++i)
            {
                scale = std::max (scale, std::fabs (ref[(size_t) i]));
                error = std::max (error, std::fabs (ref[(size_t) i] - ours[(size_t) i]));
            }
            EXPECT_LT (error / scale, 1e-5) << "n " << n;

            // The inverse against FFTW's c2r (which also leaves out the factor 1/n).
            std::vector<float> back = ours;
            rdft (n, -1, back.data());
            std::vector<double> restored ((size_t) n);
            fftw_plan inverse = fftw_plan_dft_c2r_1d (n, out.data(), restored.data(), FFTW_ESTIMATE);
            fftw_execute (inverse);
            fftw_destroy_plan (inverse);
            double iscale = 0.0, ierror = 0.0;
            for (int i = 0; i < n; ++i)
            {
                const double want = restored[(size_t) i] / 2.0; // layout inverse = n/2 x, c2r = n x
                iscale = std::max (iscale, std::fabs (want));
                ierror = std::max (ierror, std::fabs (want - back[(size_t) i]));
            }
            EXPECT_LT (ierror / iscale, 1e-5) << "inverse n " << n;
        }
}
#endif
} // namespace

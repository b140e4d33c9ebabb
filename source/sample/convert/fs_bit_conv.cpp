#include "sample/convert/fs_bit_conv.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define MIRRA_WIDE_KERNELS 1
#endif

namespace mirra
{

namespace
{
// One low-pass design: a symmetric FIR of 2N + 1 taps with gain L, stored as h(0)..h(N):
// h(n) = h0 * sinc(h0 * n / L) * I0(beta * sqrt(1 - (n/N)^2)) / I0(beta), rounded to 8 decimals.
struct FilterDesign
{
    int L;
    int N;
    double h0;
    double beta;
};

constexpr double kH0Family8k = 3.76003221;
constexpr double kH0Family16k = 1.01952037;
constexpr double kH0Family44k = 0.9295969;
constexpr double kH0Other = 0.42619472;

double BesselI0 (double x)
{
    // Power series sum ((x/2)^k / k!)^2; for the window arguments used here (x < 7) it has
    // converged to double precision well before 60 terms.
    const double q = x * x / 4.0;
    double term = 1.0, sum = 1.0;
    for (int k = 1; k < 60; ++k)
    {
        term *= q / ((double) k * (double) k);
        sum += term;
        if (term < sum * 1e-18)
            break;
    }
    return sum;
}

void MakeTable (const FilterDesign& d, double* out)
{
    const double pi = 3.14159265358979323846;
    const double i0Beta = BesselI0 (d.beta);
    for (int n = 0; n <= d.N; ++n)
    {
        const double x = d.h0 * n / d.L;
        const double sinc = n == 0 ? 1.0 : std::sin (pi * x) / (pi * x);
        const double r = (double) n / d.N;
        const double window = BesselI0 (d.beta * std::sqrt (std::max (0.0, 1.0 - r * r))) / i0Beta;
        out[n] = std::nearbyint (d.h0 * sinc * window * 1e8) / 1e8;
    }
}

// Picks the design and the step for an input rate. False for rates below 48000 without a
// table of their own (the step would be 0 and nothing could come out) and for 0.
bool DesignFor (uint32_t rate, FilterDesign& d, int& step)
{
    switch (rate)
    {
        case 8000: d = { 6, 96, kH0Family8k, 6.75526 }; break;
        case 16000:
        case 32000: d = { 3, 48, kH0Family16k, 5.65326 }; break;
        case 22050:
            // Twice the phases of the 44.1 kHz family design (same cut-off relative to the input
            // rate, same window), so 320 / 147 is exactly 48000 / 22050 and the step is whole.
            d = { 320, 5120, kH0Family44k, 5.65326 };
            break;
        case 11025:
        case 44100:
        case 88200:
        case 176400: d = { 160, 2560, kH0Family44k, 5.65326 }; break;
        default:
            if (rate < (uint32_t) CFsBitConv::kOutputRate)
                return false;
            d = { 1, 32, kH0Other, 5.10226 };
            break;
    }

    step = (int) ((uint64_t) rate * (uint64_t) d.L / (uint64_t) CFsBitConv::kOutputRate);

    // When reducing the rate, the table must cut below 24 kHz of the output, not at the input's
    // own band edge, or ultrasonic content folds into the audible band. The 44.1 kHz family is
    // designed for a step of about L, the L = 1 table for a step of 2 (96 kHz). Narrow the
    // cut-off by the extra reduction and stretch the window by the same factor (same shape and
    // beta), so the transition band narrows with the cut-off instead of spreading over it.
    double designStep = 0.0;
    int branch = 0;
    if (d.L == 160 && step > d.L)
    {
        designStep = d.L;
        branch = 16;
    }
    else if (d.L == 1 && step > 2)
    {
        designStep = 2.0;
        branch = 32;
    }
    if (designStep > 0.0)
    {
        const double factor = step / designStep;
        const int K = std::min ((int) std::ceil (branch * factor), CFsBitConv::kHistorySlots / 2);
        d.h0 = d.h0 / factor;
        d.N = K * d.L;
    }

    return step > 0;
}

//==============================================================================
// Input samples: the top 16 bits of each, as the filter's type. The 16-bit value times 2^-15 is
// exact in single precision and widened to double without change, so the product is taken in
// double directly.

constexpr double kSampleScale = 1.0 / 32768.0;

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
constexpr bool kHostLittleEndian = false;
#else
constexpr bool kHostLittleEndian = true;
#endif

template <int Bytes, bool LittleEndian>
inline int SampleAt (const uint8_t* s)
{
    if constexpr (Bytes == 1)
        return ((int) s[0] - 128) * 256;
    else
    {
        // The top two bytes as one 16-bit load: the last two of a little-endian sample, the
        // first two (swapped) of a big-endian one.
        uint16_t v;
        std::memcpy (&v, s + (LittleEndian ? Bytes - 2 : 0), 2);
        if constexpr (LittleEndian != kHostLittleEndian)
            v = (uint16_t) ((v << 8) | (v >> 8));
        return (int16_t) v;
    }
}

CFsBitConv::VectorLevel& LevelInUse();

#if defined(MIRRA_WIDE_KERNELS)
// Four samples of 2, 3 or 4 bytes at a time: one byte shuffle puts each sample's top two bytes in
// the top half of a 32-bit lane, an arithmetic shift brings them down with their sign. Returns the
// frames done; the caller does the rest (and every 16-byte load stays inside the input).
__attribute__ ((target ("avx2"))) inline __m128i FourSamplesAvx2 (const uint8_t* p, __m128i pick)
{
    const __m128i v = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (p));
    return _mm_srai_epi32 (_mm_shuffle_epi8 (v, pick), 16);
}

template <int Channels, int Bytes, bool LittleEndian>
__attribute__ ((target ("avx2"))) uint32_t LoadSamplesAvx2 (const uint8_t* in, uint32_t frames, double* left,
                                                            double* right)
{
    constexpr int hi = LittleEndian ? Bytes - 1 : 0;
    constexpr int lo = LittleEndian ? Bytes - 2 : 1;
    const __m128i pick = _mm_setr_epi8 (-1, -1, lo, hi, -1, -1, Bytes + lo, Bytes + hi, -1, -1, 2 * Bytes + lo,
                                        2 * Bytes + hi, -1, -1, 3 * Bytes + lo, 3 * Bytes + hi);
    const __m256d scale = _mm256_set1_pd (kSampleScale);
    constexpr uint32_t step = 4 / Channels; // frames per four samples
    const uint64_t bytes = (uint64_t) frames * Channels * Bytes;
    uint32_t f = 0;
    if constexpr (Channels == 1)
    {
        for (; (uint64_t) f * Bytes + 16 <= bytes; f += step)
            _mm256_storeu_pd (
                left + f, _mm256_mul_pd (_mm256_cvtepi32_pd (FourSamplesAvx2 (in + (size_t) f * Bytes, pick)), scale));
    }
    else
    {
        // Eight samples (four frames): L0 R0 L1 R1 and L2 R2 L3 R3, sorted into L0-L3 and R0-R3.
        for (; (uint64_t) (f + 2) * 2 * Bytes + 16 <= bytes; f += 4)
        {
            const __m128i a = _mm_shuffle_epi32 (FourSamplesAvx2 (in + (size_t) f * 2 * Bytes, pick), 0xD8);
            const __m128i b = _mm_shuffle_epi32 (FourSamplesAvx2 (in + (size_t) (f + 2) * 2 * Bytes, pick), 0xD8);
            _mm256_storeu_pd (left + f, _mm256_mul_pd (_mm256_cvtepi32_pd (_mm_unpacklo_epi64 (a, b)), scale));
            _mm256_storeu_pd (right + f, _mm256_mul_pd (_mm256_cvtepi32_pd (_mm_unpackhi_epi64 (a, b)), scale));
        }
    }
    return f;
}
#endif

template <int Channels, int Bytes, bool LittleEndian>
void LoadSamples (const uint8_t* in, uint32_t frames, double* left, double* right)
{
    uint32_t f = 0;
#if defined(MIRRA_WIDE_KERNELS)
    if constexpr (Bytes > 1)
        if (LevelInUse() == CFsBitConv::VectorLevel::avx2)
            f = LoadSamplesAvx2<Channels, Bytes, LittleEndian> (in, frames, left, right);
#endif
    in += (size_t) f * Channels * Bytes;
    for (; f < frames; ++f, in += Channels * Bytes)
    {
        left[f] = (double) SampleAt<Bytes, LittleEndian> (in) * kSampleScale;
        if constexpr (Channels == 2)
            right[f] = (double) SampleAt<Bytes, LittleEndian> (in + Bytes) * kSampleScale;
    }
}

template <int Channels, bool LittleEndian>
void LoadSamplesOfWidth (int bits, const uint8_t* in, uint32_t frames, double* left, double* right)
{
    switch (bits)
    {
        case 8: LoadSamples<Channels, 1, LittleEndian> (in, frames, left, right); break;
        case 16: LoadSamples<Channels, 2, LittleEndian> (in, frames, left, right); break;
        case 24: LoadSamples<Channels, 3, LittleEndian> (in, frames, left, right); break;
        default: LoadSamples<Channels, 4, LittleEndian> (in, frames, left, right); break;
    }
}

//==============================================================================
// Output samples: clip to [-1, 1], scale by 32767, truncate, store big-endian.

inline double Clip (double v)
{
    if (v > 1.0)
        return 1.0;
    if (v < -1.0)
        return -1.0;
    return v;
}

void PackSamples (const double* in, int count, uint8_t* out)
{
    int i = 0;
#if defined(__SSE2__)
    const __m128d lo = _mm_set1_pd (-1.0), hi = _mm_set1_pd (1.0), scale = _mm_set1_pd (32767.0);
    auto convert = [&] (const double* p)
    { return _mm_cvttpd_epi32 (_mm_mul_pd (_mm_min_pd (_mm_max_pd (_mm_loadu_pd (p), lo), hi), scale)); };
    for (; i + 8 <= count; i += 8)
    {
        const __m128i a = _mm_unpacklo_epi64 (convert (in + i), convert (in + i + 2));
        const __m128i b = _mm_unpacklo_epi64 (convert (in + i + 4), convert (in + i + 6));
        __m128i w = _mm_packs_epi32 (a, b); // the values lie within 16 bits: no saturation
        w = _mm_or_si128 (_mm_slli_epi16 (w, 8), _mm_srli_epi16 (w, 8));
        _mm_storeu_si128 (reinterpret_cast<__m128i*> (out + 2 * i), w);
    }
#endif
    for (; i < count; ++i)
    {
        const auto v = (uint16_t) (int16_t) (Clip (in[i]) * 32767.0);
        out[2 * i] = (uint8_t) (v >> 8);
        out[2 * i + 1] = (uint8_t) v;
    }
}

//==============================================================================
// Group kernels: `width` outputs summed side by side, row by row of the group table. x points at
// the newest frame of the group's last output (one row per channel); row r meets x[-r]. The
// results go to y[n * Channels + c]. Every level does the same multiplications and additions in
// the same order per output, so they agree bit for bit.

constexpr int kMonoWidth = 16;
constexpr int kStereoWidth = 8;

template <int Channels>
void GroupPlain (const double* t, int rows, const double* x0, const double* x1, double* y)
{
    constexpr int width = Channels == 1 ? kMonoWidth : kStereoWidth;
    double acc[Channels][width] = {};
    for (int r = 0; r < rows; ++r, t += width)
    {
        const double a = x0[-r];
        for (int n = 0; n < width; ++n)
            acc[0][n] += t[n] * a;
        if constexpr (Channels == 2)
        {
            const double b = x1[-r];
            for (int n = 0; n < width; ++n)
                acc[1][n] += t[n] * b;
        }
    }
    for (int n = 0; n < width; ++n)
        for (int c = 0; c < Channels; ++c)
            y[n * Channels + c] = acc[c][n];
}

#if defined(__SSE2__)
void GroupSse2Mono (const double* t, int rows, const double* x, double* y)
{
    __m128d a0 = _mm_setzero_pd(), a1 = a0, a2 = a0, a3 = a0, a4 = a0, a5 = a0, a6 = a0, a7 = a0;
    for (int r = 0; r < rows; ++r, t += kMonoWidth)
    {
        const __m128d v = _mm_set1_pd (x[-r]);
        a0 = _mm_add_pd (a0, _mm_mul_pd (_mm_loadu_pd (t), v));
        a1 = _mm_add_pd (a1, _mm_mul_pd (_mm_loadu_pd (t + 2), v));
        a2 = _mm_add_pd (a2, _mm_mul_pd (_mm_loadu_pd (t + 4), v));
        a3 = _mm_add_pd (a3, _mm_mul_pd (_mm_loadu_pd (t + 6), v));
        a4 = _mm_add_pd (a4, _mm_mul_pd (_mm_loadu_pd (t + 8), v));
        a5 = _mm_add_pd (a5, _mm_mul_pd (_mm_loadu_pd (t + 10), v));
        a6 = _mm_add_pd (a6, _mm_mul_pd (_mm_loadu_pd (t + 12), v));
        a7 = _mm_add_pd (a7, _mm_mul_pd (_mm_loadu_pd (t + 14), v));
    }
    _mm_storeu_pd (y, a0);
    _mm_storeu_pd (y + 2, a1);
    _mm_storeu_pd (y + 4, a2);
    _mm_storeu_pd (y + 6, a3);
    _mm_storeu_pd (y + 8, a4);
    _mm_storeu_pd (y + 10, a5);
    _mm_storeu_pd (y + 12, a6);
    _mm_storeu_pd (y + 14, a7);
}

void GroupSse2Stereo (const double* t, int rows, const double* xl, const double* xr, double* y)
{
    __m128d l0 = _mm_setzero_pd(), l1 = l0, l2 = l0, l3 = l0, r0 = l0, r1 = l0, r2 = l0, r3 = l0;
    for (int r = 0; r < rows; ++r, t += kStereoWidth)
    {
        const __m128d a = _mm_set1_pd (xl[-r]), b = _mm_set1_pd (xr[-r]);
        const __m128d c0 = _mm_loadu_pd (t), c1 = _mm_loadu_pd (t + 2), c2 = _mm_loadu_pd (t + 4),
                      c3 = _mm_loadu_pd (t + 6);
        l0 = _mm_add_pd (l0, _mm_mul_pd (c0, a));
        l1 = _mm_add_pd (l1, _mm_mul_pd (c1, a));
        l2 = _mm_add_pd (l2, _mm_mul_pd (c2, a));
        l3 = _mm_add_pd (l3, _mm_mul_pd (c3, a));
        r0 = _mm_add_pd (r0, _mm_mul_pd (c0, b));
        r1 = _mm_add_pd (r1, _mm_mul_pd (c1, b));
        r2 = _mm_add_pd (r2, _mm_mul_pd (c2, b));
        r3 = _mm_add_pd (r3, _mm_mul_pd (c3, b));
    }
    // Interleave: (l[n], r[n]) per output.
    _mm_storeu_pd (y, _mm_unpacklo_pd (l0, r0));
    _mm_storeu_pd (y + 2, _mm_unpackhi_pd (l0, r0));
    _mm_storeu_pd (y + 4, _mm_unpacklo_pd (l1, r1));
    _mm_storeu_pd (y + 6, _mm_unpackhi_pd (l1, r1));
    _mm_storeu_pd (y + 8, _mm_unpacklo_pd (l2, r2));
    _mm_storeu_pd (y + 10, _mm_unpackhi_pd (l2, r2));
    _mm_storeu_pd (y + 12, _mm_unpacklo_pd (l3, r3));
    _mm_storeu_pd (y + 14, _mm_unpackhi_pd (l3, r3));
}
#endif

#if defined(MIRRA_WIDE_KERNELS)
// Compiled for AVX2 only (no FMA: a fused multiply-add would round differently) and called only
// when the processor has it.
__attribute__ ((target ("avx2"))) void GroupAvx2Mono (const double* t, int rows, const double* x, double* y)
{
    __m256d a0 = _mm256_setzero_pd(), a1 = a0, a2 = a0, a3 = a0;
    for (int r = 0; r < rows; ++r, t += kMonoWidth)
    {
        const __m256d v = _mm256_broadcast_sd (x - r);
        a0 = _mm256_add_pd (a0, _mm256_mul_pd (_mm256_loadu_pd (t), v));
        a1 = _mm256_add_pd (a1, _mm256_mul_pd (_mm256_loadu_pd (t + 4), v));
        a2 = _mm256_add_pd (a2, _mm256_mul_pd (_mm256_loadu_pd (t + 8), v));
        a3 = _mm256_add_pd (a3, _mm256_mul_pd (_mm256_loadu_pd (t + 12), v));
    }
    _mm256_storeu_pd (y, a0);
    _mm256_storeu_pd (y + 4, a1);
    _mm256_storeu_pd (y + 8, a2);
    _mm256_storeu_pd (y + 12, a3);
}

// Rows [from, to) into one half of a stereo group (half 0: outputs 0-3, half 1: outputs 4-7).
__attribute__ ((target ("avx2"))) inline void StereoHalfRowsAvx2 (const double* t, const double* xl, const double* xr,
                                                                  int from, int to, int half, __m256d& l, __m256d& r)
{
    t += from * kStereoWidth + half * 4;
    for (int q = from; q < to; ++q, t += kStereoWidth)
    {
        const __m256d c = _mm256_loadu_pd (t);
        l = _mm256_add_pd (l, _mm256_mul_pd (c, _mm256_broadcast_sd (xl - q)));
        r = _mm256_add_pd (r, _mm256_mul_pd (c, _mm256_broadcast_sd (xr - q)));
    }
}

// Rows [from, to) into both halves.
__attribute__ ((target ("avx2"))) inline void StereoRowsAvx2 (const double* t, const double* xl, const double* xr,
                                                              int from, int to, __m256d& l0, __m256d& l1, __m256d& r0,
                                                              __m256d& r1)
{
    t += from * kStereoWidth;
    for (int q = from; q < to; ++q, t += kStereoWidth)
    {
        const __m256d c0 = _mm256_loadu_pd (t), c1 = _mm256_loadu_pd (t + 4);
        const __m256d a = _mm256_broadcast_sd (xl - q), b = _mm256_broadcast_sd (xr - q);
        l0 = _mm256_add_pd (l0, _mm256_mul_pd (c0, a));
        l1 = _mm256_add_pd (l1, _mm256_mul_pd (c1, a));
        r0 = _mm256_add_pd (r0, _mm256_mul_pd (c0, b));
        r1 = _mm256_add_pd (r1, _mm256_mul_pd (c1, b));
    }
}

__attribute__ ((target ("avx2"))) inline void StoreStereoAvx2 (__m256d l0, __m256d l1, __m256d r0, __m256d r1,
                                                               double* y)
{
    // unpacklo/hi give (l0 r0 l2 r2) and (l1 r1 l3 r3); the lane permutes put them in order.
    const __m256d lo0 = _mm256_unpacklo_pd (l0, r0), hi0 = _mm256_unpackhi_pd (l0, r0);
    const __m256d lo1 = _mm256_unpacklo_pd (l1, r1), hi1 = _mm256_unpackhi_pd (l1, r1);
    _mm256_storeu_pd (y, _mm256_permute2f128_pd (lo0, hi0, 0x20));
    _mm256_storeu_pd (y + 4, _mm256_permute2f128_pd (lo0, hi0, 0x31));
    _mm256_storeu_pd (y + 8, _mm256_permute2f128_pd (lo1, hi1, 0x20));
    _mm256_storeu_pd (y + 12, _mm256_permute2f128_pd (lo1, hi1, 0x31));
}

// The stereo kernels skip the zero terms at the ends of each half (head and tail of the group):
// an output's sum starts at +0 and never is -0, so adding a zero product leaves it unchanged.
__attribute__ ((target ("avx2"))) void GroupAvx2Stereo (const double* t, int rows, int head, int tail, const double* xl,
                                                        const double* xr, double* y)
{
    __m256d l0 = _mm256_setzero_pd(), l1 = l0, r0 = l0, r1 = l0;
    StereoHalfRowsAvx2 (t, xl, xr, 0, head, 1, l1, r1);
    StereoRowsAvx2 (t, xl, xr, head, tail, l0, l1, r0, r1);
    StereoHalfRowsAvx2 (t, xl, xr, tail, rows, 0, l0, r0);
    StoreStereoAvx2 (l0, l1, r0, r1, y);
}

// Two groups side by side (the second starts where the first ends): twice the sums in flight, so
// the additions no longer wait on each other. Rows both groups have are summed together, the rest
// of the longer group after them; each output's terms keep their order.
__attribute__ ((target ("avx2"))) void GroupAvx2MonoPair (const double* ta, int rowsA, const double* xa,
                                                          const double* tb, int rowsB, const double* xb, double* ya,
                                                          double* yb)
{
    __m256d a0 = _mm256_setzero_pd(), a1 = a0, a2 = a0, a3 = a0, b0 = a0, b1 = a0, b2 = a0, b3 = a0;
    const int common = std::min (rowsA, rowsB);
    int r = 0;
    for (; r < common; ++r, ta += kMonoWidth, tb += kMonoWidth)
    {
        const __m256d u = _mm256_broadcast_sd (xa - r), v = _mm256_broadcast_sd (xb - r);
        a0 = _mm256_add_pd (a0, _mm256_mul_pd (_mm256_loadu_pd (ta), u));
        b0 = _mm256_add_pd (b0, _mm256_mul_pd (_mm256_loadu_pd (tb), v));
        a1 = _mm256_add_pd (a1, _mm256_mul_pd (_mm256_loadu_pd (ta + 4), u));
        b1 = _mm256_add_pd (b1, _mm256_mul_pd (_mm256_loadu_pd (tb + 4), v));
        a2 = _mm256_add_pd (a2, _mm256_mul_pd (_mm256_loadu_pd (ta + 8), u));
        b2 = _mm256_add_pd (b2, _mm256_mul_pd (_mm256_loadu_pd (tb + 8), v));
        a3 = _mm256_add_pd (a3, _mm256_mul_pd (_mm256_loadu_pd (ta + 12), u));
        b3 = _mm256_add_pd (b3, _mm256_mul_pd (_mm256_loadu_pd (tb + 12), v));
    }
    for (int q = r; q < rowsA; ++q, ta += kMonoWidth)
    {
        const __m256d u = _mm256_broadcast_sd (xa - q);
        a0 = _mm256_add_pd (a0, _mm256_mul_pd (_mm256_loadu_pd (ta), u));
        a1 = _mm256_add_pd (a1, _mm256_mul_pd (_mm256_loadu_pd (ta + 4), u));
        a2 = _mm256_add_pd (a2, _mm256_mul_pd (_mm256_loadu_pd (ta + 8), u));
        a3 = _mm256_add_pd (a3, _mm256_mul_pd (_mm256_loadu_pd (ta + 12), u));
    }
    for (int q = r; q < rowsB; ++q, tb += kMonoWidth)
    {
        const __m256d v = _mm256_broadcast_sd (xb - q);
        b0 = _mm256_add_pd (b0, _mm256_mul_pd (_mm256_loadu_pd (tb), v));
        b1 = _mm256_add_pd (b1, _mm256_mul_pd (_mm256_loadu_pd (tb + 4), v));
        b2 = _mm256_add_pd (b2, _mm256_mul_pd (_mm256_loadu_pd (tb + 8), v));
        b3 = _mm256_add_pd (b3, _mm256_mul_pd (_mm256_loadu_pd (tb + 12), v));
    }
    _mm256_storeu_pd (ya, a0);
    _mm256_storeu_pd (ya + 4, a1);
    _mm256_storeu_pd (ya + 8, a2);
    _mm256_storeu_pd (ya + 12, a3);
    _mm256_storeu_pd (yb, b0);
    _mm256_storeu_pd (yb + 4, b1);
    _mm256_storeu_pd (yb + 8, b2);
    _mm256_storeu_pd (yb + 12, b3);
}

__attribute__ ((target ("avx2"))) void GroupAvx2StereoPair (const double* ta, int rowsA, int headA, int tailA,
                                                            const double* xal, const double* xar, const double* tb,
                                                            int rowsB, int headB, int tailB, const double* xbl,
                                                            const double* xbr, double* ya, double* yb)
{
    __m256d al0 = _mm256_setzero_pd(), al1 = al0, ar0 = al0, ar1 = al0;
    __m256d bl0 = al0, bl1 = al0, br0 = al0, br1 = al0;
    StereoHalfRowsAvx2 (ta, xal, xar, 0, headA, 1, al1, ar1);
    StereoHalfRowsAvx2 (tb, xbl, xbr, 0, headB, 1, bl1, br1);

    // The rows both halves need, of both groups in step.
    const int common = std::min (tailA - headA, tailB - headB);
    const double* pa = ta + headA * kStereoWidth;
    const double* pb = tb + headB * kStereoWidth;
    const double* ual = xal - headA;
    const double* uar = xar - headA;
    const double* ubl = xbl - headB;
    const double* ubr = xbr - headB;
    for (int k = 0; k < common; ++k, pa += kStereoWidth, pb += kStereoWidth)
    {
        const __m256d ca0 = _mm256_loadu_pd (pa), ca1 = _mm256_loadu_pd (pa + 4);
        const __m256d cb0 = _mm256_loadu_pd (pb), cb1 = _mm256_loadu_pd (pb + 4);
        const __m256d ul = _mm256_broadcast_sd (ual - k), vl = _mm256_broadcast_sd (ubl - k);
        al0 = _mm256_add_pd (al0, _mm256_mul_pd (ca0, ul));
        bl0 = _mm256_add_pd (bl0, _mm256_mul_pd (cb0, vl));
        al1 = _mm256_add_pd (al1, _mm256_mul_pd (ca1, ul));
        bl1 = _mm256_add_pd (bl1, _mm256_mul_pd (cb1, vl));
        const __m256d ur = _mm256_broadcast_sd (uar - k), vr = _mm256_broadcast_sd (ubr - k);
        ar0 = _mm256_add_pd (ar0, _mm256_mul_pd (ca0, ur));
        br0 = _mm256_add_pd (br0, _mm256_mul_pd (cb0, vr));
        ar1 = _mm256_add_pd (ar1, _mm256_mul_pd (ca1, ur));
        br1 = _mm256_add_pd (br1, _mm256_mul_pd (cb1, vr));
    }
    StereoRowsAvx2 (ta, xal, xar, headA + common, tailA, al0, al1, ar0, ar1);
    StereoRowsAvx2 (tb, xbl, xbr, headB + common, tailB, bl0, bl1, br0, br1);

    StereoHalfRowsAvx2 (ta, xal, xar, tailA, rowsA, 0, al0, ar0);
    StereoHalfRowsAvx2 (tb, xbl, xbr, tailB, rowsB, 0, bl0, br0);
    StoreStereoAvx2 (al0, al1, ar0, ar1, ya);
    StoreStereoAvx2 (bl0, bl1, br0, br1, yb);
}
#endif

CFsBitConv::VectorLevel& LevelInUse()
{
    static CFsBitConv::VectorLevel level = CFsBitConv::BestVectorLevel();
    return level;
}

// The kernels see a group as its table rows and, for stereo, the rows where its halves start and end.
struct GroupRows
{
    const double* table;
    int rows;
    int head;
    int tail;
};

template <int Channels>
inline void RunGroup (const GroupRows& g, const double* x0, const double* x1, double* y)
{
    const double* t = g.table;
    const int rows = g.rows;
    switch (LevelInUse())
    {
#if defined(MIRRA_WIDE_KERNELS)
        case CFsBitConv::VectorLevel::avx2:
            if constexpr (Channels == 1)
                GroupAvx2Mono (t, rows, x0, y);
            else
                GroupAvx2Stereo (t, rows, g.head, g.tail, x0, x1, y);
            return;
#endif
#if defined(__SSE2__)
        case CFsBitConv::VectorLevel::sse2:
            if constexpr (Channels == 1)
                GroupSse2Mono (t, rows, x0, y);
            else
                GroupSse2Stereo (t, rows, x0, x1, y);
            return;
#endif
        default: GroupPlain<Channels> (t, rows, x0, x1, y); return;
    }
}

// Two consecutive groups: a and b as for RunGroup.
template <int Channels>
inline void RunGroupPair (const GroupRows& a, const double* xa0, const double* xa1, const GroupRows& b,
                          const double* xb0, const double* xb1, double* ya, double* yb)
{
#if defined(MIRRA_WIDE_KERNELS)
    if (LevelInUse() == CFsBitConv::VectorLevel::avx2)
    {
        if constexpr (Channels == 1)
            GroupAvx2MonoPair (a.table, a.rows, xa0, b.table, b.rows, xb0, ya, yb);
        else
            GroupAvx2StereoPair (a.table, a.rows, a.head, a.tail, xa0, xa1, b.table, b.rows, b.head, b.tail, xb0, xb1,
                                 ya, yb);
        return;
    }
#endif
    RunGroup<Channels> (a, xa0, xa1, ya);
    RunGroup<Channels> (b, xb0, xb1, yb);
}
} // namespace

CFsBitConv::VectorLevel CFsBitConv::BestVectorLevel()
{
#if defined(MIRRA_WIDE_KERNELS)
    __builtin_cpu_init();
    if (__builtin_cpu_supports ("avx2"))
        return VectorLevel::avx2;
#endif
#if defined(__SSE2__)
    return VectorLevel::sse2;
#else
    return VectorLevel::plain;
#endif
}

bool CFsBitConv::SetVectorLevel (VectorLevel level)
{
    if ((int) level > (int) BestVectorLevel())
        return false;
    LevelInUse() = level;
    return true;
}

CFsBitConv::VectorLevel CFsBitConv::CurrentVectorLevel()
{
    return LevelInUse();
}

CFsBitConv::CFsBitConv()
{
    std::memset (mStaging, 0, sizeof (mStaging));
    std::memset (mCoef, 0, sizeof (mCoef));
    std::memset (mGroupTable, 0, sizeof (mGroupTable));
    std::memset (mWork, 0, sizeof (mWork));
    std::fill (std::begin (mGroupOfPhase), std::end (mGroupOfPhase), (int16_t) -1);
}

CFsBitConv::~CFsBitConv() = default;

bool CFsBitConv::WriteBlock (const uint8_t* frames, uint32_t frameCount, uint8_t channels)
{
    for (uint32_t f = 0; f < frameCount; ++f)
        if (! Write (frames + (size_t) f * channels * 2, channels))
            return false;
    return true;
}

bool CFsBitConv::Init (int channels, int bits, uint32_t rate)
{
    mChannels = (uint8_t) channels;
    mBits = (uint8_t) bits;
    mRate = rate;
    mContinue = true;
    mConfigured = false;
    mLittleEndian = false;
    if (channels < 1 || channels > 2)
        return false;
    mConfigured = SetupFilter (rate);
    return mConfigured;
}

bool CFsBitConv::SetupFilter (uint32_t rate)
{
    FilterDesign d {};
    int step = 0;

    mWrite = 0;
    mPhase = 0;
    mOut[0] = mOut[1] = 0.0;
    mDiscarded = 0;
    mReady = false;
    std::memset (mWork, 0, sizeof (mWork));
    mFilled = kHistorySlots;
    mNewest = kHistorySlots - 1; // no frame taken yet: the newest is the zero before the first
    mOutputFrames = 0;
    mGroupWidth = 0;

    if (! DesignFor (rate, d, step))
    {
        mL = 1;
        mTaps = 0;
        mStep = 0;
        mK = 0;
        mCoefCount = 0;
        return false;
    }

    mL = d.L;
    mTaps = 2 * d.N + 1;
    mStep = step;
    mCoefCount = std::min (d.N + 1, kMaxCoefficients);
    mK = std::min (d.N, kMaxCoefficients - 1) / d.L;

    MakeTable (d, mStaging);
    std::memcpy (mCoef, mStaging, sizeof (double) * (size_t) mCoefCount);

    // Per-phase layout in the staging area (the half table is no longer needed there).
    const int K = mK;
    for (int p = 0; p < mL; ++p)
    {
        double* row = mStaging + (size_t) p * 2 * K;
        for (int i = 0; i < K; ++i)
        {
            row[i] = mCoef[K * mL - p - i * mL];
            row[K + i] = mCoef[p + i * mL];
        }
    }
    BuildGroups();
    return true;
}

void CFsBitConv::BuildGroups()
{
    // Outputs follow a fixed cycle of phases. A group starts at the phase of every width-th output
    // from the first (the cycle closes once a start phase comes round again); other outputs, and
    // the outputs before the first usable one, are evaluated on their own.
    std::fill (std::begin (mGroupOfPhase), std::end (mGroupOfPhase), (int16_t) -1);
    mGroupWidth = 0;
    if (mL > kMaxGroupPhases || mK <= 0 || 2 * mK > kHistorySlots)
        return;

    const int width = mChannels == 1 ? kMonoWidth : kStereoWidth;
    const int twoK = 2 * mK;
    int used = 0, count = 0, start = 0;
    while (mGroupOfPhase[start] < 0)
    {
        int phase[kMonoWidth], newest[kMonoWidth];
        int q = start, taken = 0;
        for (int n = 0; n < width; ++n)
        {
            phase[n] = q;
            newest[n] = taken;
            q += mStep;
            taken += q / mL;
            q %= mL;
        }
        const int span = newest[width - 1];
        const int rows = twoK + span;
        if (span >= kWorkFrames / 2 || used + rows * width > kGroupTableSize)
        {
            std::fill (std::begin (mGroupOfPhase), std::end (mGroupOfPhase), (int16_t) -1);
            return;
        }

        double* t = mGroupTable + used;
        for (int r = 0; r < rows; ++r)
            for (int n = 0; n < width; ++n)
            {
                // Row r meets the frame r behind the last output's newest: tap i of output n.
                const int i = r - (span - newest[n]);
                t[r * width + n] = i >= 0 && i < twoK ? mStaging[(size_t) phase[n] * twoK + (size_t) i] : 0.0;
            }
        // Stereo halves: outputs 0-3 meet no frame before row span - newest[3], outputs 4-7 none
        // from row span - newest[4] + 2K on.
        const int head = width == kStereoWidth ? span - newest[3] : 0;
        const int tail = width == kStereoWidth ? span - newest[4] + twoK : rows;
        mGroups[count] = { used, rows, span, taken, q, head, tail };
        mGroupOfPhase[start] = (int16_t) count;
        ++count;
        used += rows * width;
        start = q;
    }
    mGroupWidth = width;
}

void CFsBitConv::Feed (uint32_t byteCount, const uint8_t* data)
{
    if (! mConfigured || data == nullptr)
        return;
    if (mBits != 8 && mBits != 16 && mBits != 24 && mBits != 32)
        return;

    if (mRate != (uint32_t) kOutputRate)
    {
        Resample (byteCount, data, mBits);
        return;
    }
    PassThrough (byteCount, data);
}

void CFsBitConv::PassThrough (uint32_t byteCount, const uint8_t* data)
{
    const int sampleBytes = mBits / 8;
    const uint32_t frameBytes = (uint32_t) (mChannels * sampleBytes);
    const uint32_t frames = byteCount / frameBytes;
    if (frames == 0)
        return;

    // 16-bit big-endian input already is the output.
    if (mBits == 16 && ! mLittleEndian)
    {
        mContinue = WriteBlock (data, frames, mChannels);
        return;
    }

    // Otherwise: 8-bit flips its sign bit and gains a zero low byte; wider samples keep their top
    // two bytes, no rounding.
    const int samplesPerBlock = kOutputBlockFrames * mChannels;
    const uint32_t samples = frames * mChannels;
    const int hiByte = mBits == 8 ? 0 : (mLittleEndian ? sampleBytes - 1 : 0);
    const int loByte = mLittleEndian ? sampleBytes - 2 : 1;
    for (uint32_t done = 0; done < samples;)
    {
        const int n = (int) std::min<uint32_t> ((uint32_t) samplesPerBlock, samples - done);
        const uint8_t* in = data + (size_t) done * sampleBytes;
        if (mBits == 8)
            for (int i = 0; i < n; ++i)
            {
                mOutput[2 * i] = (uint8_t) (in[i] ^ 0x80);
                mOutput[2 * i + 1] = 0;
            }
        else
            for (int i = 0; i < n; ++i, in += sampleBytes)
            {
                mOutput[2 * i] = in[hiByte];
                mOutput[2 * i + 1] = in[loByte];
            }
        done += (uint32_t) n;
        mContinue = WriteBlock (mOutput, (uint32_t) n / mChannels, mChannels);
        if (! mContinue)
            return;
    }
}

void CFsBitConv::Resample (uint32_t byteCount, const uint8_t* data, int bits)
{
    if (! mConfigured || data == nullptr || mStep <= 0)
        return;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return;
    const uint32_t frames = byteCount / (uint32_t) (mChannels * (bits / 8));
    if (frames == 0)
        return;
    if (mChannels == 1)
        ResampleFrames<1> (data, frames, bits);
    else
        ResampleFrames<2> (data, frames, bits);
}

template <int Channels>
void CFsBitConv::LoadFrames (const uint8_t* data, uint32_t frames, int bits)
{
    double* left = mWork[0] + mFilled;
    double* right = mWork[1] + mFilled;
    if (mLittleEndian)
        LoadSamplesOfWidth<Channels, true> (bits, data, frames, left, right);
    else
        LoadSamplesOfWidth<Channels, false> (bits, data, frames, left, right);
    mFilled += (int32_t) frames;
}

template <int Channels>
void CFsBitConv::ResampleFrames (const uint8_t* data, uint32_t frames, int bits)
{
    constexpr int capacity = kHistorySlots + kWorkFrames;
    const uint32_t frameBytes = (uint32_t) (Channels * (bits / 8));
    uint32_t next = 0;
    while (next < frames)
    {
        if (mFilled == capacity)
        {
            // Keep the last kHistorySlots frames: every later output reads at most 2K frames
            // behind its newest, which is no older than the newest frame here.
            const int shift = mFilled - kHistorySlots;
            for (int c = 0; c < Channels; ++c)
                std::memmove (mWork[c], mWork[c] + shift, sizeof (double) * kHistorySlots);
            mFilled -= shift;
            mNewest -= shift;
        }
        const uint32_t n = std::min<uint32_t> (frames - next, (uint32_t) (capacity - mFilled));
        LoadFrames<Channels> (data + (size_t) next * frameBytes, n, bits);
        next += n;
        if (! RunOutputs<Channels>())
            return;
    }
    FlushOutput();
}

template <int Channels>
void CFsBitConv::EvaluateOne (double* out) const
{
    // Newer half: coef[K*L - p - i*L] against the i-th newest frame; older half: coef[p + i*L]
    // against the (K + i)-th newest: one contiguous run of the phase's row.
    const int twoK = 2 * mK;
    const double* row = mStaging + (size_t) mPhase * twoK;
    for (int c = 0; c < Channels; ++c)
    {
        const double* x = mWork[c] + mNewest;
        double acc = 0.0;
        for (int i = 0; i < twoK; ++i)
            acc += row[i] * x[-i];
        out[c] = acc;
    }
}

template <int Channels>
bool CFsBitConv::RunOutputs()
{
    // An output is evaluated once its newest frame is here and one more frame follows it.
    const int32_t last = mFilled - 2;
    while (mNewest <= last)
    {
        if (mReady && mGroupWidth > 0 && mPhase < kMaxGroupPhases)
        {
            const int g = mGroupOfPhase[mPhase];
            if (g >= 0 && mNewest + mGroups[g].span <= last)
            {
                const Group& group = mGroups[g];
                const int g2 = mGroupOfPhase[group.nextPhase];
                const int32_t second = mNewest + group.advance;
                if (g2 >= 0 && second + mGroups[g2].span <= last)
                {
                    const Group& next = mGroups[g2];
                    double y[kMonoWidth * 4];
                    RunGroupPair<Channels> ({ mGroupTable + group.offset, group.rows, group.head, group.tail },
                                            mWork[0] + mNewest + group.span, mWork[1] + mNewest + group.span,
                                            { mGroupTable + next.offset, next.rows, next.head, next.tail },
                                            mWork[0] + second + next.span, mWork[1] + second + next.span, y,
                                            y + mGroupWidth * Channels);
                    mNewest = second + next.advance;
                    mWrite = (mWrite + group.advance + next.advance) & (kHistorySlots - 1);
                    mPhase = next.nextPhase;
                    if (! Emit (y, 2 * mGroupWidth, Channels))
                        return false;
                    continue;
                }
                double y[kMonoWidth * 2];
                RunGroup<Channels> ({ mGroupTable + group.offset, group.rows, group.head, group.tail },
                                    mWork[0] + mNewest + group.span, mWork[1] + mNewest + group.span, y);
                mNewest += group.advance;
                mWrite = (mWrite + group.advance) & (kHistorySlots - 1);
                mPhase = group.nextPhase;
                if (! Emit (y, mGroupWidth, Channels))
                    return false;
                continue;
            }
        }

        double y[2];
        EvaluateOne<Channels> (y);
        if (mWrite > mK)
            mReady = true;
        mPhase += mStep;
        const int taken = mPhase / mL;
        mPhase -= taken * mL;
        mNewest += taken;
        mWrite = (mWrite + taken) & (kHistorySlots - 1);
        if (! mReady)
        {
            ++mDiscarded;
            continue;
        }
        if (! Emit (y, 1, Channels))
            return false;
    }
    return true;
}

bool CFsBitConv::Emit (const double* frames, int count, int channels)
{
    for (int done = 0; done < count;)
    {
        if (mOutputFrames == kOutputBlockFrames && ! FlushOutput())
            return false;
        const int n = std::min (count - done, kOutputBlockFrames - mOutputFrames);
        PackSamples (frames + done * channels, n * channels, mOutput + (size_t) mOutputFrames * channels * 2);
        mOutputFrames += n;
        done += n;
    }
    for (int c = 0; c < channels; ++c)
        mOut[c] = Clip (frames[(count - 1) * channels + c]);
    return true;
}

bool CFsBitConv::FlushOutput()
{
    if (mOutputFrames == 0)
        return true;
    const auto frames = (uint32_t) mOutputFrames;
    mOutputFrames = 0;
    mContinue = WriteBlock (mOutput, frames, mChannels);
    return mContinue;
}

} // namespace mirra

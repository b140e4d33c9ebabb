#include "sample/convert/fs_bit_conv.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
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

inline int16_t SampleFromBytes (const uint8_t* s, int bits)
{
    if (bits == 8)
        return (int16_t) (((int) s[0] - 128) * 256);
    return (int16_t) (uint16_t) ((s[0] << 8) | s[1]);
}

inline void StoreBigEndian (uint8_t* out, int16_t v)
{
    out[0] = (uint8_t) ((uint16_t) v >> 8);
    out[1] = (uint8_t) v;
}
} // namespace

CFsBitConv::CFsBitConv()
{
    std::memset (mStaging, 0, sizeof (mStaging));
    std::memset (mHistory, 0, sizeof (mHistory));
    std::memset (mCoef, 0, sizeof (mCoef));
}

CFsBitConv::~CFsBitConv() = default;

bool CFsBitConv::Init (int channels, int bits, uint32_t rate)
{
    mChannels = (uint8_t) channels;
    mBits = (uint8_t) bits;
    mRate = rate;
    mContinue = true;
    mConfigured = false;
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
    mPending = 0;
    mOut[0] = mOut[1] = 0.0;
    mDiscarded = 0;
    mReady = false;
    std::memset (mHistory, 0, sizeof (mHistory));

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
    return true;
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

    const int sampleBytes = mBits / 8;
    const uint32_t frameBytes = (uint32_t) (mChannels * sampleBytes);
    const uint32_t frames = byteCount / frameBytes;
    uint8_t out[4];

    for (uint32_t f = 0; f < frames; ++f)
    {
        const uint8_t* in = data + (size_t) f * frameBytes;
        for (int c = 0; c < mChannels; ++c)
        {
            const uint8_t* s = in + c * sampleBytes;
            if (mBits == 8)
            {
                out[2 * c] = (uint8_t) (s[0] ^ 0x80);
                out[2 * c + 1] = 0;
            }
            else
            {
                // 16-bit unchanged; 24- and 32-bit keep their top two bytes, no rounding.
                out[2 * c] = s[0];
                out[2 * c + 1] = s[1];
            }
        }
        mContinue = Write (out, mChannels);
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
void CFsBitConv::TakeFrame (const uint8_t* frame, int bits)
{
    const int sampleBytes = bits / 8;
    mWrite = (mWrite + 1) & (kHistorySlots - 1);
    for (int c = 0; c < Channels; ++c)
    {
        // The 16-bit value times 2^-15 in single precision, widened to double (exact).
        const float v = (float) SampleFromBytes (frame + c * sampleBytes, bits) * (1.0f / 32768.0f);
        mHistory[mWrite][c] = (double) v;
        mHistory[mWrite + kHistorySlots][c] = (double) v;
    }
}

template <int Channels, int Count>
void CFsBitConv::Evaluate (const int32_t* phase, const int32_t* write, double (*out)[2]) const
{
    // Newer half: coef[K*L - p - i*L] against the i-th newest frame; older half:
    // coef[p + i*L] against the (K + i)-th newest. Each output's sum runs in exactly that order,
    // per channel, so the result equals the direct form term by term. Several outputs are
    // summed side by side only to keep the arithmetic units busy.
    const int K = mK;
    const double* cNew[Count];
    const double (*hist[Count])[2];
    for (int n = 0; n < Count; ++n)
    {
        cNew[n] = mStaging + (size_t) phase[n] * 2 * K;
        hist[n] = mHistory + write[n] + kHistorySlots;
    }

#if defined(__SSE2__)
    if (Channels == 2)
    {
        __m128d acc[Count];
        for (int n = 0; n < Count; ++n)
            acc[n] = _mm_setzero_pd();
        for (int i = 0; i < 2 * K; ++i)
        {
            // i < K: newer half; i >= K: older half, whose frames continue the same run.
            for (int n = 0; n < Count; ++n)
                acc[n] = _mm_add_pd (acc[n], _mm_mul_pd (_mm_set1_pd (cNew[n][i]), _mm_load_pd (hist[n][-i])));
        }
        for (int n = 0; n < Count; ++n)
            _mm_storeu_pd (out[n], acc[n]);
        return;
    }
#endif

    double acc[Count][2] = {};
    for (int i = 0; i < 2 * K; ++i)
        for (int n = 0; n < Count; ++n)
            for (int c = 0; c < Channels; ++c)
                acc[n][c] += cNew[n][i] * hist[n][-i][c];
    for (int n = 0; n < Count; ++n)
        for (int c = 0; c < Channels; ++c)
            out[n][c] = acc[n][c];
}

bool CFsBitConv::EmitFrame()
{
    uint8_t out[4];
#if defined(__SSE2__)
    if (mChannels == 2)
    {
        // The same clip, scale and truncation as below, for both channels at once.
        __m128d v = _mm_loadu_pd (mOut);
        v = _mm_min_pd (_mm_max_pd (v, _mm_set1_pd (-1.0)), _mm_set1_pd (1.0));
        _mm_storeu_pd (mOut, v);
        const __m128i i = _mm_cvttpd_epi32 (_mm_mul_pd (v, _mm_set1_pd (32767.0)));
        StoreBigEndian (out, (int16_t) _mm_cvtsi128_si32 (i));
        StoreBigEndian (out + 2, (int16_t) _mm_cvtsi128_si32 (_mm_srli_si128 (i, 4)));
        mContinue = Write (out, 2);
        return mContinue;
    }
#endif
    for (int c = 0; c < mChannels; ++c)
    {
        double v = mOut[c];
        if (v > 1.0)
            v = 1.0;
        else if (v < -1.0)
            v = -1.0;
        mOut[c] = v;
        StoreBigEndian (out + 2 * c, (int16_t) (v * 32767.0));
    }
    mContinue = Write (out, mChannels);
    return mContinue;
}

template <int Channels>
void CFsBitConv::ResampleFrames (const uint8_t* data, uint32_t frames, int bits)
{
    const uint32_t frameBytes = (uint32_t) (Channels * (bits / 8));
    uint32_t next = 0;

    // Frames the phase already called for at the end of the previous block come first.
    while (mPending > 0 && next < frames)
    {
        TakeFrame<Channels> (data + (size_t) next * frameBytes, bits);
        ++next;
        --mPending;
    }
    if (mPending > 0)
        return;

    // One step: evaluate at the current phase, advance the phase and take the frames it calls
    // for (those the block cannot supply stay pending), then hand on the output.
    auto advance = [&]
    {
        mPhase += mStep;
        while (mPhase >= mL)
        {
            mPhase -= mL;
            if (next < frames)
            {
                TakeFrame<Channels> (data + (size_t) next * frameBytes, bits);
                ++next;
            }
            else
            {
                ++mPending;
            }
        }
    };

    // Four steps at a time while the block surely holds the frames of all four and the ring
    // still holds the oldest frame the first of them reads once the last has taken its frames.
    constexpr int batch = 4;
    const uint32_t maxTake = (uint32_t) (mStep / mL + 1);
    const bool batched = 2 * mK + batch * (int) maxTake <= kHistorySlots;

    const uint64_t maxIterations = (uint64_t) frames * 10;
    uint64_t iteration = 0;
    while (next < frames && iteration < maxIterations)
    {
        if (batched && frames - next >= batch * maxTake && iteration + batch <= maxIterations)
        {
            int32_t phase[batch], write[batch];
            bool ready[batch];
            for (int n = 0; n < batch; ++n)
            {
                phase[n] = mPhase;
                write[n] = mWrite;
                if (mWrite > mK)
                    mReady = true;
                ready[n] = mReady;
                advance();
            }
            iteration += batch;

            double out[batch][2];
            Evaluate<Channels, batch> (phase, write, out);
            for (int n = 0; n < batch; ++n)
            {
                if (! ready[n])
                {
                    ++mDiscarded;
                    continue;
                }
                mOut[0] = out[n][0];
                mOut[1] = out[n][1];
                if (! EmitFrame())
                    return;
            }
            continue;
        }

        ++iteration;
        double out[1][2] = {};
        Evaluate<Channels, 1> (&mPhase, &mWrite, out);
        mOut[0] = out[0][0];
        mOut[1] = out[0][1];
        if (mWrite > mK)
            mReady = true;
        advance();

        if (! mReady)
        {
            ++mDiscarded;
            continue;
        }
        if (! EmitFrame())
            return;
    }
}

} // namespace mirra

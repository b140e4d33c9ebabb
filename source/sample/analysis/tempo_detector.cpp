/*
 * Turns a stream of mono samples into one onset value per hop and estimates the beat period from
 * that curve. InputWave filters and squares each sample, and at every hop turns the mean energy
 * into a log level whose leaky-integrated rise is stored. GetBPM accumulates log spectra of
 * overlapping onset frames in the SpectrumAccumulator and takes the cepstral peak as a first
 * period. It tests that period's divisions with the PeriodAnalyser's Fourier sums, narrows the
 * best coarse scan by repeated Scan and Narrow calls, folds the result into the BPM range and
 * finds the beat phase. The analyser is one member reused by every step, so each Scan overwrites
 * the power array of the last.
 */
#include "sample/analysis/tempo_detector.h"

#include <algorithm>
#include <cmath>

namespace mirra
{

namespace
{
constexpr float kFloor = 0.0001f;
constexpr float kTwoPi = 6.283185307179586f;
// Scan advances its phasor by repeated rotation and resets it to exact cos and sin every kResync
// steps, so rounding does not build up over thousands of steps.
constexpr int kResync = 256;

// 3000 / bpm hops for a positive bound, else 0 (the bound stops its loop).
float PeriodOfBound (float bpm)
{
    // At 50 hops per second a minute holds 3000 hops: 120 BPM gives 25 hops, and the default
    // bounds 84 and 168 give about 35.7 and 17.9.
    return bpm > 0.0f ? 3000.0f / bpm : 0.0f;
}

// Ties keep the earlier index; a count of 0 or 1 gives 0.
int FirstMaxIndex (const float* values, int count)
{
    int best = 0;
    for (int i = 1; i < count; ++i)
        if (values[i] > values[best])
            best = i;
    return best;
}
} // namespace

float FastLog2 (float x)
{
    int e = 0;
    const float m = std::frexp (x, &e);
    // For x = 1, frexp gives m = 0.5 and e = 1, and the quadratic gives -1, so the result is 0.
    return (float) e + (4.0f / 3.0f) * ((3.0f - m) * m - 2.0f);
}

float ParabolicPeakValue (float a, float b, float c)
{
    const float d = a - 2.0f * b + c;
    if (d == 0.0f)
        return b;
    const float h = (a - c) * 0.5f;
    // For a = 1, b = 3, c = 2: d = -3, h = -0.5, and the vertex value is 3 + 0.25 / 6, about 3.04.
    return b - h * h / (2.0f * d);
}

float InterpolatedPeakPosition (const float* values, int count)
{
    if (count <= 0)
        return 0.0f;
    const int p = FirstMaxIndex (values, count);
    if (count < 3 || p == 0 || p == count - 1)
        return (float) p;
    // The parabola is fitted to log2 values, which turns a Gaussian-shaped peak into a parabola.
    const float l = FastLog2 (values[p - 1]);
    const float m = FastLog2 (values[p]);
    const float r = FastLog2 (values[p + 1]);
    const float d = l - 2.0f * m + r;
    if (d == 0.0f)
        return (float) p;
    return (float) p + 0.5f * (l - r) / d;
}

float FoldPeriod (float period)
{
    // The default bounds give 17.86 and 35.71 hops: 10 doubles to 20, 40 halves to 20, and exactly
    // 35.71 halves to 17.86. The halving loop runs last, so the result is always below the longest
    // period.
    const float shortest = PeriodOfBound (TempoDetector::mMaxBPM);
    const float longest = PeriodOfBound (TempoDetector::mMinBPM);
    if (shortest > 0.0f)
        while (shortest > period && period > 0.0f)
            period *= 2.0f;
    // A bound of 0 (a BPM at or below 0) skips its loop, and so does a period at or below 0, which
    // could never cross the bound.
    if (longest > 0.0f)
        while (longest <= period && period > 0.0f)
            period *= 0.5f;
    return period;
}

float PeriodToBpm (float period)
{
    if (period <= 0.0f)
        return 0.0f;
    // 2880000 / 960 is 3000, so this is 3000 hops per minute over the folded period; 25 hops gives
    // 120 BPM.
    return 2880000.0f / (FoldPeriod (period) * 960.0f);
}

// ---- SpectrumAccumulator ----

SpectrumAccumulator::SpectrumAccumulator()
    : frame ((size_t) kSize, 0.0f), window ((size_t) kSize, 0.0f), accumulated ((size_t) kSize, 0.0f)
{
    fft.Init (kSize);
    for (int i = 0; i < kSize / 2; ++i)
    {
        // A sine window symmetric about the frame centre; the same table also tapers the spectrum
        // in Cepstrum.
        const float w = (float) std::sin (M_PI * (i + 0.5) / kSize);
        window[(size_t) i] = w;
        window[(size_t) (kSize - 1 - i)] = w;
    }
}

SpectrumAccumulator::~SpectrumAccumulator()
{
    COouraFFT::Free();
}

void SpectrumAccumulator::Reset()
{
    frames = 0;
    std::fill (accumulated.begin(), accumulated.end(), 0.0f);
}

// Reads d × kSize values, so a frame spans 512, 1024 or 2048 onset values for d = 1, 2 or 4, while
// the FFT length stays 512.
void SpectrumAccumulator::AddFrame (const float* values, int d)
{
    for (int i = 0; i < kSize; ++i)
    {
        float sum = 0.0f;
        for (int t = 0; t < d; ++t)
            sum += values[d * i + t];
        frame[(size_t) i] = sum * window[(size_t) i];
    }
    fft.Forward (frame.data());
    ++frames;
    const float weight = (float) d;
    // Powers below kFloor are raised to it, so a silent bin adds a finite log2 of about -13.3. The
    // weight d makes longer frames count more.
    auto add = [&] (int at, float power) { accumulated[(size_t) at] += FastLog2 (std::max (kFloor, power)) * weight; };
    add (0, frame[0] * frame[0]);
    add (1, frame[1] * frame[1]);
    for (int k = 1; k < kSize / 2; ++k)
        add (2 * k,
             frame[(size_t) (2 * k)] * frame[(size_t) (2 * k)]
                 + frame[(size_t) (2 * k + 1)] * frame[(size_t) (2 * k + 1)]);
}

std::vector<float> SpectrumAccumulator::Cepstrum() const
{
    std::vector<float> c ((size_t) kSize, 0.0f);
    // Bin k is scaled by window[256 - k], which falls from near 1 at DC toward window[0] at
    // Nyquist. Slots 3, 5 and on (imaginary parts) stay 0.
    c[0] = accumulated[0] * window[kSize / 2];
    c[1] = accumulated[1] * window[0];
    for (int k = 1; k < kSize / 2; ++k)
        c[(size_t) (2 * k)] = accumulated[(size_t) (2 * k)] * window[(size_t) (kSize / 2 - k)];
    fft.InverseScaled (c.data());
    return c;
}

float SpectrumAccumulator::CepstrumPeak (int firstPosition) const
{
    const std::vector<float> c = Cepstrum();
    // Starting at 1 and stopping below 256 keeps j - 1 and j + 1 inside the array.
    const int first = std::max (1, firstPosition);
    bool found = false;
    float bestValue = 0.0f;
    float bestPosition = 0.0f;
    for (int j = first; j < kSize / 2; ++j)
    {
        const float l = c[(size_t) (j - 1)], m = c[(size_t) j], r = c[(size_t) (j + 1)];
        // A plateau counts once, at its first point: the point must rise above its left neighbour
        // and be at least its right one.
        if (! (m > l && m >= r))
            continue;
        const float value = ParabolicPeakValue (l, m, r);
        const float d = l - 2.0f * m + r;
        const float position = d == 0.0f ? (float) j : (float) j + 0.5f * (l - r) / d;
        // Negative peaks are ignored; with >=, an equal value at a later, longer period replaces
        // the earlier one.
        if (value >= 0.0f && (! found || value >= bestValue))
        {
            found = true;
            bestValue = value;
            bestPosition = position;
        }
    }
    return found ? bestPosition : 0.0f;
}

// ---- PeriodAnalyser ----

void PeriodAnalyser::Scan (const float* onsets, int stride)
{
    // Stride 5 gives 3277 samples, indices 0 to 16380, so the whole store is read whether or not
    // it was filled.
    const int steps = (TempoDetector::kOnsetCapacity - 1) / stride + 1;
    for (int j = 0; j < kBins; ++j)
    {
        const float period = start + (float) j * step;
        // A period near zero or not finite would make omega huge or undefined, so its bin gets no
        // power.
        if (! (std::fabs (period) > 1.0e-6f) || ! std::isfinite (period))
        {
            power[j] = 0.0f;
            continue;
        }
        const float omega = kTwoPi / period;
        const float rotC = std::cos (omega * (float) stride);
        const float rotS = std::sin (omega * (float) stride);
        float re = 0.0f, im = 0.0f;
        float pc = 1.0f, ps = 0.0f;
        float previous = 0.0f;
        for (int k = 0; k < steps; ++k)
        {
            const int i = k * stride;
            if (k % kResync == 0)
            {
                pc = std::cos (omega * (float) i);
                ps = std::sin (omega * (float) i);
            }
            // Only rises between sampled values count; a fall gives 0, and the first sample is
            // compared with 0.
            const float r = std::max (0.0f, onsets[i] - previous);
            previous = onsets[i];
            re += r * pc;
            im += r * ps;
            // Multiplying by the step rotation advances the angle by omega × stride without a cos
            // and sin per sample.
            const float nc = pc * rotC - ps * rotS;
            ps = ps * rotC + pc * rotS;
            pc = nc;
        }
        power[j] = re * re + im * im;
    }
}

void PeriodAnalyser::PeakInterval (float& lo, float& hi) const
{
    const int p = FirstMaxIndex (power, kBins);
    // One bin either side of the interpolated peak: start 20, step 0.1 and a peak at 7.3 give lo
    // 20.63 and hi 20.83.
    if (p > 0 && p < kBins - 1)
    {
        const float peak = InterpolatedPeakPosition (power, kBins);
        lo = (peak - 1.0f) * step + start;
        hi = lo + 2.0f * step;
    }
    else if (p == kBins - 1)
    {
        // A peak at the last bin may lie beyond the range, so the next range starts at bin 14 and
        // runs 15 steps up.
        lo = 14.0f * step + start;
        hi = lo + 15.0f * step;
    }
    else
    {
        // A peak at the first bin moves the range 15 steps down instead.
        lo = start - 15.0f * step;
        hi = start + step;
    }
}

void PeriodAnalyser::Narrow()
{
    float lo = 0.0f, hi = 0.0f;
    PeakInterval (lo, hi);
    if (hi > lo)
    {
        start = lo;
        // Sixteen bins then span [lo, hi]; after an interior peak the step is 2/15 of the old one.
        step = (hi - lo) / 15.0f;
    }
}

float PeriodAnalyser::PeakScore() const
{
    const int p = FirstMaxIndex (power, kBins);
    if (p > 0 && p < kBins - 1)
        return ParabolicPeakValue (FastLog2 (power[p - 1]), FastLog2 (power[p]), FastLog2 (power[p + 1]));
    return FastLog2 (power[p]);
}

float PeriodAnalyser::PeakPeriod() const
{
    return InterpolatedPeakPosition (power, kBins) * step + start;
}

// ---- TempoDetector ----

TempoDetector::TempoDetector() : onsets ((size_t) kOnsetCapacity, 0.0f)
{
    Init();
}

TempoDetector::~TempoDetector() = default;

void TempoDetector::Init()
{
    b0 = 0.005f;
    b1 = 0.005f;
    a1 = -0.99f;
    yPrev = 0.0f;
    energy = 0.00001f;
    counter = 0;
    hop = kHop;
    hopReciprocal = 1.0f / (float) kHop;
    smootherCoefficient = -0.99f;
    // A constant level L settles the smoother at L / 0.01. Starting it there for the floor level
    // keeps the first hop after silence from showing a false rise.
    smoother = FastLog2 (kFloor) / (1.0f + smootherCoefficient);
    phaseBins = kPhaseBins;
}

void TempoDetector::InputWave (float x)
{
    // At 20 ms per value the store holds 16384 values, about 328 s of audio.
    if (onsetCount >= kOnsetCapacity)
        return;
    // y follows y = x + 0.99 yPrev, and z averages y with the previous y, so z is a low-passed
    // copy of the input.
    const float y = x - a1 * yPrev;
    const float z = b0 * y + b1 * yPrev;
    yPrev = y;
    energy += z * z;
    if (++counter < hop)
        return;
    const float mean = energy * hopReciprocal;
    const float level = FastLog2 (std::max (kFloor, mean));
    energy = 0.00001f;
    counter = 0;
    const float previous = smoother;
    // Leaky integration of the log level; the onset below is smoother - previous, that is level -
    // 0.01 × previous.
    smoother = level - smootherCoefficient * previous;
    float onset = smoother - previous;
    // Falls count half, so rises dominate the curve while decays still register.
    if (onset < 0.0f)
        onset *= 0.5f;
    onsets[(size_t) onsetCount++] = onset;
}

int TempoDetector::CepstrumSearchStart()
{
    const float shortest = PeriodOfBound (mMaxBPM);
    // 168 BPM gives 17.86, truncated to 17; a non-positive bound gives 0, which the clamp raises
    // to 2.
    return std::clamp ((int) shortest, 2, SpectrumAccumulator::kSize / 2 - 1);
}

float TempoDetector::StrongestPowerNear (const float* o, float period)
{
    // Sixteen bins across ±0.7071 hops of period, narrowed twice; the strongest power of the last,
    // stride-2 scan is returned.
    analyser.SetRange (period - 0.7071f, 1.4142f / 15.0f);
    analyser.Scan (o, 5);
    analyser.Narrow();
    analyser.Scan (o, 3);
    analyser.Narrow();
    analyser.Scan (o, 2);
    return *std::max_element (analyser.power, analyser.power + PeriodAnalyser::kBins);
}

float TempoDetector::FundamentalOfCepstralPeak (const float* o, float a, const std::vector<float>& cepstrum)
{
    // The cepstrum peaks at every multiple of the beat period and the highest one may be two,
    // three, five or seven periods long; folding by octaves cannot undo such a factor. The Fourier
    // sum of the onset rises is strong at the beat period and its divisions and weak at its
    // multiples, so the longest of the candidates a / k whose power comes near the strongest is the
    // beat period. A candidate other than a itself must also show as a cepstral peak. The divisions
    // of common metres (1, 2, 3, 4 and 8) are preferred while one of them carries a fair share of the
    // strongest power: in real music the odd divisions 5 and 7 mostly land between the beats.
    if (a <= 0.0f)
        return a;
    constexpr int kDivisions = 8;
    constexpr float kNearStrongest = 0.5f;
    constexpr float kMetreShare = 0.125f;
    auto isMetre = [] (int k) { return k <= 4 || k == 8; };
    auto cepstralPeakNear = [&] (float period)
    {
        // Positions j - 1 to j + 1 are searched, clipped to 1..255 so every neighbour read stays
        // inside.
        const int j = (int) std::lround (period);
        for (int q = std::max (1, j - 1); q <= std::min (SpectrumAccumulator::kSize / 2 - 1, j + 1); ++q)
        {
            const float v = cepstrum[(size_t) q];
            if (v > 0.0f && v > cepstrum[(size_t) (q - 1)] && v >= cepstrum[(size_t) (q + 1)])
                return true;
        }
        return false;
    };

    float powers[kDivisions] {};
    float strongest = 0.0f, strongestMetre = 0.0f;
    for (int k = 1; k <= kDivisions; ++k)
    {
        const float candidate = a / (float) k;
        // Candidates shrink as k grows, so once one is below 2 hops all later ones are too.
        if (candidate < 2.0f)
            break;
        // A skipped division keeps power 0 and cannot be chosen below.
        if (k > 1 && ! cepstralPeakNear (candidate))
            continue;
        powers[k - 1] = StrongestPowerNear (o, candidate);
        strongest = std::max (strongest, powers[k - 1]);
        if (isMetre (k))
            strongestMetre = std::max (strongestMetre, powers[k - 1]);
    }
    if (strongest <= 0.0f)
        return a;
    // For example, strongest 8 at k = 5 and strongestMetre 1.5: 1.5 ≥ 1, so only metre divisions
    // compete, against 1.5.
    const bool metre = strongestMetre >= kMetreShare * strongest;
    const float reference = metre ? strongestMetre : strongest;
    // k rises, so the first division that passes is the longest candidate. With a = 75, powers
    // under half the reference at k = 1 and 2 but above it at k = 3 return 25.
    for (int k = 1; k <= kDivisions; ++k)
        if ((! metre || isMetre (k)) && powers[k - 1] > 0.0f && powers[k - 1] >= kNearStrongest * reference)
            return a / (float) k;
    return a;
}

float TempoDetector::GetBPM (int& phaseOut)
{
    phaseOut = 0;
    const int n = onsetCount;
    const float* o = onsets.data();

    accumulator.Reset();
    // Frames overlap by half their length. With n = 3000 the three resolutions add 10, 4 and 1
    // frames. Under 512 values add none, so no cepstral peak is found and a is 0.
    const struct
    {
        int length, d;
    } resolutions[] = { { 512, 1 }, { 1024, 2 }, { 2048, 4 } };
    for (const auto& res : resolutions)
        if (n > res.length - 1)
            for (int s = 0; s <= n - res.length; s += res.length / 2)
                accumulator.AddFrame (o + s, res.d);

    const float a =
        FundamentalOfCepstralPeak (o, accumulator.CepstrumPeak (CepstrumSearchStart()), accumulator.Cepstrum());

    // Coarse scans at twice, once and half the cepstral period. The interval around the period is
    // folded as one piece: folding its two ends apart splits it at a range bound (a period just
    // below the longest one would scan from there down to half of it).
    const float folded = FoldPeriod (a);
    const float t = a > 0.0f ? folded - 0.7071f : FoldPeriod (a - 0.7071f);
    const float u = a > 0.0f ? folded + 0.7071f : FoldPeriod (a + 0.7071f);
    float bestScore = 0.0f, bestLo = 0.0f, bestHi = 0.0f;
    bool first = true;
    for (const float v : { 2.0f, 1.0f, 0.5f })
    {
        analyser.SetRange (t * v, (u * v - t * v) / 15.0f);
        analyser.Scan (o, 5);
        float lo = 0.0f, hi = 0.0f;
        analyser.PeakInterval (lo, hi);
        const float score = analyser.PeakScore();
        // The first scan is always taken and later ones only when strictly higher, so a tie keeps
        // the longer period.
        if (first || score > bestScore)
        {
            first = false;
            bestScore = score;
            bestLo = lo;
            bestHi = hi;
        }
    }

    // Refinement starts from the winning interval and uses finer strides as the range narrows.
    analyser.SetRange (bestLo, (bestHi - bestLo) / 15.0f);
    analyser.Scan (o, 3);
    analyser.Narrow();
    analyser.Scan (o, 2);
    analyser.Narrow();
    analyser.Scan (o, 2);
    // Folded again, since the twice and half scans may peak outside the range.
    float period = FoldPeriod (analyser.PeakPeriod());
    if (! std::isfinite (period) || period <= 0.0f)
        return 0.0f;

    float histogram[kPhaseBins] {};
    // Each step of the curve from negative to non-negative adds its size to the phase bin of its
    // position modulo the period; unfilled positions are 0 and never match.
    for (int i = 1; i < kOnsetCapacity; ++i)
        if (o[i] >= 0.0f && o[i - 1] < 0.0f)
        {
            const float cycles = (float) i / period;
            const float fraction = cycles - std::floor (cycles);
            // The min keeps a fraction that rounds to 1.0 in the last bin.
            histogram[std::min ((int) (fraction * (float) phaseBins), phaseBins - 1)] += o[i] - o[i - 1];
        }
    const int phaseBin = FirstMaxIndex (histogram, kPhaseBins);
    // Bin to samples: period 25 hops and bin 16 give 16 / 64 × 25 × 960 = 6000 samples.
    phaseOut = (int) ((float) phaseBin / (float) phaseBins * period * (float) hop);

    // period is already folded, so this equals 3000 / period.
    return 2880000.0f / (FoldPeriod (period) * 960.0f);
}

} // namespace mirra

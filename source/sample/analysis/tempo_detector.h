#pragma once

// Tempo detection of a mono signal at 48000 Hz. The audio is reduced to an onset curve of one value
// per 960 samples (20 ms): the energy of a low-passed signal (corner near 77 Hz), its log, a leaky
// integrator and the rise of that integrator. GetBPM looks for the beat period in the curve: a
// cepstral first estimate from accumulated log spectra at three resolutions, then narrowing scans
// of a direct Fourier sum at 16 candidate periods, the period folded into the allowed range
// [mMinBPM, mMaxBPM], and the beat phase. A period P in hops is 3000 / P BPM.
//
// One detector serves one detection: built, fed, asked once, destroyed. The range statics keep the
// last range set. Single-threaded (the sample task).

#include "sample/analysis/real_fft.h"

#include <cstddef>

#include <vector>

namespace mirra
{

// log2 estimate from frexp: x = m 2^e, m in [0.5, 1): e + 4/3 ((3 - m) m - 2). Exact at powers of two.
float FastLog2 (float x);
// The vertex value of the parabola through (-1, a), (0, b), (1, c); b when it is a straight line.
float ParabolicPeakValue (float a, float b, float c);
// The first index of the largest value, moved to the vertex of the parabola through the log2 of it
// and its two neighbours; the index itself at either end, for fewer than 3 values, or a flat top.
float InterpolatedPeakPosition (const float* values, int count);
// Doubles a period below the range's shortest period, then halves one at or above its longest.
float FoldPeriod (float period);
// 0 for a period <= 0, else the BPM of the folded period.
float PeriodToBpm (float period);

// Accumulated log-power spectra of 512-point frames of the onset curve.
class SpectrumAccumulator
{
public:
    static constexpr int kSize = 512;

    SpectrumAccumulator();
    ~SpectrumAccumulator();

    void Reset();
    // One frame: value i is the sum of the d values from d x i, windowed; its log-power spectrum
    // times d is added into the accumulated array (DC at 0, Nyquist at 1, bin k at 2k).
    void AddFrame (const float* values, int d);
    // The period (in hops) of the largest cepstral peak among the positions from firstPosition to
    // 255; 0 when none of the local maxima there is at least 0.
    float CepstrumPeak (int firstPosition) const;
    // The real cepstrum of the accumulated spectrum (512 values, position j = a period of j hops).
    std::vector<float> Cepstrum() const;

    int FrameCount() const noexcept { return frames; }
    const std::vector<float>& Accumulated() const noexcept { return accumulated; }
    float Window (int i) const { return window[(size_t) i]; }

private:
    COouraFFT fft;
    std::vector<float> frame;
    std::vector<float> window;
    std::vector<float> accumulated;
    int frames = 0;
};

// Power of a direct Fourier sum of the onset rises at 16 candidate periods start + j x step.
class PeriodAnalyser
{
public:
    static constexpr int kBins = 16;

    void SetRange (float newStart, float newStep)
    {
        start = newStart;
        step = newStep;
    }
    // onsets holds 16384 values; every stride-th one enters the sums.
    void Scan (const float* onsets, int stride);
    // The period interval around the peak bin.
    void PeakInterval (float& lo, float& hi) const;
    // The range becomes the peak interval when that is not empty.
    void Narrow();
    // The log2 height of the peak (parabolic between its neighbours).
    float PeakScore() const;
    float PeakPeriod() const;

    float start = 0.0f;
    float step = 0.0f;
    float power[kBins] {};
};

// The bounds of the tempo search: 84 and 168 until a tempo job sets the pad's range.
struct TempoBounds
{
    float minBpm = 84.0f;
    float maxBpm = 168.0f;
};

class TempoDetector
{
public:
    static constexpr int kHop = 960;
    static constexpr int kOnsetCapacity = 16384;
    static constexpr int kPhaseBins = 64;

    TempoDetector();
    ~TempoDetector();
    TempoDetector (const TempoDetector&) = delete;
    TempoDetector& operator= (const TempoDetector&) = delete;

    // The filter, energy and smoother back to their start values (the onsets stay).
    void Init();
    // One mono sample in about [-1, 1]; ignored once 16384 onset values are held.
    void InputWave (float x);
    // The tempo in BPM inside [mMinBPM, mMaxBPM], or 0 when no period was found; phaseOut receives
    // the offset of the first beat in samples.
    float GetBPM (int& phaseOut);

    int OnsetCount() const noexcept { return onsetCount; }
    const float* Onsets() const noexcept { return onsets.data(); }

    // The first cepstral position searched. The beat period of the fastest tempo the range allows
    // must lie inside the search, so it starts at that period's whole number of hops (at least 2).
    static int CepstrumSearchStart();

    static float& mMinBPM; // the bounds of the search, owned by ProgramObjects (TempoBounds)
    static float& mMaxBPM;

private:
    float StrongestPowerNear (const float* o, float period);
    float FundamentalOfCepstralPeak (const float* o, float a, const std::vector<float>& cepstrum);

    float b0 = 0.005f;
    float b1 = 0.005f;
    float a1 = -0.99f;
    float yPrev = 0.0f;
    float energy = 0.00001f;
    int counter = 0;
    int hop = kHop;
    float hopReciprocal = 1.0f / kHop;
    float smootherCoefficient = -0.99f;
    float smoother = 0.0f;
    std::vector<float> onsets;
    int onsetCount = 0;
    SpectrumAccumulator accumulator;
    PeriodAnalyser analyser;
    int phaseBins = kPhaseBins;
};

} // namespace mirra

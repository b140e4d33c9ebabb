#include "processor/local/mix_resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace mirra
{

void MixResampler::prepare (double inPerOut, int maxOutputs)
{
    ratio = inPerOut > 0.0 ? inPerOut : 1.0;
    mostOutputs = std::max (1, maxOutputs);
    // A Butterworth low-pass at the lower rate's Nyquist frequency (as a fraction of the rate it runs at).
    filterInput = ratio > 1.0001;
    filterOutput = ratio < 0.9999;
    const double proportionalRate = ratio > 1.0 ? 0.5 / ratio : 0.5 * ratio;
    const double n = 1.0 / std::tan (M_PI * std::max (0.001, proportionalRate));
    const double nSquared = n * n;
    const double c1 = 1.0 / (1.0 + std::sqrt (2.0) * n + nSquared);
    b0 = c1;
    b1 = c1 * 2.0;
    b2 = c1;
    a1 = c1 * 2.0 * (1.0 - nSquared);
    a2 = c1 * (1.0 - std::sqrt (2.0) * n + nSquared);
    // The frames kept (at most 2) and the most a call asks for.
    const size_t room = (size_t) std::ceil (mostOutputs * ratio) + 8;
    for (auto& f : frames)
        f.assign (room, 0.0f);
    reset();
}

void MixResampler::reset() noexcept
{
    phase = 0.0;
    kept = 0;
    poles = {};
}

int MixResampler::framesNeeded (int outputs) const noexcept
{
    if (outputs <= 0)
        return 0;
    // The last sample reads the frame at its position and the next one; the next call starts at
    // the frame the position reaches after the last sample.
    const int last = (int) std::floor (phase + (outputs - 1) * ratio) + 2;
    const int next = (int) std::floor (phase + outputs * ratio);
    return std::max (0, std::max (last, next) - kept);
}

void MixResampler::filter (float* samples, int count, Pole& pole) const noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const double in = samples[i];
        double out = b0 * in + b1 * pole.x1 + b2 * pole.x2 - a1 * pole.y1 - a2 * pole.y2;
        // What is left of a sound that ended rests at exactly zero (no denormals, and a silence
        // leaves the filter as a reset does).
        if (! (out < -1.0e-8 || out > 1.0e-8))
            out = 0.0;
        pole.x2 = pole.x1;
        pole.x1 = in;
        pole.y2 = pole.y1;
        pole.y1 = out;
        samples[i] = (float) out;
    }
}

void MixResampler::produce (float* const* out, int channels, int outputs, int fresh) noexcept
{
    channels = std::min (channels, 2);
    if (outputs <= 0)
        return;
    const int total = kept + fresh;
    for (int ch = 0; ch < channels; ++ch)
    {
        float* in = frames[(size_t) ch].data();
        if (filterInput)
            filter (in + kept, fresh, poles[(size_t) ch]);
        float* dest = out[ch];
        for (int m = 0; m < outputs; ++m)
        {
            const double at = phase + m * ratio;
            const int i = (int) std::floor (at);
            const float alpha = (float) (at - i);
            dest[m] = in[i] + alpha * (in[i + 1] - in[i]);
        }
        if (filterOutput)
            filter (dest, outputs, poles[(size_t) ch]);
    }
    const double end = phase + outputs * ratio;
    const int consumed = (int) std::floor (end);
    phase = end - consumed;
    kept = std::max (0, total - consumed);
    for (int ch = 0; ch < 2; ++ch)
    {
        float* in = frames[(size_t) ch].data();
        std::memmove (in, in + consumed, sizeof (float) * (size_t) kept);
    }
}

} // namespace mirra

#pragma once

// The local pads' mix from the voices' 48 kHz to the host's rate: linear interpolation between
// input frames with a two-pole low-pass before it (fewer samples out than in) or after it (more
// out), the framework's resampling kept, with two differences that make a render a function of
// its input:
//  - each call asks for all the new input frames of its output at once, in one contiguous run
//    (so whatever the caller writes there, a fade for instance, spans exactly those frames);
//  - reset() starts it anew (no frames kept, phase 0, filters at rest), the state prepare()
//    leaves, so output after a reset never depends on what came before it.
// Thread: one at a time (the local source's render lock); prepare allocates, nothing else does.

#include <array>
#include <vector>

namespace mirra
{

class MixResampler
{
public:
    // inPerOut: input frames per output sample (48000 / host rate); maxOutputs: the most output
    // samples asked for at once.
    void prepare (double inPerOut, int maxOutputs);
    void reset() noexcept;

    int maxOutputs() const noexcept { return mostOutputs; }
    // Input frames that `outputs` output samples need beyond the frames kept (outputs at most
    // maxOutputs()).
    int framesNeeded (int outputs) const noexcept;
    // Where those frames go (channel 0 or 1): room for framesNeeded (maxOutputs()).
    float* input (int channel) noexcept { return frames[(size_t) channel].data() + kept; }
    // Takes the `fresh` frames written at input() and writes `outputs` samples to out[0..1].
    void produce (float* const* out, int channels, int outputs, int fresh) noexcept;

private:
    struct Pole
    {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    };
    void filter (float* samples, int count, Pole& pole) const noexcept;

    double ratio = 1.0, phase = 0.0;
    bool filterInput = false, filterOutput = false;
    double b0 = 0, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    std::array<Pole, 2> poles {};
    std::array<std::vector<float>, 2> frames;
    int kept = 0; // frames at the front of `frames` from the last call
    int mostOutputs = 0;
};

} // namespace mirra

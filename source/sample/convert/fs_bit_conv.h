#pragma once

#include <cstdint>

namespace mirra
{

// Converts interleaved PCM (1 or 2 channels; 8, 16, 24 or 32 bits; any supported rate) into
// the device's sample format: signed 16-bit big-endian samples at 48000 Hz, same channel count.
//
// Input layout for Feed: interleaved frames, 16/24/32-bit samples big-endian, 8-bit samples
// unsigned (0x80 is silence). 48000 Hz input passes through with its width reduced; every other
// rate goes through a polyphase Kaiser-windowed sinc FIR chosen by the rate. Each output frame is
// handed to the derived class through Write.
//
// The converter is large (coefficients and history live inside the object so a conversion
// allocates nothing); converters are process-wide singletons, tests create them on the heap.
class CFsBitConv
{
public:
    static constexpr int kOutputRate = 48000;
    static constexpr int kMaxCoefficients = 16001;
    static constexpr int kStagingSize = 32768;
    static constexpr int kHistorySlots = 128;

    CFsBitConv();
    virtual ~CFsBitConv();

    // The sink: one output frame of `channels` signed 16-bit samples, each stored big-endian,
    // left first. Returns true to go on, false to stop the conversion.
    virtual bool Write (const uint8_t* frame, uint8_t channels) = 0;

    // Stores the input format, sets the continue flag and sets up the filter for `rate`.
    // Refuses (returns false, and Feed then produces nothing) channel counts other than 1 or 2,
    // a rate of 0 and rates below 48000 that have no filter table of their own.
    bool Init (int channels, int bits, uint32_t rate);

    // Chooses L, the tap count and the coefficient table for `rate`, resets the history and the
    // phase and computes the step. Returns false for a rate without a usable table.
    bool SetupFilter (uint32_t rate);

    // Converts a block of input bytes, calling Write once for each output frame. Stops early
    // when Write returns false (the continue flag then reads false). The blocks of one file may
    // be of any size: the output does not depend on how the input is split.
    void Feed (uint32_t byteCount, const uint8_t* data);

    // The resampling path of Feed.
    void Resample (uint32_t byteCount, const uint8_t* data, int bits);

    // The last result of Write; true after Init.
    bool ContinueFlag() const { return mContinue; }

    // Filter facts, for the converters and for checking the tables.
    int UpFactor() const { return mL; }
    int TapCount() const { return mTaps; }
    int Step() const { return mStep; }
    int BranchLength() const { return mK; }
    int CoefficientCount() const { return mCoefCount; }
    const double* Coefficients() const { return mCoef; }
    uint32_t DiscardedCount() const { return mDiscarded; }
    int InputChannels() const { return mChannels; }
    uint32_t InputRate() const { return mRate; }
    int InputBits() const { return mBits; }

protected:
    bool mContinue = true;
    int32_t mPhase = 0;
    int32_t mStep = 0;
    double mOut[2] = { 0.0, 0.0 };
    bool mReady = false;
    uint32_t mDiscarded = 0;
    int32_t mL = 1;
    int32_t mTaps = 0;

private:
    template <int Channels>
    void ResampleFrames (const uint8_t* data, uint32_t frames, int bits);
    template <int Channels>
    void TakeFrame (const uint8_t* frame, int bits);
    // Filter outputs at `count` (phase, ring write index) points, written to out[i][channel].
    template <int Channels, int Count>
    void Evaluate (const int32_t* phase, const int32_t* write, double (*out)[2]) const;
    bool EmitFrame();

    // The chosen half table is staged here and laid out per phase: for phase p, 2K values from
    // index p * 2K, first the K coefficients met by the newest frames, then the K met by the
    // older ones, so evaluating a phase walks one contiguous run.
    double mStaging[kStagingSize];

    // History ring of 128 slots (one double per channel), kept twice in a row so the 2K frames
    // behind the write index are one contiguous run without wrapping.
    alignas (16) double mHistory[2 * kHistorySlots][2];
    double mCoef[kMaxCoefficients];
    int32_t mWrite = 0;
    int32_t mCoefCount = 0;
    int32_t mK = 0;
    // Input frames the phase has called for that the previous block could not supply; they
    // are taken at the start of the next block before anything is evaluated.
    int32_t mPending = 0;
    bool mConfigured = false;

    uint8_t mChannels = 0;
    uint32_t mRate = 0;
    uint8_t mBits = 0;
};

} // namespace mirra

#pragma once

#include <cstdint>

namespace mirra
{

// Converts interleaved PCM (1 or 2 channels; 8, 16, 24 or 32 bits; any supported rate) into
// the device's sample format: signed 16-bit big-endian samples at 48000 Hz, same channel count.
//
// Input layout for Feed: interleaved frames, 16/24/32-bit samples big-endian (little-endian after
// SetLittleEndianInput), 8-bit samples unsigned (0x80 is silence). 48000 Hz input passes through
// with its width reduced; every other rate goes through a polyphase Kaiser-windowed sinc FIR chosen
// by the rate. The output goes to the derived class in blocks of frames through WriteBlock, whose
// default hands each frame to Write.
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
    // Input frames converted to the filter's type per pass, and output frames per sink block.
    static constexpr int kWorkFrames = 2048;
    static constexpr int kOutputBlockFrames = 2048;
    // Room for the filter tables laid out per group of outputs (see SetupFilter).
    static constexpr int kGroupTableSize = 16384;
    static constexpr int kMaxGroupPhases = 512;

    // The vector code the filter runs: chosen once from the processor; every level gives the same
    // output bit for bit (each output's sum runs in the same order, no fused multiply-add).
    enum class VectorLevel
    {
        plain, // portable C++
        sse2,
        avx2
    };
    // The best level this processor runs.
    static VectorLevel BestVectorLevel();
    // Chooses the level for every converter (for the tests); refuses one the processor lacks.
    static bool SetVectorLevel (VectorLevel level);
    static VectorLevel CurrentVectorLevel();

    CFsBitConv();
    virtual ~CFsBitConv();

    // The sink: one output frame of `channels` signed 16-bit samples, each stored big-endian,
    // left first. Returns true to go on, false to stop the conversion.
    virtual bool Write (const uint8_t* frame, uint8_t channels) = 0;

    // The block sink: `frameCount` output frames in the layout of Write, one after the other.
    // Returns true to go on, false to stop the conversion. The default hands each frame to Write
    // and stops at the first refusal.
    virtual bool WriteBlock (const uint8_t* frames, uint32_t frameCount, uint8_t channels);

    // Stores the input format, sets the continue flag and sets up the filter for `rate`.
    // Refuses (returns false, and Feed then produces nothing) channel counts other than 1 or 2,
    // a rate of 0 and rates below 48000 that have no filter table of their own.
    // The input is big-endian again after Init.
    bool Init (int channels, int bits, uint32_t rate);

    // 16-, 24- and 32-bit input samples stored little-endian (as in WAV files); 8-bit ones stay
    // unsigned. Call after Init.
    void SetLittleEndianInput (bool littleEndian) { mLittleEndian = littleEndian; }

    // Chooses L, the tap count and the coefficient table for `rate`, resets the history and the
    // phase and computes the step. Returns false for a rate without a usable table.
    bool SetupFilter (uint32_t rate);

    // Converts a block of input bytes, handing the output frames it yields to WriteBlock before it
    // returns. Stops early when the sink refuses (the continue flag then reads false). The blocks
    // of one file may be of any size: the output does not depend on how the input is split.
    void Feed (uint32_t byteCount, const uint8_t* data);

    // The resampling path of Feed.
    void Resample (uint32_t byteCount, const uint8_t* data, int bits);

    // The last answer of the sink; true after Init.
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
    // Output groups evaluated together (0 when every output is evaluated on its own).
    int GroupWidth() const { return mGroupWidth; }

protected:
    bool mContinue = true;
    int32_t mPhase = 0;
    int32_t mStep = 0;
    double mOut[2] = { 0.0, 0.0 }; // the last output frame, clipped to [-1, 1]
    bool mReady = false;
    uint32_t mDiscarded = 0;
    int32_t mL = 1;
    int32_t mTaps = 0;

private:
    // A group of outputs that start at one phase: their coefficients, `rows` rows of
    // mGroupWidth values from mGroupTable + offset, and the step to the next group.
    struct Group
    {
        int32_t offset = 0;
        int32_t rows = 0;      // 2K + span
        int32_t span = 0;      // frames from the first output's newest frame to the last one's
        int32_t advance = 0;   // frames taken from this group's first output to the next group's
        int32_t nextPhase = 0; // the phase of the next group's first output
        // Stereo groups: rows before `head` hold zeros for the first half of the outputs, rows
        // from `tail` on zeros for the second half; the wide kernels skip those terms.
        int32_t head = 0;
        int32_t tail = 0;
    };

    template <int Channels>
    void ResampleFrames (const uint8_t* data, uint32_t frames, int bits);
    template <int Channels>
    void LoadFrames (const uint8_t* data, uint32_t frames, int bits);
    template <int Channels>
    bool RunOutputs();
    template <int Channels>
    void EvaluateOne (double* out) const;
    void BuildGroups();
    bool Emit (const double* frames, int count, int channels);
    bool FlushOutput();
    void PassThrough (uint32_t byteCount, const uint8_t* data);

    // The chosen half table is staged here and laid out per phase: for phase p, 2K values from
    // index p * 2K, first the K coefficients met by the newest frames, then the K met by the
    // older ones, so evaluating a phase walks one contiguous run.
    double mStaging[kStagingSize];
    double mCoef[kMaxCoefficients];

    // Per group start phase, the coefficients of mGroupWidth consecutive outputs side by side: row
    // r holds, for each output, the coefficient that meets the r-th newest frame of the group's
    // last output (0 where that frame lies outside the output's 2K). Summing row by row keeps each
    // output's own order of terms, so every output equals its evaluation on its own.
    alignas (32) double mGroupTable[kGroupTableSize];
    Group mGroups[kMaxGroupPhases];
    int16_t mGroupOfPhase[kMaxGroupPhases];
    int32_t mGroupWidth = 0;

    // The input as the filter's type, one row per channel: kHistorySlots frames of history (zero
    // before the first frame) followed by up to kWorkFrames new ones.
    alignas (32) double mWork[2][kHistorySlots + kWorkFrames];
    int32_t mFilled = 0; // frames in mWork
    int32_t mNewest = 0; // index in mWork of the newest frame of the next output (may lie ahead)
    int32_t mWrite = 0;  // frames taken so far, modulo kHistorySlots (the ring position)

    // Output frames waiting for the sink.
    uint8_t mOutput[kOutputBlockFrames * 4];
    int32_t mOutputFrames = 0;

    int32_t mK = 0;
    int32_t mCoefCount = 0;
    bool mConfigured = false;
    bool mLittleEndian = false;

    uint8_t mChannels = 0;
    uint32_t mRate = 0;
    uint8_t mBits = 0;
};

} // namespace mirra

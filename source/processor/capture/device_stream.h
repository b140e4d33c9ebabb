#pragma once

// The device's audio into the host. The device's audio thread writes its 48 kHz stereo blocks into
// a ring (myRecIODeviceCallback); the host's audio thread reads the ring back through a looping
// ring source and a resampler at the host's rate (DeviceAudioStream::processBlock). The ratio
// follows the two clocks: a host-rate meter gives the feed-forward ratio, and a correction on the
// write-ahead distance (proportional plus integral; the integral, which takes up the device's own
// clock error, bounded to +-1000 ppm) steers the rest. The ratio moves 1e-5 per device block towards its target.
//
// Threads: neither audio thread blocks; the ring's samples are handed over through two counts of
// samples since the stream's start (single writer, single reader). The reader reads only samples
// below the write count, and the capture writes only where the reader's published count says the
// samples were read, so no sample is written while it may be read, even when the read overtakes
// the writes. A stream reset is a hand-shake: any thread requests it (a request number), the host
// acknowledges it at the start of a block (it has stopped reading the ring and rewound its side),
// and only then the capture clears the ring and starts again; until the host acknowledges, the
// capture writes nothing. The objects both audio threads use (ring, memory source, resampler)
// are rebuilt on the message thread under the processor's callback lock with the capture held
// off; the old objects are deleted after the lock is released.

#include "processor/capture/diagnostic_lines.h"
#include "processor/capture/engine_clock.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace mirra
{

// The audio-stream flag: 1 while the device's audio streams into the host (the program's, in
// ProcessorObjects).
std::atomic<int>& AudioStreamFlag();

// The device name every device audio input starts with; one rule for the search and the refusal.
bool IsDeviceAudioInputName (const juce::String& name);

class DeviceAudioStream;
class myRecIODeviceCallback;

// The distance (device samples) the ratio control holds the writes ahead of the host's reads, as
// seen after each host read, counting the device samples arrived since the last block: one
// device block (the writes come in blocks), the dip while the control learns the device's clock
// error, and an allowance for the clocks' jitter. The host's block size does not enter: the
// distance is taken after the host's read.
int StreamTargetDistance (int d) noexcept;
// The distance the stream holds for device blocks of d and host blocks of h: the clocks' own
// (above), and never closer than the stream's first rule, 2.5 host blocks and one device block
// plus one host block. With real audio threads, whose scheduling jitters by more than a
// millisecond on a loaded machine, the first rule is what holds for host blocks of 256 and more.
int StreamProgramDistance (int d, int h) noexcept;
// The pre-fill in device blocks: 3h (6h while h < 2d) over d, plus one, but never less than the
// target distance plus the first host read. Small host blocks need the latter: at 64 samples the
// former is one device block, and the first reads overtook the writes.
int StreamPrefillBlocks (int d, int h, int targetDistance) noexcept;

// The ring read back as a looping source. It counts the samples it has read since the stream's
// start (64-bit), so its position in the ring can neither overflow nor go before the ring's start
// however long the stream runs.
class RingReadSource : public juce::PositionableAudioSource
{
public:
    // writer: when given, nothing at or past its write count is read (zeros instead), so the
    // reader never touches a sample the capture has not handed over, even when it overtakes the
    // writes.
    RingReadSource (const juce::AudioBuffer<float>& ringToRead, const myRecIODeviceCallback* writer = nullptr)
        : ring (ringToRead), capture (writer)
    {
    }
    void prepareToPlay (int, double) override {}
    void releaseResources() override {}
    void getNextAudioBlock (const juce::AudioSourceChannelInfo& info) override;
    // A position inside the ring, taken within the current lap of the read.
    void setNextReadPosition (juce::int64 newPosition) override;
    // The position inside the ring.
    juce::int64 getNextReadPosition() const override;
    // Back to the stream's start (the host's side of a stream reset).
    void rewind() noexcept;
    // The samples read since the stream's start, as the capture sees it (it never writes over
    // samples not yet read).
    int64_t getPublishedCount() const noexcept { return published.load (std::memory_order_acquire); }
    // The reads that found samples not yet written (they got zeros: an audible gap). Reader's
    // thread.
    int64_t getStarvedReads() const noexcept { return starvedReads; }
    juce::int64 getTotalLength() const override { return ring.getNumSamples(); }
    bool isLooping() const override { return true; }
    void setLooping (bool) override {}

private:
    const juce::AudioBuffer<float>& ring;
    const myRecIODeviceCallback* capture = nullptr;
    int64_t count = 0;
    int64_t starvedReads = 0;
    std::atomic<int64_t> published { 0 };
};

// The seams the processor fills. Defaults: 226 on the notification bus, nothing on a break (no
// device manager offline), diagnostics on standard output (printed by the message thread: the
// audio threads only queue them).
struct DeviceStreamHooks
{
    // A change of the audio-stream flag (1 started, 0 stopped); the flag is already set.
    std::function<void (int)> announce;
    // The device stopped, failed or sent a block of the wrong size: detach the callback from the
    // device manager and post stopStreamAndRetry to the message thread.
    std::function<void()> streamBroken;
    // One diagnostic line (it begins with a line feed, as printed).
    std::function<void (const char*)> diagnostic;
};

class myRecIODeviceCallback : public juce::AudioIODeviceCallback
{
public:
    explicit myRecIODeviceCallback (DeviceAudioStream& owner);
    ~myRecIODeviceCallback() override;

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs,
                                           int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext& context) override;
    void audioDeviceAboutToStart (juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;
    void audioDeviceError (const juce::String& errorMessage) override;

    // One captured block (the device thread's work, without the output clearing).
    void captureBlock (const float* const* inputs, int numInputs, int numSamples);

    // Sizes and clears the ring for device block d and host block h. False (nothing changed) when
    // d or h is not positive. The caller keeps both audio threads off the ring (see
    // DeviceAudioStream::setUpResampler).
    bool prepareRing (int d, int h);
    // Any thread: requests a stream reset (the capture stays off until the host enables it
    // again). The host acknowledges it at its next block, then the capture clears the ring and
    // both positions and fades the next stream in.
    void resetStream();
    // The host, at the start of its block: the last reset request it has seen, and its
    // acknowledgement (it reads nothing of the ring until the stream starts again).
    uint32_t getResetRequest() const noexcept { return resetRequest.load (std::memory_order_acquire); }
    uint32_t getAcknowledgedReset() const noexcept { return resetAcknowledged.load (std::memory_order_relaxed); }
    void acknowledgeReset (uint32_t request) noexcept { resetAcknowledged.store (request, std::memory_order_release); }
    // No reset is waiting for the host or the capture.
    bool isResetSettled() const noexcept
    {
        return resetDone.load (std::memory_order_acquire) == resetRequest.load (std::memory_order_acquire);
    }
    // The target ratio, cut to six decimals; ignored outside +-1 % of the nominal ratio.
    void setTargetSRF (double x);
    void setRefusedForName (const juce::String& deviceName);

    // Read by the host thread and by tests.
    int getD() const noexcept { return d; }
    int getH() const noexcept { return h; }
    int getN() const noexcept { return N; }
    int getP() const noexcept { return P; }
    // The distance the ratio control steers to (StreamTargetDistance unless overridden).
    int getTargetDistance() const noexcept { return targetDistance; }
    int getRingLength() const noexcept { return N * d; }
    int getWritePosition() const noexcept { return (int) (getWriteCount() % std::max (1, N * d)); }
    // The samples written since the stream's start.
    int64_t getWriteCount() const noexcept { return writeCount.load (std::memory_order_acquire); }
    // The clock's ticks when the last block was written.
    int64_t getLastWriteTicks() const noexcept { return lastWriteTicks.load (std::memory_order_acquire); }
    bool isStreaming() const noexcept;
    bool isCaptureEnabled() const noexcept { return captureEnabled.load (std::memory_order_acquire); }
    void enableCapture() noexcept { captureEnabled.store (true, std::memory_order_release); }
    bool isRefused() const noexcept { return refused.load(); }
    double getTarget() const noexcept { return target.load(); }
    double getCurrentRatio() const noexcept { return currentRatio.load(); }
    void setCurrentRatio (double r) noexcept { currentRatio.store (r); }
    bool isFadeInArmed() const noexcept { return fadeInDone == 0; }
    const juce::AudioBuffer<float>& getRing() const noexcept { return ring; }
    juce::AudioBuffer<float>& getRing() noexcept { return ring; }

    // The reader whose position the capture respects (set with the chain, under the suspension).
    void setReader (const RingReadSource* r) noexcept { reader.store (r); }
    int64_t getOverruns() const noexcept { return overruns.load(); }

    // Holds the capture off while the ring is rebuilt (the capture skips its blocks meanwhile).
    void suspendCapture() noexcept;
    void resumeCapture() noexcept;

    static constexpr double slewStep = 0.00001;

private:
    void breakStream();
    void requestReset() noexcept;
    void clearRingFrom (int start, int count);
    void carryOutReset();

    DeviceAudioStream& owner;
    juce::AudioBuffer<float> ring;
    float* ringData[2] = { nullptr, nullptr };
    std::atomic<int64_t> writeCount { 0 };
    std::atomic<int> streaming { 0 };
    std::atomic<int64_t> lastWriteTicks { 0 };
    int d = 0, N = 0, P = 0, h = 0;
    int targetDistance = 0;
    int fadeInDone = 1;
    std::atomic<double> target { 0.0 };
    std::atomic<double> currentRatio { 1.0 };
    std::atomic<double> risingTolerance { 0.0 }, fallingTolerance { 0.0 }, step { 0.0 };
    std::atomic<bool> captureEnabled { false };
    // The reset hand-shake: requests, the host's acknowledgement, the capture's clearing.
    std::atomic<uint32_t> resetRequest { 0 }, resetAcknowledged { 0 }, resetDone { 0 };
    std::atomic<bool> refused { false };
    std::atomic<bool> suspended { false };
    std::atomic<bool> active { false };
    std::atomic<const RingReadSource*> reader { nullptr };
    std::atomic<int64_t> overruns { 0 };
};

// The streaming half of processBlock with its ring, resampling chain, meter and ratio control.
class DeviceAudioStream
{
public:
    // callbackLock: the processor's callback lock (held by the host around processBlock).
    DeviceAudioStream (const juce::CriticalSection& callbackLock, EngineClock& clock = SystemEngineClock());
    ~DeviceAudioStream();

    DeviceStreamHooks hooks;

    myRecIODeviceCallback* getCallback() noexcept { return callback.get(); }

    // The processor's sizes: the prepared rate, the host block size and the device buffer size.
    void setSizes (double preparedRate, int hostBlockSize, int deviceBufferSize);
    double getPreparedRate() const noexcept { return preparedRate; }
    int getHostBlockSize() const noexcept { return hostBlock; }
    int getDeviceBufferSize() const noexcept { return deviceBlock; }
    // 48000 / prepared rate.
    double nominalRatio() const noexcept;

    // Message thread (or prepareToPlay): rebuilds the ring and the resampling chain for the
    // current sizes at the given ratio, under the callback lock with the capture held off.
    void setUpResampler (float ratio);
    // Deletes the memory source and the resampler (stopStreamAndRetry, releaseResources).
    void deleteChain();

    enum class Result
    {
        bypass,  // the host input passes through (or the buffer holds this block's audio)
        streamed // channels 0 and 1 hold the device audio plus the local mix
    };
    // The host thread, under the callback lock: steps 2 to 8 of processBlock. local, when not
    // null, is rendered into a buffer of its own and added.
    Result processBlock (juce::AudioBuffer<float>& buffer, double currentRate, bool standalone,
                         juce::AudioSource* local);

    // A replacement of the ratio control, for comparisons in the benchmarks: called on every
    // streaming block with what the control sees; returns the target for setTargetSRF, or 0 for
    // none. Empty in the program.
    struct LawInput
    {
        int64_t dist;
        double currentRatio, calcSRF, calcSR;
        int hostBlock;
        bool slotCompleted;
    };
    std::function<double (const LawInput&)> lawOverride;
    // Another target distance (device samples; the pre-fill follows it), for the benchmark's
    // search of the least distance that holds; 0: StreamTargetDistance. Taken by setUpResampler.
    int targetDistanceOverride = 0;

    // The meter marked idle: it starts again at the next streaming block.
    void setMeterIdle() noexcept { meterStart = -1; }
    double getCalcSRF() const noexcept { return mCalcSRF; }

    // What the host side saw, for tests and benchmarks (host thread only).
    struct Telemetry
    {
        int64_t resets = 0;    // host gap or position fault
        int64_t underruns = 0; // the read overtook the writes
        int64_t starved = 0;   // blocks whose read found samples not yet written
        int64_t lastDist = 0;
        int64_t minDist = INT64_MAX, maxDist = INT64_MIN; // while streaming
        double readPosition = 0.0;
    };
    const Telemetry& getTelemetry() const noexcept { return telemetry; }
    void resetDistRange() noexcept
    {
        telemetry.minDist = INT64_MAX;
        telemetry.maxDist = INT64_MIN;
    }
    RingReadSource* getMemorySource() noexcept { return memorySource.get(); }

    // The target decision on one measurement; also used by tests through decideTarget's table.
    // Returns the case (1..6) or 0 for none; the target handed to setTargetSRF in *targetOut.
    int decideTarget (double meanDist, double currentRatio, double* targetOut);
    // The case a distance falls in (first match of the zones), 0 for none.
    static int distCase (int64_t dist, int h) noexcept;
    // The read overtook the writes: w strictly inside (readOld, readNew), or, when the read
    // wrapped or did not move, w >= readOld or w < readNew.
    static bool isUnderrun (int w, int readOld, int readNew) noexcept
    {
        return readNew > readOld ? (w > readOld && w < readNew) : (w >= readOld || w < readNew);
    }
    // calcSR from measured rates: their mean when more than 10 lie strictly within 0.1 % of p.
    static double trustedRate (const double* rates, int count, double p) noexcept;

    void announce (int value);
    void diagnostic (const char* line);

    const juce::CriticalSection& lock() noexcept { return callbackLock; }
    EngineClock& getClock() noexcept { return clock; }

private:
    friend class myRecIODeviceCallback;
    void streamReset();
    void rewindHostSide();
    void initialiseMeter (int64_t nowMs, int64_t nowTicks);
    bool updateMeter (int64_t nowMs, int64_t nowTicks, int n);
    void addLocal (juce::AudioBuffer<float>& buffer, int n, juce::AudioSource* local);
    void decideOnDistance (int64_t dist, int64_t nowTicks, int64_t freq, int n, double t);

    const juce::CriticalSection& callbackLock;
    EngineClock& clock;
    DiagnosticLines diagnosticLines;
    std::unique_ptr<myRecIODeviceCallback> callback;
    std::unique_ptr<RingReadSource> memorySource;
    std::unique_ptr<juce::ResamplingAudioSource> resampler;

    double preparedRate = 48000.0;
    int hostBlock = 512;
    int deviceBlock = 250;

    // Host side.
    double read = 0.0;
    int64_t lastBlockTicks = -1;
    juce::AudioBuffer<float> renderBuffer, localBuffer;

    struct MeterSlot
    {
        int64_t windowStartMs = -1;
        int64_t windowTicks = 0;
        int64_t startMs = 0;
        int64_t count = 0;
        double rate = 0.0;
    };
    MeterSlot slots[20];
    int64_t meterStart = -1;
    double mCalcSRF = 1.0;
    double calcSR = 48000.0;

    // The correction on the distance: decided once a second of host samples.
    int64_t samplesSinceDecision = 0;
    double distSum = 0.0;
    int64_t distCount = 0;
    double integral = 0.0;
    double lastError = 0.0;
    bool hasLastError = false;

    Telemetry telemetry;
};

} // namespace mirra

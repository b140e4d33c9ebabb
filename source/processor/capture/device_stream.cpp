#include "processor/capture/device_stream.h"

#include "platform/audio_device_policy.h"

#include "model/app/notification_bus.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <thread>

namespace mirra
{

namespace
{
// The distance control: a proportional and an integral term on the write-ahead distance, tuned
// for a critically damped loop with a time constant of 20 s (one decision per second; the
// distance moves 48000 device samples per second per unit of ratio error).
constexpr double loopRate = 0.1;                            // 1 / 10 s
constexpr double kProportional = 2.0 * loopRate / 48000.0;  // per device sample
constexpr double kIntegral = loopRate * loopRate / 48000.0; // per device sample and second
constexpr double accumulatedLimit = 0.001;                  // the integral: +-1000 ppm of clock offset
constexpr double proportionalLimit = 0.001;                 // the proportional part: +-1000 ppm

// How far the distance sinks below its set point while the control learns a device clock that
// is off by the most the integral takes up: the integral is held while the distance comes back
// to its set point, and the proportional part alone leaves it 48000 x 0.001 / (2 x 0.1) = 240
// samples short of it.
constexpr int learningDip = (int) (48000.0 * accumulatedLimit / (2.0 * loopRate));
// The rest of the clocks' jitter: the resampler reads a few samples past its position, the ratio
// moves in steps of 1e-5, and the distance is steered on its mean over a second.
constexpr int jitterAllowance = 48; // 1 ms
// The slowest host rate: a host block then takes the most device samples.
constexpr double lowestHostRate = 44100.0;
} // namespace

int StreamTargetDistance (int d) noexcept
{
    // The writes come in blocks of d: just before a block arrives the reads stand d closer to
    // the writes than on the mean.
    return d + learningDip + jitterAllowance;
}

int StreamProgramDistance (int d, int h) noexcept
{
    const int firstRule = (int) std::ceil (std::max (2.5 * h, (double) (d + h)));
    return std::max (StreamTargetDistance (d), firstRule);
}

int StreamPrefillBlocks (int d, int h, int targetDistance) noexcept
{
    if (d <= 0 || h <= 0)
        return 1;
    const int base = h < 2 * d ? 6 * h : 3 * h;
    // Enough for the first host read and still the target distance ahead of it: a host block
    // takes up to h x 48000 / 44100 device samples.
    const int firstRead = (int) std::ceil (h * 48000.0 / lowestHostRate);
    const int needed = (targetDistance + firstRead + d - 1) / d;
    return std::max (base / d + 1, needed);
}

bool IsDeviceAudioInputName (const juce::String& name)
{
    return IsDeviceAudioInput (name);
}

//==============================================================================
void RingReadSource::getNextAudioBlock (const juce::AudioSourceChannelInfo& info)
{
    const int length = ring.getNumSamples();
    if (length <= 0)
    {
        info.clearActiveBufferRegion();
        return;
    }
    const int channels = std::min (ring.getNumChannels(), info.buffer->getNumChannels());
    // Only samples the capture has handed over: below its write count (none when the read has
    // overtaken the writes).
    int64_t readable = info.numSamples;
    if (capture != nullptr)
        readable = juce::jlimit ((int64_t) 0, (int64_t) info.numSamples, capture->getWriteCount() - count);
    int done = 0;
    bool starved = false;
    while (done < info.numSamples)
    {
        const int pos = (int) (count % length);
        const int span = std::min (info.numSamples - done, length - pos);
        const int fromRing = (int) juce::jlimit ((int64_t) 0, (int64_t) span, readable - done);
        // Raw reads: the ring's clear flag belongs to the capture thread.
        for (int ch = 0; ch < info.buffer->getNumChannels(); ++ch)
        {
            float* dest = info.buffer->getWritePointer (ch, info.startSample + done);
            if (ch < channels && fromRing > 0)
                juce::FloatVectorOperations::copy (dest, ring.getReadPointer (ch, pos), fromRing);
            if (span > fromRing || ch >= channels)
                juce::FloatVectorOperations::clear (dest + (ch < channels ? fromRing : 0),
                                                    ch < channels ? span - fromRing : span);
        }
        if (fromRing < span)
            starved = true;
        done += span;
        count += span;
    }
    if (starved)
        ++starvedReads;
    published.store (count, std::memory_order_release);
}

juce::int64 RingReadSource::getNextReadPosition() const
{
    const int length = ring.getNumSamples();
    return length > 0 ? count % length : 0;
}

void RingReadSource::setNextReadPosition (juce::int64 newPosition)
{
    const juce::int64 length = ring.getNumSamples();
    if (length <= 0)
        return;
    count = count - count % length + ((newPosition % length) + length) % length;
    published.store (count, std::memory_order_release);
}

void RingReadSource::rewind() noexcept
{
    count = 0;
    published.store (0, std::memory_order_release);
}

//==============================================================================
myRecIODeviceCallback::myRecIODeviceCallback (DeviceAudioStream& o) : owner (o) {}

myRecIODeviceCallback::~myRecIODeviceCallback() = default;

bool myRecIODeviceCallback::isStreaming() const noexcept
{
    return streaming.load (std::memory_order_acquire) != 0 && isResetSettled();
}

void myRecIODeviceCallback::suspendCapture() noexcept
{
    suspended.store (true);
    while (active.load())
        std::this_thread::yield();
}

void myRecIODeviceCallback::resumeCapture() noexcept
{
    suspended.store (false);
}

bool myRecIODeviceCallback::prepareRing (int newD, int newH)
{
    if (newD <= 0 || newH <= 0)
        return false;
    writeCount.store (0);
    streaming.store (0);
    owner.announce (0);

    int blocks = std::max (10 * newH, 10 * newD) / newD;
    if (blocks < 2)
        blocks = 2;
    if (newH < 2 * newD)
        blocks *= 8;
    const int length = blocks * newD;
    if (ring.getNumSamples() != length || ring.getNumChannels() != 2)
        ring.setSize (2, length);
    // From here on the ring is written through raw pointers only: the buffer's own clear flag
    // would be shared by both audio threads.
    ringData[0] = ring.getWritePointer (0);
    ringData[1] = ring.getWritePointer (1);
    clearRingFrom (0, length);

    captureEnabled.store (false);
    // Both audio threads are held off: whatever reset was asked for is done with this clearing.
    const uint32_t request = resetRequest.load();
    resetAcknowledged.store (request);
    resetDone.store (request);
    d = newD;
    h = newH;
    N = blocks;
    // The pre-fill is sized from the clocks' distance; for the larger blocks the first rule's own
    // pre-fill, which is kept, lies above it.
    const int clockDistance =
        owner.targetDistanceOverride > 0 ? owner.targetDistanceOverride : StreamTargetDistance (newD);
    targetDistance = owner.targetDistanceOverride > 0 ? clockDistance : StreamProgramDistance (newD, newH);
    P = StreamPrefillBlocks (newD, newH, clockDistance);
    fadeInDone = 1;
    target.store (0.0);
    return true;
}

void myRecIODeviceCallback::resetStream()
{
    captureEnabled.store (false, std::memory_order_release);
    target.store (0.0);
    requestReset();
}

void myRecIODeviceCallback::requestReset() noexcept
{
    resetRequest.fetch_add (1, std::memory_order_acq_rel);
}

// The capture thread, once the host has acknowledged the request: nothing reads the ring now.
void myRecIODeviceCallback::carryOutReset()
{
    clearRingFrom (0, ring.getNumSamples());
    writeCount.store (0, std::memory_order_release);
    streaming.store (0, std::memory_order_release);
    fadeInDone = 0;
    owner.announce (0);
}

void myRecIODeviceCallback::setTargetSRF (double x)
{
    const double nominal = owner.nominalRatio();
    if (! (x >= nominal * 0.99 && x <= nominal * 1.01))
        return;
    step = slewStep;
    risingTolerance = slewStep;
    fallingTolerance = slewStep;
    const float cut = (float) ((int) (x * 1000000)) / 1000000;
    target.store ((double) cut);
}

void myRecIODeviceCallback::setRefusedForName (const juce::String& deviceName)
{
    refused.store (! IsDeviceAudioInputName (deviceName));
}

void myRecIODeviceCallback::clearRingFrom (int start, int count)
{
    const int length = ring.getNumSamples();
    if (length <= 0)
        return;
    count = std::min (count, length);
    start = ((start % length) + length) % length;
    const int first = std::min (count, length - start);
    for (auto* data : ringData)
    {
        juce::FloatVectorOperations::clear (data + start, first);
        if (count > first)
            juce::FloatVectorOperations::clear (data, count - first);
    }
}

void myRecIODeviceCallback::breakStream()
{
    // The ring is cleared once the host has let go of it (the reset hand-shake), never under a
    // read of the host's.
    requestReset();
    streaming.store (0, std::memory_order_release);
    owner.announce (0);
    if (owner.hooks.streamBroken)
        owner.hooks.streamBroken();
}

void myRecIODeviceCallback::audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs,
                                                              float* const* outputs, int numOutputs, int numSamples,
                                                              const juce::AudioIODeviceCallbackContext&)
{
    for (int ch = 0; ch < numOutputs; ++ch)
        if (outputs[ch] != nullptr && numSamples > 0)
            juce::FloatVectorOperations::clear (outputs[ch], numSamples);
    captureBlock (inputs, numInputs, numSamples);
}

void myRecIODeviceCallback::captureBlock (const float* const* inputs, int numInputs, int n)
{
    if (suspended.load())
        return;
    active.store (true);
    if (suspended.load())
    {
        active.store (false);
        return;
    }
    struct Leave
    {
        std::atomic<bool>& flag;
        ~Leave() { flag.store (false); }
    } leave { active };

    const uint32_t request = resetRequest.load (std::memory_order_acquire);
    if (resetDone.load (std::memory_order_relaxed) != request)
    {
        // A reset waits until the host has stopped reading (it acknowledges at the start of its
        // next block); meanwhile nothing is written.
        if (reader.load() != nullptr && resetAcknowledged.load (std::memory_order_acquire) != request)
            return;
        carryOutReset();
        resetDone.store (request, std::memory_order_release);
    }
    if (! captureEnabled.load (std::memory_order_acquire) || refused.load() || d <= 0)
        return;

    if (n != d)
    {
        char line[64];
        std::snprintf (line, sizeof line, "\nStrange Request (A) %d", n);
        owner.diagnostic (line);
        breakStream();
        return;
    }

    const int length = ring.getNumSamples();
    const int64_t written = writeCount.load (std::memory_order_relaxed);
    // A block that would overwrite samples the reader has not read yet is dropped (the host
    // stalled; its gap check restarts the stream).
    if (const auto* r = reader.load())
        if (r->getPublishedCount() + length - written < d)
        {
            overruns.fetch_add (1);
            return;
        }
    int w = (int) (written % length);
    if (numInputs >= 2 && inputs != nullptr && inputs[0] != nullptr && inputs[1] != nullptr)
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            float* dest = ringData[ch] + w;
            const float* src = inputs[ch];
            if (fadeInDone == 0)
                for (int i = 0; i < d; ++i)
                    dest[i] = src[i] * ((float) i / (float) d);
            else
                juce::FloatVectorOperations::copy (dest, src, d);
        }
        fadeInDone = 1;
        lastWriteTicks.store (owner.clock.ticks(), std::memory_order_relaxed);
        writeCount.store (written + d, std::memory_order_release);
    }

    if (streaming.load (std::memory_order_relaxed) == 0)
    {
        if (writeCount.load (std::memory_order_relaxed) >= (int64_t) d * P)
        {
            streaming.store (1, std::memory_order_release);
            owner.announce (1);
        }
        target.store (0.0);
        return;
    }

    const double t = target.load();
    if (t == 0.0)
        return;
    const double c = currentRatio.load();
    char line[96];
    if (t > c)
    {
        if (t - c > 1.5 * risingTolerance)
        {
            currentRatio.store (c + step);
            std::snprintf (line, sizeof line, "\n set setResamplingRatio (1) %f  currentSRF:%f", c + step, c);
        }
        else
        {
            currentRatio.store (t);
            std::snprintf (line, sizeof line, "\n set setResamplingRatio (2) %f currentSRF:%f", t, c);
        }
        owner.diagnostic (line);
    }
    else if (t < c)
    {
        if (c - t > 1.5 * fallingTolerance)
        {
            currentRatio.store (c - step);
            std::snprintf (line, sizeof line, "\n set setResamplingRatio (3) %f currentSRF:%f", c - step, c);
        }
        else
        {
            currentRatio.store (t);
            std::snprintf (line, sizeof line, "\n set setResamplingRatio (4) %f currentSRF:%f", t, c);
        }
        owner.diagnostic (line);
    }
}

void myRecIODeviceCallback::audioDeviceAboutToStart (juce::AudioIODevice* device)
{
    setRefusedForName (device != nullptr ? device->getName() : juce::String());
}

void myRecIODeviceCallback::audioDeviceStopped()
{
    breakStream();
}

void myRecIODeviceCallback::audioDeviceError (const juce::String&)
{
    breakStream();
}

//==============================================================================
DeviceAudioStream::DeviceAudioStream (const juce::CriticalSection& lockToUse, EngineClock& clockToUse)
    : callbackLock (lockToUse), clock (clockToUse), callback (std::make_unique<myRecIODeviceCallback> (*this))
{
}

DeviceAudioStream::~DeviceAudioStream()
{
    deleteChain();
}

void DeviceAudioStream::setSizes (double rate, int hostBlockSize, int deviceBufferSize)
{
    const juce::ScopedLock sl (callbackLock);
    preparedRate = rate;
    hostBlock = hostBlockSize;
    deviceBlock = deviceBufferSize;
}

double DeviceAudioStream::nominalRatio() const noexcept
{
    return preparedRate > 0.0 ? 48000.0 / preparedRate : 1.0;
}

void DeviceAudioStream::announce (int value)
{
    if (AudioStreamFlag().exchange (value) == value)
        return;
    if (hooks.announce)
        hooks.announce (value);
    else
        NotifyListeners (NOTIFY_AUDIO_STREAM, value, 0.0f);
}

void DeviceAudioStream::diagnostic (const char* line)
{
    if (hooks.diagnostic)
        hooks.diagnostic (line);
    else
        diagnosticLines.add (line); // printed on the message thread
}

void DeviceAudioStream::deleteChain()
{
    std::unique_ptr<juce::ResamplingAudioSource> oldResampler;
    std::unique_ptr<RingReadSource> oldMemory;
    {
        const juce::ScopedLock sl (callbackLock);
        if (callback != nullptr)
        {
            callback->suspendCapture();
            callback->setReader (nullptr);
            callback->resumeCapture();
        }
        oldResampler = std::move (resampler);
        oldMemory = std::move (memorySource);
    }
    if (oldResampler != nullptr)
        oldResampler->releaseResources();
}

void DeviceAudioStream::setUpResampler (float ratio)
{
    deleteChain();
    if (callback == nullptr)
        return;
    const juce::ScopedLock sl (callbackLock);
    callback->suspendCapture();
    if (callback->prepareRing (deviceBlock, hostBlock))
    {
        memorySource = std::make_unique<RingReadSource> (callback->getRing(), callback.get());
        callback->setReader (memorySource.get());
        resampler = std::make_unique<juce::ResamplingAudioSource> (memorySource.get(), false, 2);
        resampler->setResamplingRatio (ratio);
        resampler->prepareToPlay (hostBlock, preparedRate);
        callback->setCurrentRatio (ratio);
    }
    read = 0.0;
    meterStart = -1;
    callback->resumeCapture();
}

void DeviceAudioStream::rewindHostSide()
{
    // The chain keeps its objects: the resampler is flushed and set back to the nominal ratio, so
    // the host's audio thread allocates nothing here.
    const double nominal = nominalRatio();
    if (resampler != nullptr)
    {
        resampler->flushBuffers();
        resampler->setResamplingRatio (nominal);
    }
    if (memorySource != nullptr)
        memorySource->rewind();
    callback->setCurrentRatio (nominal);
    read = 0.0;
    meterStart = -1;
}

void DeviceAudioStream::streamReset()
{
    announce (0);
    callback->resetStream();
    rewindHostSide();
    // The host asked, and reads nothing more of this stream: acknowledged at once.
    callback->acknowledgeReset (callback->getResetRequest());
}

void DeviceAudioStream::initialiseMeter (int64_t nowMs, int64_t nowTicks)
{
    meterStart = nowMs;
    for (int k = 0; k < 20; ++k)
    {
        auto& s = slots[k];
        s.startMs = meterStart + 1000 * (k + 1);
        s.windowStartMs = -1;
        s.windowTicks = nowTicks;
        s.count = 0;
        s.rate = 0.0;
    }
    mCalcSRF = (double) (float) (48000.0 / preparedRate);
    calcSR = preparedRate;
    lastBlockTicks = -1;
    samplesSinceDecision = 0;
    distSum = 0.0;
    distCount = 0;
    integral = 0.0;
    lastError = 0.0;
    hasLastError = false;
}

bool DeviceAudioStream::updateMeter (int64_t nowMs, int64_t nowTicks, int n)
{
    bool completed = false;
    const int64_t freq = clock.ticksPerSecond();
    for (auto& s : slots)
    {
        if (s.startMs >= 0 && nowMs < s.startMs)
        {
            // The window opens with this block, which it counts.
            s.count = n;
            s.windowStartMs = nowMs;
            s.windowTicks = nowTicks;
            continue;
        }
        s.startMs = -1;
        if (s.windowStartMs < 0)
        {
            s.count = n;
            s.windowStartMs = nowMs;
            s.windowTicks = nowTicks;
        }
        else if (nowMs - s.windowStartMs >= 20000)
        {
            const int64_t dt = nowTicks - s.windowTicks;
            s.rate = dt > 0 ? (double) s.count * (double) freq / (double) dt : 0.0;
            s.count = n;
            s.windowStartMs = nowMs;
            s.windowTicks = nowTicks;
            completed = true;
        }
        else
            s.count += n;
    }
    return completed;
}

double DeviceAudioStream::trustedRate (const double* rates, int count, double p) noexcept
{
    double sum = 0.0;
    int trusted = 0;
    for (int i = 0; i < count; ++i)
        if (rates[i] > 0.999 * p && rates[i] < 1.001 * p)
        {
            sum += rates[i];
            ++trusted;
        }
    return trusted > 10 ? sum / trusted : p;
}

int DeviceAudioStream::distCase (int64_t dist, int hostBlockSize) noexcept
{
    const int64_t hh = hostBlockSize;
    if (dist > 5 * hh)
        return 1;
    if (dist > 4 * hh)
        return 2;
    if (dist < hh / 2)
        return 4;
    if (dist < hh)
        return 3;
    if (dist > 3 * hh)
        return 5;
    if (dist < 2 * hh)
        return 6;
    return 0;
}

int DeviceAudioStream::decideTarget (double meanDist, double, double* targetOut)
{
    // The set point: the distance the pre-fill starts the stream at (see StreamTargetDistance).
    const double setPoint = callback->getTargetDistance();
    const double error = meanDist - setPoint;
    const double proportional = kProportional * error;
    // The integral learns the clock offset only while the distance is not already coming back to
    // the set point: a distance that the proportional part is closing (the stream's start, a
    // step) is a position error, not a rate error, and integrating it would wind up and overshoot.
    // The first decision has nothing to compare with: its error is the pre-fill's position, not
    // yet a rate, and is left out of the integral.
    const bool closing = hasLastError && std::abs (error) < std::abs (lastError) && (error > 0) == (lastError > 0);
    if (hasLastError && ! closing)
        integral = juce::jlimit (-accumulatedLimit, accumulatedLimit, integral + kIntegral * error);
    lastError = error;
    hasLastError = true;
    const double correction = juce::jlimit (-proportionalLimit, proportionalLimit, proportional) + integral;
    const double newTarget = mCalcSRF * (1.0 + correction);
    if (targetOut != nullptr)
        *targetOut = newTarget;
    callback->setTargetSRF (newTarget);
    return distCase ((int64_t) std::llround (meanDist), hostBlock);
}

void DeviceAudioStream::decideOnDistance (int64_t dist, int64_t nowTicks, int64_t freq, int n, double t)
{
    // The control works on the distance to where the writes stand now: the last write position
    // plus the device samples arrived since (at most one block), so the device's block steps do
    // not alias into the once-a-second mean.
    const double sinceWrite = (double) (nowTicks - callback->getLastWriteTicks()) / (double) freq * 48000.0;
    distSum += (double) dist + juce::jlimit (0.0, (double) callback->getD(), sinceWrite);
    ++distCount;
    samplesSinceDecision += n;
    if (samplesSinceDecision >= (int64_t) preparedRate)
    {
        const double meanDist = distSum / (double) distCount;
        double newTarget = 0.0;
        const int decided = decideTarget (meanDist, t, &newTarget);
        if (decided != 0)
        {
            char line[160];
            std::snprintf (line, sizeof line, "\nSet target  (%d) SRF %f with Dist:%ld with mCalcSRF:%f CalcSR:%f",
                           decided, newTarget, (long) dist, mCalcSRF, calcSR);
            diagnostic (line);
        }
        samplesSinceDecision = 0;
        distSum = 0.0;
        distCount = 0;
    }
}

void DeviceAudioStream::addLocal (juce::AudioBuffer<float>& buffer, int n, juce::AudioSource* local)
{
    if (local == nullptr || n <= 0)
        return;
    localBuffer.setSize (2, n, false, false, true);
    localBuffer.clear();
    local->getNextAudioBlock (juce::AudioSourceChannelInfo (&localBuffer, 0, n));
    for (int ch = 0; ch < std::min (2, buffer.getNumChannels()); ++ch)
        buffer.addFrom (ch, 0, localBuffer, ch, 0, n);
}

DeviceAudioStream::Result DeviceAudioStream::processBlock (juce::AudioBuffer<float>& buffer, double currentRate,
                                                           bool standalone, juce::AudioSource* local)
{
    const int n = buffer.getNumSamples();
    if (callback == nullptr)
        return Result::bypass;
    // The reset hand-shake: a reset asked for elsewhere (the capture at a break, the message
    // thread) is acknowledged here, at a block boundary, once this side has let go of the ring.
    const uint32_t request = callback->getResetRequest();
    if (request != callback->getAcknowledgedReset())
    {
        rewindHostSide();
        callback->acknowledgeReset (request);
    }
    if (currentRate < 44100.0 || currentRate > 96000.0 || currentRate != preparedRate)
        return Result::bypass;

    const int64_t nowTicks = clock.ticks();
    const int64_t nowMs = clock.milliseconds();
    const bool streamingNow = callback->isStreaming() && resampler != nullptr && memorySource != nullptr;
    bool slotCompleted = false;
    if (meterStart >= 0 && streamingNow)
        slotCompleted = updateMeter (nowMs, nowTicks, n);
    else
        initialiseMeter (nowMs, nowTicks);

    if (standalone)
        return Result::bypass;

    const juce::ScopedNoDenormals noDenormals;
    for (int ch = 2; ch < buffer.getNumChannels(); ++ch)
        buffer.clear (ch, 0, n);

    if (! streamingNow)
    {
        buffer.clear();
        callback->enableCapture();
        addLocal (buffer, n, local);
        return Result::streamed;
    }
    // Hosts send empty blocks (and split blocks): an empty one has nothing to read or check.
    if (n == 0)
        return Result::streamed;

    const int64_t freq = clock.ticksPerSecond();
    if (lastBlockTicks >= 0)
    {
        const float blockDuration = (float) hostBlock / (float) preparedRate;
        const float elapsed = (float) ((double) (nowTicks - lastBlockTicks) / (double) freq);
        if (elapsed > 7.0f * blockDuration)
        {
            ++telemetry.resets;
            streamReset();
            return Result::bypass;
        }
    }
    lastBlockTicks = nowTicks;
    const double t = callback->getCurrentRatio();
    resampler->setResamplingRatio (t);

    const int length = callback->getRingLength();
    if (memorySource->getNextReadPosition() < 0)
    {
        ++telemetry.resets;
        streamReset();
        return Result::bypass;
    }

    renderBuffer.setSize (2, n, false, false, true);
    const int64_t starvedBefore = memorySource->getStarvedReads();
    resampler->getNextAudioBlock (juce::AudioSourceChannelInfo (&renderBuffer, 0, n));
    if (memorySource->getStarvedReads() != starvedBefore)
        ++telemetry.starved;
    for (int ch = 0; ch < std::min (2, buffer.getNumChannels()); ++ch)
        buffer.copyFrom (ch, 0, renderBuffer, ch, 0, n);

    const int readOld = (int) read;
    read += t * n;
    if (read >= length)
        read = (read - (int) read) + ((int) read % length);
    const int readNew = (int) read;
    const int w = callback->getWritePosition();
    const int64_t dist = ((int64_t) w + length - readNew) % length;
    telemetry.lastDist = dist;
    telemetry.minDist = std::min (telemetry.minDist, dist);
    telemetry.maxDist = std::max (telemetry.maxDist, dist);
    telemetry.readPosition = read;

    if (slotCompleted)
    {
        double rates[20];
        for (int k = 0; k < 20; ++k)
            rates[k] = slots[k].rate;
        calcSR = trustedRate (rates, 20, preparedRate);
        mCalcSRF = 48000.0 / calcSR;
    }

    if (lawOverride)
    {
        const double x = lawOverride ({ dist, t, mCalcSRF, calcSR, hostBlock, slotCompleted });
        if (x != 0.0)
            callback->setTargetSRF (x);
    }
    else
    {
        decideOnDistance (dist, nowTicks, freq, n, t);
    }

    const bool underrun = isUnderrun (w, readOld, readNew);
    if (underrun)
    {
        char line[128];
        std::snprintf (line, sizeof line, "\ncheckUnderrun error!!!! Write:%d ReadOld:%d ReadNew:%d", w, readOld,
                       readNew);
        diagnostic (line);
        ++telemetry.underruns;
        streamReset();
        return Result::bypass;
    }

    addLocal (buffer, n, local);
    return Result::streamed;
}

} // namespace mirra

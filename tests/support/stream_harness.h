#pragma once

// A virtual-time harness for the device audio stream: a simulated device delivers blocks of d
// samples at k d / (48000 (1 + devicePpm 1e-6)) seconds, the host asks for blocks of h samples at
// j h / (R (1 + hostPpm 1e-6)); both are called in time order on one thread, with the engine's
// clock set to each event's time. Deterministic: hours of streaming in seconds, no audio hardware.
//
// The device signal: channel 0 carries one impulse a second (device sample index multiple of
// 48000), channel 1 a 1 kHz sine at amplitude 0.5. The host output's impulses give the latency.

#include "processor/capture/device_stream.h"
#include "program/program_objects.h"

#include <cmath>
#include <functional>
#include <string>
#include <vector>

namespace testsupport
{

struct StreamCase
{
    double hostRate = 48000.0;
    int hostBlock = 512;
    int deviceBlock = 480;
    double devicePpm = 0.0;
    double hostPpm = 0.0;
};

class StreamHarness
{
public:
    explicit StreamHarness (const StreamCase& c, bool keepLines = false) : cfg (c)
    {
        stream.hooks.announce = [this] (int v) { announcements.push_back (v); };
        stream.hooks.diagnostic = [this, keepLines] (const char* line)
        {
            if (keepLines)
                lines.emplace_back (line);
        };
        // The device manager detaches the callback: no more device blocks reach it.
        stream.hooks.streamBroken = [this]
        {
            ++breaks;
            deviceStopped = true;
        };
        stream.setSizes (cfg.hostRate, cfg.hostBlock, cfg.deviceBlock);
        stream.setUpResampler ((float) (48000.0 / cfg.hostRate));
        devicePeriod = cfg.deviceBlock / (48000.0 * (1.0 + cfg.devicePpm * 1e-6));
        hostPeriod = cfg.hostBlock / (cfg.hostRate * (1.0 + cfg.hostPpm * 1e-6));
        deviceBuffer.setSize (2, cfg.deviceBlock);
        hostBuffer.setSize (2, cfg.hostBlock);
    }

    // Called after every host block with its output and the block's start time in seconds.
    std::function<void (const juce::AudioBuffer<float>&, double)> onHostBlock;
    // Overrides the next device block's size once (fault injection).
    int nextDeviceBlockSize = 0;
    // Skips device blocks while set (the device stalls).
    bool deviceStopped = false;
    // Skips host blocks while set (the host stalls).
    bool hostStopped = false;

    double now() const { return std::min (nextDeviceTime(), nextHostTime()); }

    // Steps events until the virtual time reaches endSeconds.
    void runUntil (double endSeconds)
    {
        for (;;)
        {
            const double td = nextDeviceTime();
            const double th = nextHostTime();
            const double t = std::min (td, th);
            if (t > endSeconds)
                break;
            clock.setSeconds (t);
            if (td <= th)
                deviceStep();
            else
                hostStep (t);
        }
    }

    // Time of the impulse in device sample index k (seconds).
    double deviceSampleTime (int64_t k) const { return (double) k / (48000.0 * (1.0 + cfg.devicePpm * 1e-6)); }

    mirra::ScopedProgram program; // a fresh program: the audio-stream flag starts at 0
    StreamCase cfg;
    juce::CriticalSection lock;
    mirra::VirtualEngineClock clock;
    mirra::DeviceAudioStream stream { lock, clock };
    std::vector<int> announcements;
    std::vector<std::string> lines;
    int breaks = 0;
    int64_t deviceBlocks = 0, hostBlocks = 0;
    int64_t deviceSamples = 0;
    double devicePeriod = 0.0, hostPeriod = 0.0;
    juce::AudioSource* local = nullptr;
    mirra::DeviceAudioStream::Result lastResult {};

private:
    double nextDeviceTime() const { return (double) (deviceBlocks + 1) * devicePeriod; }
    double nextHostTime() const { return (double) (hostBlocks + 1) * hostPeriod; }

    void deviceStep()
    {
        ++deviceBlocks;
        if (deviceStopped)
            return;
        int n = cfg.deviceBlock;
        if (nextDeviceBlockSize > 0)
        {
            n = nextDeviceBlockSize;
            nextDeviceBlockSize = 0;
            deviceBuffer.setSize (2, n, false, false, true);
        }
        auto* a = deviceBuffer.getWritePointer (0);
        auto* b = deviceBuffer.getWritePointer (1);
        for (int i = 0; i < n; ++i)
        {
            const int64_t k = deviceSamples + i;
            a[i] = (k % 48000) == 0 ? 1.0f : 0.0f;
            b[i] =
                0.5f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * (double) (k % 48) / 48000.0);
        }
        deviceSamples += n;
        const float* inputs[2] = { a, b };
        stream.getCallback()->captureBlock (inputs, 2, n);
        deviceBuffer.setSize (2, cfg.deviceBlock, false, false, true);
    }

    void hostStep (double t)
    {
        ++hostBlocks;
        if (hostStopped)
            return;
        hostBuffer.clear();
        {
            const juce::ScopedLock sl (lock);
            lastResult = stream.processBlock (hostBuffer, cfg.hostRate, false, local);
        }
        if (onHostBlock)
            onHostBlock (hostBuffer, t);
    }

    juce::AudioBuffer<float> deviceBuffer, hostBuffer;
};

// Follows the impulses in the host output: the latency of each (seconds) from its device time.
struct LatencyProbe
{
    explicit LatencyProbe (const StreamHarness& h) : harness (h) {}

    void feed (const juce::AudioBuffer<float>& out, double blockTime)
    {
        const double rate = harness.cfg.hostRate * (1.0 + harness.cfg.hostPpm * 1e-6);
        const float* x = out.getReadPointer (0);
        for (int i = 0; i < out.getNumSamples(); ++i)
        {
            // The peak of a resampled impulse: above the threshold and the largest of its run.
            if (x[i] > 0.3f)
            {
                if (x[i] > peakValue)
                {
                    peakValue = x[i];
                    peakTime = blockTime + i / rate;
                }
            }
            else if (peakValue > 0.0f)
            {
                // The impulse left the device at the last whole second of device time before.
                const double deviceRate = 48000.0 * (1.0 + harness.cfg.devicePpm * 1e-6);
                const double impulseIndex = std::floor (peakTime * deviceRate / 48000.0) * 48000.0;
                latencies.push_back (peakTime - harness.deviceSampleTime ((int64_t) impulseIndex));
                times.push_back (peakTime);
                peakValue = 0.0f;
            }
        }
    }

    const StreamHarness& harness;
    std::vector<double> latencies, times;
    float peakValue = 0.0f;
    double peakTime = 0.0;
};

} // namespace testsupport

// The device audio stream over device clock errors, host rates and host block sizes, two simulated
// hours per case in virtual time, with the ratio control of the program beside the first design's
// table (kept here only, for the comparison); then the time processBlock takes while streaming
// with 16 local pads sounding.
//
// Usage: stream_bench WORKDIR [HOURS [SMALL_BLOCK_HOURS]] [quick]
// (host blocks of 64 and 128 samples have no goal; they may run for a shorter time)
#include "support/stream_harness.h"

#include "link/device/link_flags.h"
#include "model/files/folders.h"
#include "model/files/pad_sample_data.h"
#include "model/record/pad_sample_info.h"
#include "model/record/param_accessor.h"
#include "model/record/project_record.h"
#include "processor/engine/audio_engine.h"
#include "sample/format/device_sample_file.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <thread>

#include <time.h>

using namespace mirra;
using testsupport::LatencyProbe;
using testsupport::StreamCase;
using testsupport::StreamHarness;

namespace
{
// The first design's target table: decided when a meter slot completes; targets outside 0.5..2.0
// refused.
double FirstDesignLaw (const DeviceAudioStream::LawInput& in)
{
    if (! in.slotCompleted)
        return 0.0;
    const int64_t h = in.hostBlock;
    double x = 0.0;
    if (in.dist > 5 * h)
        x = in.calcSRF + 0.00001;
    else if (in.dist > 4 * h)
        x = in.calcSRF + 0.000005;
    else if (in.dist < h / 2)
        x = in.currentRatio - 0.00001;
    else if (in.dist < h)
        x = in.currentRatio - 0.000005;
    else if (in.dist > 3 * h || in.dist < 2 * h)
        x = in.calcSRF;
    if (x < 0.5 || x > 2.0)
        return 0.0;
    return x;
}

struct Outcome
{
    int64_t resets = 0, underruns = 0, overruns = 0;
    double settle = -1.0;    // seconds; -1 never settled
    double worstAfter = 0.0; // largest ratio error after settling
    double worstLastHour = 0.0;
    int64_t distMin = 0, distMax = 0;
    double latStart = 0.0, latFirst = 0.0, latLast = 0.0, latMax = 0.0;
    bool goal = false;
};

Outcome RunCase (const StreamCase& c, double hours, bool firstDesign)
{
    StreamHarness h (c);
    if (firstDesign)
        h.stream.lawOverride = FirstDesignLaw;
    LatencyProbe probe (h);
    Outcome o;
    const int length = h.stream.getCallback()->getRingLength();
    h.onHostBlock = [&] (const juce::AudioBuffer<float>& out, double t)
    {
        probe.feed (out, t);
        if (h.stream.getCallback()->isStreaming() && h.stream.getTelemetry().lastDist >= length - c.deviceBlock)
            ++o.overruns;
    };
    const double trueRatio = 48000.0 * (1.0 + c.devicePpm * 1e-6) / (c.hostRate * (1.0 + c.hostPpm * 1e-6));
    const int seconds = (int) (hours * 3600.0);
    std::vector<double> errors ((size_t) seconds, 0.0);
    for (int s = 1; s <= seconds; ++s)
    {
        h.runUntil (s);
        errors[(size_t) s - 1] = std::abs (h.stream.getCallback()->getCurrentRatio() - trueRatio);
        if (s == 60)
            h.stream.resetDistRange();
    }
    o.resets = h.stream.getTelemetry().resets;
    o.underruns = h.stream.getTelemetry().underruns;
    o.distMin = h.stream.getTelemetry().minDist;
    o.distMax = h.stream.getTelemetry().maxDist;
    int last = -1;
    for (int s = 0; s < seconds; ++s)
        if (errors[(size_t) s] > 1e-5)
            last = s;
    if (last < seconds - 600)
    {
        o.settle = last + 1.0;
        for (int s = last + 1; s < seconds; ++s)
            o.worstAfter = std::max (o.worstAfter, errors[(size_t) s]);
    }
    for (int s = std::max (0, seconds - 3600); s < seconds; ++s)
        o.worstLastHour = std::max (o.worstLastHour, errors[(size_t) s]);
    auto meanBetween = [&] (double from, double to)
    {
        double sum = 0.0;
        int count = 0;
        for (size_t i = 0; i < probe.latencies.size(); ++i)
            if (probe.times[i] >= from && probe.times[i] < to)
            {
                sum += probe.latencies[i];
                ++count;
            }
        return count > 0 ? sum / count : 0.0;
    };
    if (! probe.latencies.empty())
    {
        o.latStart = probe.latencies.front();
        o.latMax = *std::max_element (probe.latencies.begin(), probe.latencies.end());
    }
    const double firstFrom = o.settle >= 0 ? o.settle : 0.0;
    const double span = std::min (3600.0, seconds / 2.0);
    o.latFirst = meanBetween (firstFrom, firstFrom + span);
    o.latLast = meanBetween (seconds - span, seconds);
    const double block = c.deviceBlock / 48000.0;
    o.goal = o.resets == 0 && o.underruns == 0 && o.overruns == 0 && h.breaks == 0 && o.settle >= 0
        && o.worstAfter <= 1e-5 && std::abs (o.latLast - o.latFirst) <= block && o.latMax <= o.latStart + block;
    return o;
}

void PrintRow (const StreamCase& c, const char* law, const Outcome& o, bool hasGoal)
{
    char settle[16];
    if (o.settle >= 0)
        std::snprintf (settle, sizeof settle, "%7.0f", o.settle);
    else
        std::snprintf (settle, sizeof settle, "%7s", "never");
    std::printf (
        "%-6s %6.0f %5d %+6.0f | %6lld %6lld %6lld | %s %9.2e %9.2e | %6lld..%-6lld | %6.1f %6.1f %6.1f %6.1f | %s\n",
        law, c.hostRate, c.hostBlock, c.devicePpm, (long long) o.resets, (long long) o.underruns,
        (long long) o.overruns, settle, o.worstAfter, o.worstLastHour, (long long) o.distMin, (long long) o.distMax,
        o.latStart * 1000, o.latFirst * 1000, o.latLast * 1000, o.latMax * 1000,
        hasGoal ? (o.goal ? "met" : "MISSED") : "(no goal)");
    std::fflush (stdout);
}

// 16 pads of one bank with ten seconds of a tone each.
void GiveSixteenPads()
{
    constexpr int frames = 48000 * 10;
    for (int pad = 0; pad < 16; ++pad)
    {
        std::vector<uint8_t> bytes (512, 0);
        BuildDeviceSampleHeader (bytes.data(), 2, (uint32_t) frames * 4, true);
        for (int f = 0; f < frames; ++f)
            for (int ch = 0; ch < 2; ++ch)
            {
                const int v = (int) (3000.0 * std::sin (f * (0.01 + pad * 0.001) + ch));
                bytes.push_back ((uint8_t) ((uint16_t) v >> 8));
                bytes.push_back ((uint8_t) v);
            }
        std::string path = PadSampleFilePath (pad, 0, 0);
        std::replace (path.begin(), path.end(), '\\', '/');
        std::ofstream (path, std::ios::binary).write ((const char*) bytes.data(), (std::streamsize) bytes.size());
        PadInfoReset (pad);
        PadInfoProbe (pad);
        const PadSampleInfo& info = *PadSampleInfoEntry (pad);
        SmplPrm().InitPad (pad, info.dataStart, info.dataEnd);
        PrmPadSmpl().SetValue (107, 1, pad); // looping: they sound for the whole measurement
    }
}

void TimeProcessBlock (double rate)
{
    constexpr int block = 512;
    juce::CriticalSection lock;
    VirtualEngineClock clock;
    AudioEngine engine (lock, clock);
    engine.stream.hooks.announce = [] (int) {};
    engine.stream.hooks.diagnostic = [] (const char*) {};
    engine.prepare (rate, block);
    engine.deviceOpened (480);
    engine.replaceLocalSource (0);
    engine.getLocalSource()->reloadAll();

    juce::AudioBuffer<float> host (2, block), device (2, 480);
    for (int i = 0; i < 480; ++i)
    {
        device.setSample (0, i, 0.3f * (float) std::sin (i * 0.1));
        device.setSample (1, i, 0.3f * (float) std::cos (i * 0.1));
    }
    const float* inputs[2] = { device.getReadPointer (0), device.getReadPointer (1) };
    juce::MidiBuffer midi, none;
    for (int pad = 0; pad < 16; ++pad)
        midi.addEvent (juce::MidiMessage::noteOn (1, 36 + pad, (juce::uint8) 127), 0);

    const double hostPeriod = block / rate, devicePeriod = 480 / 48000.0;
    int64_t hostBlocks = 0, deviceBlocks = 0;
    // Wall-clock time (what the host sees, preemption included) and the thread's own CPU time
    // (the work alone: on a loaded machine the worst wall-clock block is mostly waiting).
    std::vector<double> times, cpuTimes;
    const auto threadCpu = []
    {
        timespec ts {};
        clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
        return (double) ts.tv_sec + (double) ts.tv_nsec * 1e-9;
    };
    bool notesSent = false;
    int warmUp = 0;
    const int measured = (int) (60.0 / hostPeriod); // one minute of host blocks
    while ((int) times.size() < measured)
    {
        const double td = (deviceBlocks + 1) * devicePeriod, th = (hostBlocks + 1) * hostPeriod;
        clock.setSeconds (std::min (td, th));
        if (td <= th)
        {
            ++deviceBlocks;
            engine.stream.getCallback()->captureBlock (inputs, 2, 480);
            continue;
        }
        ++hostBlocks;
        const bool streaming = engine.stream.getCallback()->isStreaming();
        auto& m = streaming && ! notesSent ? midi : none;
        const auto t0 = std::chrono::steady_clock::now();
        const double c0 = threadCpu();
        {
            const juce::ScopedLock sl (lock);
            engine.processBlock (host, m, rate, false);
        }
        const double c = threadCpu() - c0;
        const double s = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
        if (streaming && ! notesSent)
            notesSent = true;
        else if (notesSent && ++warmUp > 100)
        {
            times.push_back (s);
            cpuTimes.push_back (c);
        }
    }
    int sounding = 0;
    for (int pad = 0; pad < 16; ++pad)
        sounding += engine.getLocalSource()->getPadState (pad) == LocalAudioSource::padPlaying ? 1 : 0;
    const auto meanAndWorst = [] (const std::vector<double>& v)
    {
        double sum = 0.0, worst = 0.0;
        for (double t : v)
        {
            sum += t;
            worst = std::max (worst, t);
        }
        return std::make_pair (sum / (double) v.size(), worst);
    };
    const auto [mean, worst] = meanAndWorst (times);
    const auto [cpuMean, cpuWorst] = meanAndWorst (cpuTimes);
    std::printf (
        "processBlock %5.0f Hz, %d samples, %d pads sounding: mean %.1f us (%.2f %% of %.1f us), worst %.1f us "
        "(%.2f %%); thread CPU time: mean %.1f us (%.2f %%), worst %.1f us (%.2f %%)\n",
        rate, block, sounding, mean * 1e6, mean / hostPeriod * 100.0, hostPeriod * 1e6, worst * 1e6,
        worst / hostPeriod * 100.0, cpuMean * 1e6, cpuMean / hostPeriod * 100.0, cpuWorst * 1e6,
        cpuWorst / hostPeriod * 100.0);
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: stream_bench WORKDIR [HOURS] [quick]\n");
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juce;
    const double hours = argc > 2 ? std::atof (argv[2]) : 2.0;
    const double smallHours = argc > 3 ? std::atof (argv[3]) : hours;
    const bool quick = argc > 4;

    setenv ("HOME", argv[1], 1);
    GetLinkFlags().connected = 0;
    CurrentProjectNumber = 0;
    SetupLocalFolders();
    {
        std::string folder = SamplesFolderPath (0);
        std::replace (folder.begin(), folder.end(), '\\', '/');
        juce::File (folder).createDirectory();
    }
    GiveSixteenPads();
    PrmPadSmpl().SetValue (53, 0, -1);
    TimeProcessBlock (44100.0);
    TimeProcessBlock (48000.0);

    std::vector<double> ppms = { 0, 10, -10, 100, -100, 500, -500, 1000, -1000 };
    std::vector<double> rates = { 44100, 48000, 96000 };
    std::vector<int> blocks = { 256, 512, 1024, 64, 128 };
    if (quick)
    {
        ppms = { 0, 500, -500 };
        blocks = { 512 };
    }
    struct Job
    {
        StreamCase c;
        bool firstDesign;
        Outcome o;
    };
    std::vector<Job> jobs;
    for (int block : blocks)
        for (double rate : rates)
            for (double ppm : ppms)
                for (bool first : { false, true })
                    jobs.push_back ({ { rate, block, 480, ppm, 0.0 }, first, {} });

    // The program's control at 512 samples first, then its other goal blocks, then the first
    // design's table, then the blocks without a goal: rows print as cases finish.
    auto priority = [] (const Job& j)
    {
        const int blockRank = j.c.hostBlock == 512 ? 0 : (j.c.hostBlock >= 256 ? 1 : 2);
        return blockRank * 2 + (j.firstDesign ? 1 : 0) + (blockRank == 2 ? 10 : 0);
    };
    std::stable_sort (jobs.begin(), jobs.end(),
                      [&] (const Job& a, const Job& b) { return priority (a) < priority (b); });

    std::printf ("\n%.1f simulated hours per case (%.1f with host blocks of 64 and 128), d = 480; latencies in ms "
                 "(start, first settled hour, last hour, largest)\n",
                 hours, smallHours);
    std::printf (
        "law      rate block    ppm | resets underr overr |  settle worst err last hour |  dist range    |  start  "
        "first   last    max | goal\n");
    std::atomic<size_t> next { 0 };
    std::mutex printLock;
    auto worker = [&]
    {
        for (size_t i; (i = next.fetch_add (1)) < jobs.size();)
        {
            auto& j = jobs[i];
            j.o = RunCase (j.c, j.c.hostBlock >= 256 ? hours : smallHours, j.firstDesign);
            const bool hasGoal = j.c.hostBlock >= 256 && std::abs (j.c.devicePpm) <= 500;
            const std::lock_guard<std::mutex> g (printLock);
            PrintRow (j.c, j.firstDesign ? "first" : "engine", j.o, hasGoal);
        }
    };
    std::vector<std::thread> threads;
    const unsigned count = std::max (1u, std::min (3u, std::thread::hardware_concurrency()));
    for (unsigned t = 0; t < count; ++t)
        threads.emplace_back (worker);
    for (auto& t : threads)
        t.join();
    return 0;
}

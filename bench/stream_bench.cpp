// The device audio stream over device clock errors, host rates and host block sizes, two simulated
// hours per case in virtual time; for each block size, the least target distance that holds in
// every case (searched on shorter runs), so the program's latency is set beside the least that
// holds; then the time processBlock takes while streaming with 16 local pads and a preview
// sounding, at every block size and host rate (the voices' frames read ahead by their own thread,
// which is given the time real playback gives it before each block, outside the measurement). The first design's target table (kept here only) runs beside the
// program's control on request.
//
// Usage: stream_bench WORKDIR [HOURS [SMALL_BLOCK_HOURS [SEARCH_MINUTES]]] [quick] [first] [timing]
// (SMALL_BLOCK_HOURS: the run of host blocks below 256 samples, HOURS unless given; the search of
// the least distance runs SEARCH_MINUTES per case, 10 unless given; quick: 512 samples at 0 and
// +-500 ppm only; first: the first design's table as well; timing: the processBlock timings only;
// the cases run on every core the process may use)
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
#include <functional>
#include <map>
#include <mutex>
#include <thread>

#include <sched.h>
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
    int64_t resets = 0, underruns = 0, starved = 0, overruns = 0;
    double settle = -1.0;          // seconds; -1 never settled
    double worstPpmAfter = 0.0;    // largest ratio error after settling (ppm of the true ratio)
    double worstPpmLastHour = 0.0; // in the last hour
    int64_t distMin = 0, distMax = 0;
    int targetDistance = 0, prefill = 0;
    double latStart = 0.0, latFirst = 0.0, latLast = 0.0, latMax = 0.0;
    bool stopped = false; // ended early (a search run that already failed elsewhere)

    bool streamedCleanly() const { return resets == 0 && underruns == 0 && starved == 0 && overruns == 0; }
};

// One case: hours of virtual time. targetDistance 0: the program's own; stop, when given, ends the
// run early once it is set (checked every simulated second), and a run that streams uncleanly ends
// at once when stopOnFault.
Outcome RunCase (const StreamCase& c, double hours, bool firstDesign, int targetDistance = 0,
                 std::atomic<bool>* stop = nullptr, bool stopOnFault = false)
{
    StreamHarness h (c);
    if (firstDesign)
        h.stream.lawOverride = FirstDesignLaw;
    if (targetDistance > 0)
    {
        h.stream.targetDistanceOverride = targetDistance;
        h.stream.setUpResampler ((float) (48000.0 / c.hostRate));
    }
    LatencyProbe probe (h);
    Outcome o;
    auto* cb = h.stream.getCallback();
    o.targetDistance = cb->getTargetDistance();
    o.prefill = cb->getP() * cb->getD();
    const int length = cb->getRingLength();
    int64_t wrappedReads = 0; // the read a whole ring behind: it passed the writes unseen
    h.onHostBlock = [&] (const juce::AudioBuffer<float>& out, double t)
    {
        probe.feed (out, t);
        if (cb->isStreaming() && h.stream.getTelemetry().lastDist >= length - c.deviceBlock)
            ++wrappedReads;
    };
    const double trueRatio = 48000.0 * (1.0 + c.devicePpm * 1e-6) / (c.hostRate * (1.0 + c.hostPpm * 1e-6));
    const int seconds = (int) (hours * 3600.0);
    std::vector<double> errors ((size_t) seconds, 0.0);
    int ran = 0;
    for (int s = 1; s <= seconds; ++s)
    {
        h.runUntil (s);
        ran = s;
        errors[(size_t) s - 1] = std::abs (cb->getCurrentRatio() / trueRatio - 1.0) * 1e6;
        if (s == 60)
            h.stream.resetDistRange();
        const auto& tm = h.stream.getTelemetry();
        if (stopOnFault && tm.resets + tm.underruns + tm.starved + cb->getOverruns() + wrappedReads > 0)
            break;
        if (stop != nullptr && stop->load())
        {
            o.stopped = true;
            break;
        }
    }
    const auto& tm = h.stream.getTelemetry();
    o.resets = tm.resets;
    o.underruns = tm.underruns;
    o.starved = tm.starved;
    o.overruns = cb->getOverruns() + wrappedReads;
    o.distMin = tm.minDist;
    o.distMax = tm.maxDist;
    if (ran < seconds)
        return o;
    // Settled: the ratio within 10 ppm of the true ratio from then on.
    int last = -1;
    for (int s = 0; s < seconds; ++s)
        if (errors[(size_t) s] > 10.0)
            last = s;
    if (last < seconds - 600)
    {
        o.settle = last + 1.0;
        for (int s = last + 1; s < seconds; ++s)
            o.worstPpmAfter = std::max (o.worstPpmAfter, errors[(size_t) s]);
    }
    for (int s = std::max (0, seconds - 3600); s < seconds; ++s)
        o.worstPpmLastHour = std::max (o.worstPpmLastHour, errors[(size_t) s]);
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
    // The first settled hour and the last hour (halves of shorter runs).
    const double firstFrom = o.settle >= 0 ? o.settle : 0.0;
    const double span = std::min (3600.0, (seconds - firstFrom) / 2.0);
    o.latFirst = meanBetween (firstFrom, firstFrom + span);
    o.latLast = meanBetween (seconds - span, seconds);
    return o;
}

// The goal of one case: a clean stream, the ratio on the true one in the last hour, the latency
// steady and within one device block of the least that holds (leastLatency: the same case at the
// least target distance that holds; 0 when unknown).
// Where the program's distance is the stream's first rule (above the clocks' own distance, host
// blocks of 256 and more), its latency is that rule's, kept on purpose: real audio threads jitter,
// which a run in virtual time does not show. Such a case's latency is judged against the least
// that holds at the clocks' distance plus what the rule adds.
bool FirstRuleKept (const StreamCase& c)
{
    return StreamProgramDistance (c.deviceBlock, c.hostBlock) > StreamTargetDistance (c.deviceBlock);
}

bool MeetsGoal (const StreamCase& c, const Outcome& o, double leastLatency)
{
    const double deviceBlock = c.deviceBlock / 48000.0;
    const double ruleAdds =
        (StreamProgramDistance (c.deviceBlock, c.hostBlock) - StreamTargetDistance (c.deviceBlock)) / 48000.0;
    const double allowed = leastLatency + deviceBlock + (FirstRuleKept (c) ? ruleAdds : 0.0);
    return o.streamedCleanly() && o.settle >= 0 && o.worstPpmLastHour <= 5.0
        && std::abs (o.latLast - o.latFirst) <= 0.0005 && leastLatency > 0.0 && o.latLast <= allowed;
}

void PrintRow (const StreamCase& c, const char* law, const Outcome& o, double leastLatency, bool hasGoal)
{
    char settle[16];
    if (o.settle >= 0)
        std::snprintf (settle, sizeof settle, "%6.0f", o.settle);
    else
        std::snprintf (settle, sizeof settle, "%6s", "never");
    std::printf (
        "%-6s %6.0f %5d %+6.0f | %6lld %6lld %6lld %6lld | %s %7.2f %7.2f | %5lld..%-6lld | %5d %5d | %6.1f "
        "%6.1f %6.1f %6.1f %5.2f | %6.1f | %s\n",
        law, c.hostRate, c.hostBlock, c.devicePpm, (long long) o.resets, (long long) o.underruns, (long long) o.starved,
        (long long) o.overruns, settle, o.worstPpmAfter, o.worstPpmLastHour, (long long) o.distMin,
        (long long) o.distMax, o.prefill, o.targetDistance, o.latStart * 1000, o.latFirst * 1000, o.latLast * 1000,
        o.latMax * 1000, std::abs (o.latLast - o.latFirst) * 1000, leastLatency * 1000,
        hasGoal ? (MeetsGoal (c, o, leastLatency) ? (FirstRuleKept (c) ? "met (first rule)" : "met") : "MISSED")
                : "(comparison)");
    std::fflush (stdout);
}

// Runs f(i) for i in 0..count-1 on the worker threads.
void ParallelFor (size_t count, unsigned threads, const std::function<void (size_t)>& f)
{
    std::atomic<size_t> next { 0 };
    std::vector<std::thread> pool;
    for (unsigned t = 0; t < std::max (1u, threads); ++t)
        pool.emplace_back (
            [&]
            {
                for (size_t i; (i = next.fetch_add (1)) < count;)
                    f (i);
            });
    for (auto& t : pool)
        t.join();
}

unsigned UsableCores()
{
    cpu_set_t set;
    CPU_ZERO (&set);
    if (sched_getaffinity (0, sizeof set, &set) == 0)
        return (unsigned) std::max (1, CPU_COUNT (&set));
    return std::max (1u, std::thread::hardware_concurrency());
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

// Returns the mean wall-clock time of a block as a share of the block's duration.
double TimeProcessBlock (double rate, int block)
{
    juce::CriticalSection lock;
    VirtualEngineClock clock;
    AudioEngine engine (lock, clock);
    engine.stream.hooks.announce = [] (int) {};
    engine.stream.hooks.diagnostic = [] (const char*) {};
    engine.prepare (rate, block);
    engine.deviceOpened (480);
    engine.replaceLocalSource (0);
    auto& local = *engine.getLocalSource();
    local.reloadAll();
    local.waitForLoads();
    // The sample editor's preview of the current pad (A01), beside the pads.
    PrmPadSmpl().SetValue (0, 0, -1);
    PrmPadSmpl().SetValue (1, 0, -1);
    std::string previewPath = PadSampleFilePath (0, 0, 0);
    std::replace (previewPath.begin(), previewPath.end(), '\\', '/');
    local.previewFile (juce::String (previewPath), -1);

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
        // What real time gives the read-ahead thread between two blocks: it reads what the voices
        // want next (these blocks run far faster than real time). Not measured.
        local.getReadAheadThread().waitUntilSettled();
        const bool streaming = engine.stream.getCallback()->isStreaming();
        auto& m = streaming && ! notesSent ? midi : none;
        // The wall clock inside the CPU clock: reading a thread's CPU time is a system call
        // (microseconds on a virtual machine), which would otherwise count as the block's time.
        const double c0 = threadCpu();
        const auto t0 = std::chrono::steady_clock::now();
        {
            const juce::ScopedLock sl (lock);
            engine.processBlock (host, m, rate, false);
        }
        const double s = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
        const double c = threadCpu() - c0;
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
        sounding += local.getPadState (pad) == LocalAudioSource::padPlaying ? 1 : 0;
    const bool previewing = local.isPreviewPlaying();
    const int64_t missed = local.missedFrames();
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
    // The goal: the thread's time, with every voice sounding to the end and every frame a voice
    // played read ahead.
    const bool met = cpuMean / hostPeriod <= 0.02 && sounding == 16 && previewing && missed == 0;
    std::printf ("processBlock %5.0f Hz %5d samples, %2d pads%s sounding, %7zu blocks: mean %7.2f us (%5.2f %% of "
                 "%7.1f us), worst %7.1f us (%6.2f %%); thread CPU time: mean %7.2f us (%5.2f %%), worst %7.1f us "
                 "(%6.2f %%); frames not read ahead %lld | %s\n",
                 rate, block, sounding, previewing ? " + preview" : "", times.size(), mean * 1e6,
                 mean / hostPeriod * 100.0, hostPeriod * 1e6, worst * 1e6, worst / hostPeriod * 100.0, cpuMean * 1e6,
                 cpuMean / hostPeriod * 100.0, cpuWorst * 1e6, cpuWorst / hostPeriod * 100.0, (long long) missed,
                 met ? "met" : "MISSED");
    std::fflush (stdout);
    return mean / hostPeriod;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (
            stderr,
            "usage: stream_bench WORKDIR [HOURS [SMALL_BLOCK_HOURS [SEARCH_MINUTES]]] [quick] [first] [timing]\n");
        return 2;
    }
    juce::ScopedJuceInitialiser_GUI juce;
    std::vector<double> numbers;
    bool quick = false, withFirst = false, timingOnly = false;
    for (int i = 2; i < argc; ++i)
    {
        const std::string a = argv[i];
        if (a == "quick")
            quick = true;
        else if (a == "first")
            withFirst = true;
        else if (a == "timing")
            timingOnly = true;
        else
            numbers.push_back (std::atof (argv[i]));
    }
    const double hours = numbers.size() > 0 ? numbers[0] : 2.0;
    const double smallHours = numbers.size() > 1 ? numbers[1] : hours;
    const double searchMinutes = numbers.size() > 2 ? numbers[2] : 10.0;
    const unsigned cores = UsableCores();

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

    std::vector<double> ppms = { 0, 10, -10, 100, -100, 500, -500, 1000, -1000 };
    std::vector<double> rates = { 44100, 48000, 96000 };
    std::vector<int> blocks = { 32, 64, 128, 256, 512, 1024, 2048 };
    if (quick)
    {
        ppms = { 0, 500, -500 };
        blocks = { 512 };
    }
    constexpr int deviceBlock = 480;

    // processBlock with the stream and 16 pads sounding, one simulated minute per block size.
    std::printf ("processBlock while streaming with 16 local pads and a preview sounding; goal: the thread's mean CPU "
                 "time <= 2 %% of the block's duration, every voice sounding, every frame read ahead\n");
    for (int block : blocks)
        for (double rate : rates)
            TimeProcessBlock (rate, block);
    if (timingOnly)
        return 0;

    // The least target distance that holds: for each block size, a bisection between one device
    // block and the program's distance, each step running every case (rate x clock error) for
    // SEARCH_MINUTES; a step holds when no case resets, underruns, starves or overruns. The
    // latencies of the least that holds are kept per case for the goals below.
    std::map<std::pair<int, std::pair<double, double>>, double> leastLatency;
    std::map<int, std::pair<int, int>> leastDistance; // block: (least, the program's)
    std::printf ("\nThe least target distance that holds (device samples; every rate and clock error, %.0f simulated "
                 "minutes each, %u cores)\n",
                 searchMinutes, cores);
    for (int block : blocks)
    {
        std::vector<StreamCase> cases;
        for (double rate : rates)
            for (double ppm : ppms)
                cases.push_back ({ rate, block, deviceBlock, ppm, 0.0 });
        std::vector<Outcome> results (cases.size());
        auto holds = [&] (int distance)
        {
            std::atomic<bool> failed { false };
            ParallelFor (cases.size(), cores,
                         [&] (size_t i)
                         {
                             if (failed.load())
                                 return;
                             results[i] = RunCase (cases[i], searchMinutes / 60.0, false, distance, &failed, true);
                             if (! results[i].streamedCleanly())
                                 failed.store (true);
                         });
            return ! failed.load();
        };
        // The search runs up to the clocks' own distance; the program's may lie above it (the
        // first rule, kept for the larger blocks).
        const int program = StreamTargetDistance (deviceBlock);
        const int programDistance = StreamProgramDistance (deviceBlock, block);
        auto keep = [&]
        {
            for (size_t i = 0; i < cases.size(); ++i)
                leastLatency[{ block, { cases[i].hostRate, cases[i].devicePpm } }] = results[i].latLast;
        };
        int hi = program, lo = deviceBlock;
        if (! holds (hi))
        {
            std::printf ("host block %5d: the program's distance %d does not hold\n", block, program);
            leastDistance[block] = { -1, programDistance };
            continue;
        }
        keep();
        if (holds (lo))
        {
            keep();
            hi = lo;
        }
        else
            while (hi - lo > 8)
            {
                const int mid = (hi + lo) / 2;
                if (holds (mid))
                {
                    keep();
                    hi = mid;
                }
                else
                    lo = mid;
            }
        leastDistance[block] = { hi, programDistance };
        std::printf ("host block %5d: least that holds %4d (%4d fails), the clocks' distance %4d: %+4d samples = %.2f "
                     "ms (one device block: %.2f ms) | %s; the program's %4d%s\n",
                     block, hi, lo, program, program - hi, (program - hi) / 48.0, deviceBlock / 48.0,
                     program - hi <= deviceBlock ? "met" : "MISSED", programDistance,
                     programDistance > program ? " (the first rule, kept)" : "");
        std::fflush (stdout);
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
                    if (! first || withFirst)
                        jobs.push_back ({ { rate, block, deviceBlock, ppm, 0.0 }, first, {} });
    // The longest runs (small blocks at high rates) first, so the cores stay busy to the end.
    std::stable_sort (jobs.begin(), jobs.end(),
                      [] (const Job& a, const Job& b)
                      {
                          if (a.firstDesign != b.firstDesign)
                              return ! a.firstDesign;
                          return a.c.hostRate / a.c.hostBlock > b.c.hostRate / b.c.hostBlock;
                      });

    std::printf ("\n%.1f simulated hours per case (%.1f with host blocks below 256), d = %d; rows as cases finish.\n"
                 "Counts over the whole run: resets, underruns, starved reads (samples read before they were "
                 "written), overruns.\nRatio error in ppm of the true ratio: largest after settling, largest in the "
                 "last hour. Distance range after the first minute; pre-fill and target distance in device "
                 "samples.\nLatencies in ms: start, first settled hour, last hour, largest, drift |first - last|; "
                 "least: the same case at the least distance that holds.\n"
                 "Goal: 0 resets, underruns, starved reads and overruns; last hour within 5 ppm; drift <= 0.5 ms; "
                 "last hour within one device block of the least.\n",
                 hours, smallHours, deviceBlock);
    std::printf ("law      rate block    ppm | resets underr starve overr | settle  worst lastHr |  dist range  | "
                 "prefl target |  start  first   last    max drift |  least | goal\n");
    std::mutex printLock;
    std::atomic<int> missed { 0 };
    ParallelFor (jobs.size(), cores,
                 [&] (size_t i)
                 {
                     auto& j = jobs[i];
                     j.o = RunCase (j.c, j.c.hostBlock >= 256 ? hours : smallHours, j.firstDesign);
                     const auto found = leastLatency.find ({ j.c.hostBlock, { j.c.hostRate, j.c.devicePpm } });
                     const double least = found != leastLatency.end() ? found->second : 0.0;
                     const std::lock_guard<std::mutex> g (printLock);
                     if (! j.firstDesign && ! MeetsGoal (j.c, j.o, least))
                         ++missed;
                     PrintRow (j.c, j.firstDesign ? "first" : "engine", j.o, least, ! j.firstDesign);
                 });

    // The worst case of each block size.
    std::printf ("\nWorst case per host block (program's control):\n");
    for (int block : blocks)
    {
        int64_t faults = 0;
        double worstPpm = 0.0, worstDrift = 0.0, worstOverLeast = -1e9, maxLatency = 0.0;
        int cases = 0, met = 0;
        for (const auto& j : jobs)
            if (! j.firstDesign && j.c.hostBlock == block)
            {
                ++cases;
                const auto found = leastLatency.find ({ block, { j.c.hostRate, j.c.devicePpm } });
                const double least = found != leastLatency.end() ? found->second : 0.0;
                met += MeetsGoal (j.c, j.o, least) ? 1 : 0;
                faults += j.o.resets + j.o.underruns + j.o.starved + j.o.overruns;
                worstPpm = std::max (worstPpm, j.o.worstPpmLastHour);
                worstDrift = std::max (worstDrift, std::abs (j.o.latLast - j.o.latFirst));
                worstOverLeast = std::max (worstOverLeast, j.o.latLast - least);
                maxLatency = std::max (maxLatency, j.o.latLast);
            }
        const auto& ld = leastDistance[block];
        std::printf ("host block %5d: %2d of %2d cases met; faults %lld; ratio error last hour <= %.2f ppm; latency "
                     "drift <= %.3f ms; last-hour latency <= %.1f ms, at most %+.2f ms over the least that holds "
                     "(target distance %d, least %d)\n",
                     block, met, cases, (long long) faults, worstPpm, worstDrift * 1000, maxLatency * 1000,
                     worstOverLeast * 1000, ld.second, ld.first);
    }
    std::printf ("\n%d cases missed their goal\n", missed.load());
    return 0;
}

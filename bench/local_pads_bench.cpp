// Local pad playback as a host plays it: processBlock called in real time (each block when its
// time comes on the monotonic clock, as a host's audio thread is called), with 16 or 160 looping
// pads sounding, and what it costs the calling thread (its own CPU time, which preemption by other
// processes on a loaded machine leaves out) per block: mean, 99th percentile and largest, in % of
// the block's duration, and the blocks whose CPU time alone exceeded their duration. Beside it the
// CPU time of the process's other threads (the read-ahead thread's, where there is one), and the
// resident memory with the project loaded, while the pads sound and after they stopped.
//
// The source uses only what local playback offered before it read ahead, so the same file builds
// against the earlier code for a comparison (what only the later code has is looked for by the
// compiler: missedFrames).
//
// Usage: local_pads_bench WORKDIR RATE BLOCK PADS [SECONDS]   (one row; WORKDIR is the home folder
// of the run, the pads' files are made there once)
#include "link/device/link_flags.h"
#include "model/files/folders.h"
#include "model/files/pad_sample_data.h"
#include "model/record/pad_sample_info.h"
#include "model/record/param_accessor.h"
#include "model/record/project_record.h"
#include "processor/engine/audio_engine.h"
#include "sample/format/device_sample_file.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>
#include <time.h>

using namespace mirra;

namespace
{
constexpr int kPadFrames = 48000 * 3;

double ThreadCpu()
{
    timespec ts {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &ts);
    return (double) ts.tv_sec + (double) ts.tv_nsec * 1e-9;
}

double ProcessCpu()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) usage.ru_utime.tv_sec + usage.ru_utime.tv_usec * 1e-6 + (double) usage.ru_stime.tv_sec
        + usage.ru_stime.tv_usec * 1e-6;
}

double ResidentMegabytes()
{
    std::ifstream status ("/proc/self/status");
    std::string line;
    while (std::getline (status, line))
        if (line.rfind ("VmRSS:", 0) == 0)
            return std::atof (line.c_str() + 6) / 1024.0;
    return -1.0;
}

void SleepUntil (const timespec& when)
{
    while (clock_nanosleep (CLOCK_MONOTONIC, TIMER_ABSTIME, &when, nullptr) != 0)
    {
    }
}

timespec After (const timespec& start, double seconds)
{
    timespec t = start;
    const auto ns = (long long) std::llround (seconds * 1e9);
    t.tv_sec += (time_t) (ns / 1000000000LL);
    t.tv_nsec += (long) (ns % 1000000000LL);
    if (t.tv_nsec >= 1000000000L)
    {
        ++t.tv_sec;
        t.tv_nsec -= 1000000000L;
    }
    return t;
}

// Frames the voices found not read ahead, where the code reads ahead; -1 where it reads as it plays.
template <typename Source>
auto MissedFrames (Source& local, int) -> decltype (local.missedFrames())
{
    return local.missedFrames();
}
template <typename Source>
int64_t MissedFrames (Source&, long)
{
    return -1;
}

// Pad p of the project: three seconds of a tone of its own, looping from a Loop Start of its own
// while its note is held.
void GivePads (int count)
{
    for (int pad = 0; pad < count; ++pad)
    {
        std::string path = PadSampleFilePath (pad, 0, 0);
        std::replace (path.begin(), path.end(), '\\', '/');
        const int64_t size = 512 + (int64_t) kPadFrames * 4;
        if (juce::File (path).getSize() != size)
        {
            std::vector<uint8_t> bytes (512, 0);
            BuildDeviceSampleHeader (bytes.data(), 2, (uint32_t) kPadFrames * 4, true);
            bytes.reserve ((size_t) size);
            for (int f = 0; f < kPadFrames; ++f)
                for (int ch = 0; ch < 2; ++ch)
                {
                    const int v = (int) (3000.0 * std::sin (f * (0.01 + (pad % 40) * 0.0007) + ch + pad));
                    bytes.push_back ((uint8_t) ((uint16_t) v >> 8));
                    bytes.push_back ((uint8_t) v);
                }
            std::ofstream (path, std::ios::binary).write ((const char*) bytes.data(), (std::streamsize) bytes.size());
        }
        PadInfoReset (pad);
        PadInfoProbe (pad);
        const PadSampleInfo& info = *PadSampleInfoEntry (pad);
        SmplPrm().InitPad (pad, info.dataStart, info.dataEnd);
        auto& prm = PrmPadSmpl();
        prm.SetValue (PrmSampleStart, 37 * pad, pad);
        prm.SetValue (PrmSampleEnd, kPadFrames - 1000 - 11 * pad, pad);
        prm.SetValue (PrmSampleLoop, 1, pad);
        prm.SetValue (PrmSampleLoopTop, 20000 + 97 * pad, pad);
        prm.SetValue (PrmSampleLoopTopUse, 1, pad);
        prm.SetValue (PrmSampleLevel, 100, pad);
        prm.SetValue (PrmSampleGate, 1, pad); // a pad sounds while its note is held
    }
    for (int bank = 0; bank < 10; ++bank)
        PrmPadSmpl().SetValue (PrmBankVolumeA + bank, 0, -1);
}

// A note-on for each of the first `count` pads (channel 1..10: bank A..J; notes 36..51).
juce::MidiBuffer NotesOf (int count)
{
    juce::MidiBuffer midi;
    for (int pad = 0; pad < count; ++pad)
    {
        const int bank = pad / 16, inBank = pad % 16;
        // Note 36 + k plays pad T[k] of the bank (T = 12, 13, 14, 15, 8, ...).
        static const int noteOf[16] = { 12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3 };
        midi.addEvent (juce::MidiMessage::noteOn (bank + 1, 36 + noteOf[inBank], (juce::uint8) 110), 0);
    }
    return midi;
}

struct Percentiles
{
    double mean = 0.0, p50 = 0.0, p99 = 0.0, max = 0.0;
};

Percentiles Summarise (std::vector<double> v)
{
    Percentiles p;
    if (v.empty())
        return p;
    double sum = 0.0;
    for (double x : v)
        sum += x;
    p.mean = sum / (double) v.size();
    std::sort (v.begin(), v.end());
    p.p50 = v[v.size() / 2];
    p.p99 = v[(size_t) std::min<double> ((double) v.size() - 1, std::ceil (0.99 * (double) v.size()) - 1)];
    p.max = v.back();
    return p;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 5)
    {
        std::fprintf (stderr, "usage: local_pads_bench WORKDIR RATE BLOCK PADS [SECONDS]\n");
        return 2;
    }
    const double rate = std::atof (argv[2]);
    const int block = std::atoi (argv[3]);
    const int pads = std::clamp (std::atoi (argv[4]), 1, 160);
    const double seconds = argc > 5 ? std::atof (argv[5]) : 10.0;
    juce::ScopedJuceInitialiser_GUI juce;
    setenv ("HOME", argv[1], 1);
    GetLinkFlags().connected = 0;
    CurrentProjectNumber = 0;
    SetupLocalFolders();
    {
        std::string folder = SamplesFolderPath (0);
        std::replace (folder.begin(), folder.end(), '\\', '/');
        juce::File (folder).createDirectory();
    }
    GivePads (pads);

    juce::CriticalSection lock;
    AudioEngine engine (lock);
    engine.stream.hooks.announce = [] (int) {};
    engine.stream.hooks.diagnostic = [] (const char*) {};
    engine.prepare (rate, block);
    engine.replaceLocalSource (0);
    auto& local = *engine.getLocalSource();
    local.reloadAll();
    local.waitForLoads();
    // The project loaded: whatever is read as the files open has its time.
    std::this_thread::sleep_for (std::chrono::seconds (1));
    const double loadedMb = ResidentMegabytes();

    juce::AudioBuffer<float> host (2, block);
    juce::MidiBuffer notes = NotesOf (pads), none, offs;
    for (const auto event : notes)
        offs.addEvent (juce::MidiMessage::noteOff (event.getMessage().getChannel(), event.getMessage().getNoteNumber()),
                       0);
    const double period = block / rate;
    const int warmUp = (int) std::ceil (1.0 / period);
    const int measured = (int) std::ceil (seconds / period);
    const int tail = (int) std::ceil (0.5 / period); // after the note-offs
    std::vector<double> cpu, wall;
    cpu.reserve ((size_t) measured);
    wall.reserve ((size_t) measured);
    int sounding = 0;
    double soundingMb = 0.0, othersCpu = 0.0;
    float peak = 0.0f;
    timespec start {};
    clock_gettime (CLOCK_MONOTONIC, &start);
    double process0 = 0.0, thread0 = 0.0;
    const int total = warmUp + measured + tail;
    for (int b = 0; b < total; ++b)
    {
        SleepUntil (After (start, b * period));
        if (b == warmUp)
        {
            process0 = ProcessCpu();
            thread0 = ThreadCpu();
        }
        if (b == warmUp + measured)
        {
            othersCpu = (ProcessCpu() - process0) - (ThreadCpu() - thread0);
            for (int pad = 0; pad < pads; ++pad)
                sounding += local.getPadState (pad) == LocalAudioSource::padPlaying ? 1 : 0;
            soundingMb = ResidentMegabytes();
        }
        // The notes start the pads (held: the pads are gated); their note-offs stop them.
        juce::MidiBuffer& midi = b == 0 ? notes : b == warmUp + measured ? offs : none;
        host.clear();
        const double c0 = ThreadCpu();
        const auto t0 = std::chrono::steady_clock::now();
        {
            const juce::ScopedLock sl (lock);
            engine.processBlock (host, midi, rate, false);
        }
        const double w = std::chrono::duration<double> (std::chrono::steady_clock::now() - t0).count();
        const double c = ThreadCpu() - c0;
        if (b >= warmUp && b < warmUp + measured)
        {
            cpu.push_back (c / period * 100.0);
            wall.push_back (w / period * 100.0);
            peak = std::max (peak, host.getMagnitude (0, block));
        }
    }
    int stillSounding = 0;
    for (int pad = 0; pad < pads; ++pad)
        stillSounding += local.getPadState (pad) == LocalAudioSource::padPlaying ? 1 : 0;
    // What the stopped voices let go of has its time to go.
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    const double afterMb = ResidentMegabytes();

    const auto c = Summarise (cpu);
    const auto w = Summarise (wall);
    const auto late = std::count_if (cpu.begin(), cpu.end(), [] (double x) { return x > 100.0; });
    const auto lateWall = std::count_if (wall.begin(), wall.end(), [] (double x) { return x > 100.0; });
    const int64_t missed = MissedFrames (local, 0);
    // The project read again after every pad has sounded, on this thread as the message thread
    // reads it (the pads' transports are taken off their files and given new ones).
    const auto r0 = std::chrono::steady_clock::now();
    local.reloadAll();
    local.waitForLoads();
    const double reloadMs = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - r0).count();
    std::printf ("%6.0f Hz %5d | %3d pads, %3d sounding (%d after the note-offs), peak %.3f | %6zu blocks of %7.1f "
                 "us | thread CPU %% of block: mean %6.2f p99 %6.2f max %7.2f, late %4ld, median %6.2f | wall %%: mean "
                 "%6.2f p99 "
                 "%6.2f, late %4ld | other threads' CPU %5.2f %% of one core | frames not read ahead %lld | RSS MB: "
                 "loaded %6.1f, sounding %6.1f, after %6.1f | project read after they sounded %.1f ms\n",
                 rate, block, pads, sounding, stillSounding, peak, cpu.size(), period * 1e6, c.mean, c.p99, c.max,
                 (long) late, c.p50, w.mean, w.p99, (long) lateWall, othersCpu / (measured * period) * 100.0,
                 (long long) missed, loadedMb, soundingMb, afterMb, reloadMs);
    std::fflush (stdout);
    return 0;
}

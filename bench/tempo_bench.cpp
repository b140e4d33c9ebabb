// Tempo detection accuracy against two peers on the same audio in the same run:
//  - real loops with known tempos (the beats and bassloops folders of a sample library), each
//    repeated to about 30 seconds; the truth comes from the loop's length and its beat count
//    (4 beats a loop, folded by octaves);
//  - synthetic kick tracks at 60 to 200 BPM, 30 seconds each.
// For each of the five detection ranges it prints Accuracy1 (estimate within 4 % of the truth,
// after folding both into the range) for this detector, `bpm` (given the same range) and
// `aubio tempo`, and for the synthetic tracks also the share exact within 0.5 %.
//
//   tempo_bench WORKDIR LOOP_FILE...
//
// The loops are decoded with sox; the peers are run as commands.

#include "sample/analysis/tempo_detector.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace mirra;

namespace
{
// A detection range in BPM. It is passed to both this detector and `bpm`, and Matches treats both
// ends as inside, with 0.01 BPM of slack.
struct Range
{
    float lo, hi;
};
// The order of these ranges fixes the column order in Estimates, Tally, the printed tables and the
// verbose lines. kRangeCount must equal the number of entries.
const Range kRanges[] = { { 99, 199 }, { 79, 159 }, { 69, 139 }, { 49, 99 }, { 75, 150 } };
constexpr int kRangeCount = 5;

// Wraps a path for the shell in single quotes and replaces each embedded quote with '\'' (close,
// escaped quote, reopen), so it's becomes 'it'\''s'.
std::string Quote (const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string ("'\\''") : std::string (1, c);
    return out + "'";
}

// Runs the command through the shell and returns everything it wrote to stdout. If popen fails the
// result is empty, atof turns that into 0, and Matches counts 0 as a miss.
std::string Run (const std::string& command)
{
    std::string out;
    if (FILE* p = popen (command.c_str(), "r"))
    {
        char buffer[256];
        while (fgets (buffer, sizeof (buffer), p) != nullptr)
            out += buffer;
        pclose (p);
    }
    return out;
}

// Reads native 32-bit floats, as sox writes with -e float -b 32. A missing file gives an empty
// vector, which main skips as shorter than a second.
std::vector<float> ReadRaw (const std::string& path)
{
    std::vector<float> out;
    if (FILE* f = fopen (path.c_str(), "rb"))
    {
        float buffer[4096];
        size_t n = 0;
        while ((n = fread (buffer, sizeof (float), 4096, f)) > 0)
            out.insert (out.end(), buffer, buffer + n);
        fclose (f);
    }
    return out;
}

void WriteRaw (const std::string& path, const std::vector<float>& samples)
{
    if (FILE* f = fopen (path.c_str(), "wb"))
    {
        fwrite (samples.data(), sizeof (float), samples.size(), f);
        fclose (f);
    }
}

// Builds mono audio at 48 kHz. Each beat is a 60 Hz burst of 9600 samples (0.2 s), decaying by
// exp(-25 t) to about 0.7 % at its end. Beats start at rounded multiples of the period: at 120 BPM
// the period is 24000 samples, and at 200 BPM it is 14400, so bursts never overlap in the
// benchmarked span.
std::vector<float> KickTrack (double bpm, double seconds)
{
    std::vector<float> out ((size_t) (seconds * 48000), 0.0f);
    const double period = 48000 * 60.0 / bpm;
    for (double at = 0.0; at < (double) out.size(); at += period)
        for (int i = 0; i < 9600 && (size_t) std::lround (at) + (size_t) i < out.size(); ++i)
        {
            const double t = i / 48000.0;
            out[(size_t) std::lround (at) + (size_t) i] +=
                (float) (0.8 * std::sin (2 * M_PI * 60 * t) * std::exp (-t * 25));
        }
    return out;
}

// Whether the estimate is within tolerance of an octave of the truth that lies in the range.
bool Matches (double estimate, double truth, const Range& r, double tolerance)
{
    if (estimate <= 0.0)
        return false;
    // Tries the truth and its lower octaves, then its higher octaves up to 1000. For example,
    // truth 240 in range 99..199 fails at 240 but passes at 120 for an estimate of 118, because
    // |118 − 120| = 2 ≤ 4.8.
    for (double t = truth; t > 1.0; t /= 2.0)
        if (t >= r.lo - 0.01 && t <= r.hi + 0.01 && std::fabs (estimate - t) <= t * tolerance)
            return true;
    for (double t = truth * 2.0; t < 1000.0; t *= 2.0)
        if (t >= r.lo - 0.01 && t <= r.hi + 0.01 && std::fabs (estimate - t) <= t * tolerance)
            return true;
    return false;
}

// Holds one estimate per range for this detector and for `bpm`. aubio is run once without a range,
// and its single value is scored against every range.
struct Estimates
{
    double ours[kRangeCount] {};
    double bpm[kRangeCount] {};
    double aubio = 0.0;
};

// Only GetBPM is timed, not feeding the samples; main averages the total over the count.
double DetectMs = 0.0;
int Detections = 0;

Estimates EstimateAll (const std::vector<float>& signal, const std::string& work)
{
    Estimates e;
    for (int r = 0; r < kRangeCount; ++r)
    {
        // The range is set on static members before each detector is constructed and fed.
        TempoDetector::mMinBPM = kRanges[r].lo;
        TempoDetector::mMaxBPM = kRanges[r].hi;
        TempoDetector detector;
        for (float v : signal)
            detector.InputWave (v);
        int phase = 0;
        const auto start = std::chrono::steady_clock::now();
        e.ours[r] = detector.GetBPM (phase);
        DetectMs += std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        ++Detections;
    }
    // Both peers read files in WORKDIR, and these files are overwritten for every signal.
    const std::string raw = work + "/loop.raw";
    const std::string wav = work + "/loop.wav";
    WriteRaw (raw, signal);
    const std::string rawIn = "sox -t raw -r 48000 -e float -b 32 -c 1 " + Quote (raw);
    // Writes a 16-bit WAV copy of the floats for aubio.
    Run (rawIn + " -b 16 " + Quote (wav));
    // `bpm` gets the signal resampled to 44.1 kHz as raw floats on stdin, and its printed value is
    // parsed by atof.
    for (int r = 0; r < kRangeCount; ++r)
        e.bpm[r] = std::atof (Run (rawIn + " -t raw -r 44100 -e float -b 32 -c 1 - 2>/dev/null | bpm -m "
                                   + std::to_string (kRanges[r].lo) + " -x " + std::to_string (kRanges[r].hi))
                                  .c_str());
    e.aubio = std::atof (Run ("aubio tempo -i " + Quote (wav) + " 2>/dev/null | tail -1").c_str());
    return e;
}

// Counts hits per range. A hit in exact (0.5 %) is always also a hit in ours (4 %).
struct Tally
{
    int ours[kRangeCount] {}, bpm[kRangeCount] {}, aubio[kRangeCount] {}, exact[kRangeCount] {};
    int files = 0;
    void add (const Estimates& e, double truth)
    {
        ++files;
        for (int r = 0; r < kRangeCount; ++r)
        {
            ours[r] += Matches (e.ours[r], truth, kRanges[r], 0.04);
            exact[r] += Matches (e.ours[r], truth, kRanges[r], 0.005);
            bpm[r] += Matches (e.bpm[r], truth, kRanges[r], 0.04);
            aubio[r] += Matches (e.aubio, truth, kRanges[r], 0.04);
        }
    }
    // Percentages divide by files, so this must be called only after at least one add.
    void print (const char* title, bool withExact) const
    {
        std::printf ("\n%s (%d files), Accuracy1 %% (within 4 %% after folding into the range)\n", title, files);
        std::printf ("| range | this detector |%s bpm | aubio tempo |\n", withExact ? " exact (0.5 %) |" : "");
        std::printf ("|---|---|%s---|---|\n", withExact ? "---|" : "");
        for (int r = 0; r < kRangeCount; ++r)
        {
            std::printf ("| %g..%g | %.1f |", kRanges[r].lo, kRanges[r].hi, 100.0 * ours[r] / files);
            if (withExact)
                std::printf (" %.1f |", 100.0 * exact[r] / files);
            std::printf (" %.1f | %.1f |\n", 100.0 * bpm[r] / files, 100.0 * aubio[r] / files);
        }
    }
};
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: tempo_bench WORKDIR LOOP_FILE...\n");
        return 2;
    }
    const std::string work = argv[1];
    const bool verbose = std::getenv ("TEMPO_BENCH_VERBOSE") != nullptr;

    Tally loops;
    for (int i = 2; i < argc; ++i)
    {
        const std::string decoded = work + "/decoded.raw";
        Run ("sox " + Quote (argv[i]) + " -t raw -r 48000 -e float -b 32 -c 1 " + Quote (decoded) + " 2>/dev/null");
        const std::vector<float> one = ReadRaw (decoded);
        // Decodes shorter than one second, including failed decodes, are skipped.
        if (one.size() < 48000)
            continue;
        const double seconds = (double) one.size() / 48000.0;
        // Assumes four beats per loop, so a 2-second loop gives 120 BPM. Matches' octave folding
        // also accepts loops of 2 or 8 beats.
        const double truth = 4.0 * 60.0 / seconds;
        std::vector<float> looped;
        // Appends whole copies until at least 30 s is reached, so a 7-second loop gives 5 copies,
        // which is 35 s.
        while ((double) looped.size() < 30.0 * 48000.0)
            looped.insert (looped.end(), one.begin(), one.end());
        const Estimates e = EstimateAll (looped, work);
        loops.add (e, truth);
        if (verbose)
            std::printf ("%s truth %.2f ours %.2f/%.2f/%.2f/%.2f/%.2f bpm %.2f/%.2f/%.2f/%.2f/%.2f aubio %.2f\n",
                         argv[i], truth, e.ours[0], e.ours[1], e.ours[2], e.ours[3], e.ours[4], e.bpm[0], e.bpm[1],
                         e.bpm[2], e.bpm[3], e.bpm[4], e.aubio);
    }
    if (loops.files > 0)
        loops.print ("Real loops", false);

    Tally synthetic;
    // Covers 29 tracks, so the synthetic tally is never empty and Detections is never zero below.
    for (int bpm = 60; bpm <= 200; bpm += 5)
    {
        const Estimates e = EstimateAll (KickTrack (bpm, 30.0), work);
        synthetic.add (e, bpm);
        if (verbose)
            std::printf ("kick %d ours %.2f/%.2f/%.2f/%.2f/%.2f aubio %.2f\n", bpm, e.ours[0], e.ours[1], e.ours[2],
                         e.ours[3], e.ours[4], e.aubio);
    }
    synthetic.print ("Synthetic kick tracks 60..200 BPM", true);
    // Detections counts five per signal, one for each range.
    std::printf ("\nGetBPM: %.2f ms on average over %d detections of 30 s\n", DetectMs / Detections, Detections);
    return 0;
}

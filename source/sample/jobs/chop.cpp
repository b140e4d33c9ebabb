/*
 * Finds up to 16 cut points, as frame offsets, in a pad's sample by even division, by block-level
 * onsets or by transients, and writes them to the request's points with -1 marking unused entries.
 * The level and transient methods open the pad's files through the shared ChopReader with ReadFrom
 * and close them with CloseFiles when the scan ends. The level method keeps its state in one
 * function-static object that each call resets and reports progress as it runs; the transient
 * method keeps its state in locals.
 */
#include "sample/jobs/chop.h"

#include "model/app/progress_state.h"
#include "model/record/pad_sample_info.h"
#include "model/record/pad_tables.h"
#include "sample/pads/pad_sample_buffer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace mirra
{

// Per-level thresholds for decide(), indexed by the level clamped to 0..9. The ratio tables are
// compared with ten times the after/before ratio, so 40 at level 0 needs a more than fourfold
// rise, and 10000 needs a more than thousandfold peak jump.
const int32_t ChopLevelPeakRatio[10] = { 10000, 10000, 10000, 10000, 10000, 30, 25, 20, 17, 15 };
const int32_t ChopLevelSumRatio[10] = { 40, 33, 28, 25, 23, 21, 18, 14, 10, 5 };
const int32_t ChopLevelMinPeak[10] = { 229, 61, 19, 19, 19, 19, 19, 16, 13, 10 };

namespace
{
constexpr int kBlockFrames = 3840;
constexpr int kSubBlockFrames = 240;
constexpr int kSubBlocks = 16;
constexpr int kHistory = 5;
constexpr int kMaxLevelPoints = 15;
constexpr int kTransientWindow = 2400;
constexpr int kChunkFrames = 1024;

struct PadFrames
{
    int index = 0;    // the pad index the reads use
    int channels = 0; // 0 when the pad has no data
    int64_t frames = 0;
};

// The frame and channel counts come from the pad's information after the temporary-pad mapping
// (unless the caller resolved the temporary pad already: mapping the real pad again would make it
// read as empty in mode 2); the reads use the index as given.
PadFrames FramesOf (const ChopRequest& request)
{
    PadFrames p;
    p.index = request.bank * 16 + request.pad;
    const int infoIndex = request.resolvedTemporaryPad ? p.index : TemporaryPadMap (p.index);
    const PadSampleInfo info = PadSampleInfoCopy (infoIndex);
    if (info.dataEnd >= 1 && info.channels >= 1)
    {
        p.channels = info.channels;
        // Two bytes per sample per channel: 9600 data bytes in stereo give 2400 frames.
        p.frames = ((int64_t) info.dataEnd - info.dataStart) / info.channels / 2;
    }
    return p;
}

struct SubBlock
{
    int16_t peak = 0;
    int32_t peakFrame = 0;
    int16_t magnitude = 0;
    int32_t sum = 0;
};

struct ChopLevelState
{
    SubBlock current[kSubBlocks];
    SubBlock history[kHistory];
    int64_t blockStart = 0;
    int blockLength = kBlockFrames;
    int channels = 0;
    int level = 0;
    int32_t list[kMaxLevelPoints];
    int count = 0;

    void reset (int padChannels, int levelIndex)
    {
        blockStart = 0;
        blockLength = kBlockFrames;
        channels = padChannels;
        level = std::clamp (levelIndex, 0, 9);
        count = 0;
        std::fill (std::begin (list), std::end (list), -1);
        // As if a loud block had preceded the sample.
        for (auto& s : current)
            s = SubBlock { 0, 0, 32767, 32767 };
    }

    // Zero while the list is empty, so the first point must lie beyond frame 3087.
    int32_t lastPoint() const { return count > 0 ? list[count - 1] : 0; }

    // Scans the block into its 16 sub-blocks; false when a read failed (the sub-blocks not
    // completed keep their cleared values).
    bool scan (int pad)
    {
        auto& reader = ChopReader();
        int32_t maxFrame = (int32_t) blockStart, minFrame = (int32_t) blockStart;
        for (int j = 0; j < kSubBlocks; ++j)
        {
            int32_t maximum = 0, minimum = 0, sum = 0;
            for (int n = 0; n < kSubBlockFrames; ++n)
            {
                const int64_t f = blockStart + kSubBlockFrames * j + n;
                int16_t s1 = 0, s2 = 0;
                // Channels 0 and 1 are both read for every frame; a failed read on either stops
                // the scan at once.
                if (! reader.GetSample (pad, 0, f, s1) || ! reader.GetSample (pad, 1, f, s2))
                    return false;
                for (int16_t s : { s1, s2 })
                    if (s > maximum)
                    {
                        maximum = s;
                        maxFrame = (int32_t) f;
                    }
                for (int16_t s : { s1, s2 })
                    if (s < minimum)
                    {
                        minimum = s;
                        minFrame = (int32_t) f;
                    }
                // The larger extreme by size wins, and a tie keeps the negative one; each frame
                // adds the size of the sub-block's extreme so far to the sum.
                const bool positive = maximum > -minimum;
                sum += std::abs (positive ? maximum : minimum);
            }
            const bool positive = maximum > -minimum;
            current[j].peak = (int16_t) (positive ? maximum : minimum);
            current[j].peakFrame = positive ? maxFrame : minFrame;
            current[j].sum = sum;
        }
        return true;
    }

    // Decides the onsets of the block; false when the list became full.
    bool decide()
    {
        for (auto& s : current)
            s.magnitude = (int16_t) std::abs ((int) s.peak);
        // Entries 0..4 are the last five sub-blocks of the previous block and 5..20 are this
        // block's, so every k has three sub-blocks before its boundary and three after.
        auto entry = [this] (int i) -> const SubBlock& { return i < kHistory ? history[i] : current[i - kHistory]; };

        for (int k = 0; k < kSubBlocks; ++k)
        {
            int16_t maxBefore = 0, maxAfter = 0;
            int64_t sumBefore = 0, sumAfter = 0;
            for (int i = 0; i < 3; ++i)
            {
                maxBefore = std::max (maxBefore, entry (k + i).magnitude);
                sumBefore += entry (k + i).sum;
                maxAfter = std::max (maxAfter, entry (k + 3 + i).magnitude);
                sumAfter += entry (k + 3 + i).sum;
            }
            const int32_t candidate = entry (k + 2).peakFrame;
            // The subtraction is unsigned: a candidate up to 3087 frames after the last point is
            // skipped.
            if ((uint32_t) candidate - (uint32_t) lastPoint() <= 3087u)
                continue;

            // An onset is silence turning to sound (in sums or in peaks), a sum rise past the
            // level's ratio with a peak of at least its minimum, or a peak rise past the level's
            // ratio with a peak above 215.
            const bool onset = (sumBefore == 0 && sumAfter != 0) || (maxBefore == 0 && maxAfter != 0)
                || (sumBefore != 0 && sumAfter * 10 / sumBefore > ChopLevelSumRatio[level]
                    && maxAfter >= ChopLevelMinPeak[level])
                || (maxBefore != 0 && (int32_t) maxAfter * 10 / maxBefore > ChopLevelPeakRatio[level]
                    && maxAfter > 215);
            if (! onset)
                continue;
            // The 15th point fills the list and ends the scan.
            list[count++] = candidate;
            if (count >= kMaxLevelPoints)
                return false;
        }
        return true;
    }

    bool step (int pad)
    {
        for (int i = 0; i < kHistory; ++i)
            history[i] = current[kSubBlocks - kHistory + i];
        for (auto& s : current)
            s = SubBlock { 0, -1, 0, 0 };
        const bool scanned = scan (pad);
        // decide runs even after a failed scan, so a partly read last block is still examined;
        // blockStart advances only when both succeed.
        const bool open = decide();
        if (! scanned || ! open)
            return false;
        blockStart += blockLength;
        return true;
    }
};

ChopLevelState& LevelState()
{
    static ChopLevelState state;
    return state;
}

float TransientFactor (int strength)
{
    static const float table[13] = { 1.0f,        1.12201845f, 1.25892541f, 1.41253754f, 1.58489319f,
                                     1.77827941f, 1.99526231f, 2.23872114f, 2.51188643f, 2.81838293f,
                                     3.16227766f, 3.54813389f, 3.98107171f };
    // Strength 1 picks entry 6 (about 2.0) and strength 2 entry 12 (about 3.98); any other value
    // gives 1.0.
    const int db = strength == 1 ? 6 : (strength == 2 ? 12 : 0);
    return table[db];
}
} // namespace

//==============================================================================

int PadSampleChop (ChopRequest& request)
{
    switch (request.method)
    {
        case 0:
        {
            std::fill (std::begin (request.points), std::end (request.points), -1);
            // More than 16 slices are treated as 16; with one slice or fewer, no point is set.
            const int n = std::min (request.slices, 16);
            if (n - 1 <= 0)
                return 0;
            const int64_t frames = FramesOf (request).frames;
            const int64_t e = frames / n, c = frames % n;
            for (int k = 0; k <= n - 2; ++k)
                request.points[k] = (int32_t) (k < c ? (k + 1) * (e + 1) : (k + 1) * e + c);
            return 0;
        }
        case 1: return ChopByLevel (request);
        case 2: return ChopByTransient (request);
        default: return 0;
    }
}

int ChopByLevel (ChopRequest& request)
{
    std::fill (std::begin (request.points), std::end (request.points), -1);
    const PadFrames pad = FramesOf (request);
    ChopReader().ReadFrom (request.samplesFolder);
    auto& state = LevelState();
    state.reset (pad.channels, request.level);
    progressSetCurrent (0);

    int64_t blocks = 0;
    while (state.step (pad.index))
    {
        ++blocks;
        // Percent of whole blocks done, skipped below one block to avoid dividing by zero; 38400
        // frames after 5 blocks give 50.
        if (pad.frames >= kBlockFrames)
            progressSetCurrent (blocks * 100 / (pad.frames / kBlockFrames));
    }
    ChopReader().CloseFiles();

    for (int i = 0; i < kMaxLevelPoints; ++i)
    {
        // Points are copied in order until one lies at or past the end of the sample, so at most
        // 15 are set.
        if (state.list[i] >= pad.frames)
            break;
        request.points[i] = state.list[i];
    }
    return 0;
}

int ChopByTransient (ChopRequest& request)
{
    int32_t points[16];
    std::fill (std::begin (points), std::end (points), -1);
    const PadFrames pad = FramesOf (request);
    const float factor = TransientFactor (request.strength);
    const bool stereo = pad.channels == 2;
    auto& reader = ChopReader();
    reader.ReadFrom (request.samplesFolder);

    float left[kChunkFrames], right[kChunkFrames];
    float previousLeft = 0, previousRight = 0, peak = 0, reference = 0;
    int64_t crossLeft = 0, crossRight = 0, candidate = -1;
    bool ownerRight = false;
    int window = 0, count = 0;
    bool ended = false;

    for (int64_t chunk = 0; chunk < pad.frames && ! ended; chunk += kChunkFrames)
    {
        const int n = (int) std::min<int64_t> (kChunkFrames, pad.frames - chunk);
        for (int i = 0; i < n; ++i)
        {
            int16_t s = 0;
            // Samples are scaled by 1/32767, and a failed read counts as 0; mono pads fill only
            // the left array.
            left[i] = reader.GetSample (pad.index, 0, chunk + i, s) ? s / 32767.0f : 0.0f;
            if (stereo)
                right[i] = reader.GetSample (pad.index, 1, chunk + i, s) ? s / 32767.0f : 0.0f;
        }
        for (int i = 0; i < n && ! ended; ++i)
        {
            const int64_t g = chunk + i;
            const float x = left[i];
            // A sign change between consecutive samples records the earlier frame as that
            // channel's latest zero crossing.
            if (x * previousLeft < 0)
                crossLeft = std::max<int64_t> (g - 1, 0);
            previousLeft = x;
            peak = std::max (peak, std::fabs (x));
            // ownerRight marks which channel holds the window's peak; in stereo an equal right
            // sample takes it because it is checked second.
            if (peak == std::fabs (x))
                ownerRight = false;
            if (stereo)
            {
                const float y = right[i];
                if (y * previousRight < 0)
                    crossRight = std::max<int64_t> (g - 1, 0);
                previousRight = y;
                peak = std::max (peak, std::fabs (y));
                if (peak == std::fabs (y))
                    ownerRight = true;
            }
            const int64_t crossing = ownerRight ? crossRight : crossLeft;
            // candidate keeps the first crossing at which the window's peak passed the previous
            // window's peak.
            if (candidate < 0 && peak > reference)
                candidate = crossing;
            // With reference 0 at the start, the first non-zero sample already counts as a
            // transient.
            if (peak > factor * reference)
            {
                int64_t pos = crossing;
                // An earlier candidate from 1 to 2399 frames before the crossing is used instead,
                // moving the point back to where the peak first passed the reference.
                if (candidate >= 0 && pos - candidate >= 1 && pos - candidate <= kTransientWindow - 1)
                    pos = candidate;
                // A point less than 2400 frames after the last one, or before it, is merged, and
                // the last point moves only if the new one is not later; a 17th separate point
                // stops the scan.
                if (count >= 1 && pos - points[count - 1] < kTransientWindow)
                {
                    if (pos <= points[count - 1])
                        points[count - 1] = (int32_t) pos;
                }
                else if (count == 16)
                    ended = true;
                else
                    points[count++] = (int32_t) pos;
                // Setting window to 2400 makes the increment below close the window at once, so
                // the detected peak becomes the next reference.
                window = kTransientWindow;
            }
            // After 2400 frames without a transient, the window's peak also becomes the reference
            // and a new window starts.
            if (++window >= kTransientWindow)
            {
                reference = peak;
                candidate = -1;
                peak = 0;
                window = 0;
            }
        }
    }
    reader.CloseFiles();
    // All 16 entries are copied, with unused ones left at -1.
    std::copy (std::begin (points), std::end (points), request.points);
    return 0;
}

} // namespace mirra

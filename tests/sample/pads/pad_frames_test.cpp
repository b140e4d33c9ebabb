// A pad file's frames as local playback plays them (sample/pads/pad_frames.h): every output
// sample is bit for bit the scalar rule's, (float) sample / 32767 * gain, for mono and stereo
// files, each choice of source channel, runs of every length around the four- and eight-frame
// steps (and from an odd address), and an output left out.
#include "sample/pads/pad_frames.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

using namespace mirra;

TEST (PadFrames, EverySampleIsTheScalarRules)
{
    std::mt19937 random (7);
    std::vector<uint8_t> bytes (2 + 2 * 2 * 40);
    for (auto& b : bytes)
        b = (uint8_t) random();
    // The extremes among them: -32768, 32767, -1, 0.
    const uint8_t extremes[] = { 0x80, 0x00, 0x7f, 0xff, 0xff, 0xff, 0x00, 0x00 };
    std::memcpy (bytes.data() + 1, extremes, sizeof extremes);
    const float leftGain = 0.73f, rightGain = 0.31f;
    auto sample = [] (const uint8_t* p) { return (float) (int16_t) (uint16_t) ((p[0] << 8) | p[1]); };
    for (const int channels : { 1, 2 })
        for (int leftFrom = 0; leftFrom < channels; ++leftFrom)
            for (int rightFrom = 0; rightFrom < channels; ++rightFrom)
                for (int outputs = 0; outputs < 3; ++outputs) // both, left only, right only
                    for (int64_t count = 0; count <= 19; ++count)
                    {
                        SCOPED_TRACE (testing::Message()
                                      << channels << " channels, left from " << leftFrom << ", right from " << rightFrom
                                      << ", outputs " << outputs << ", " << count << " frames");
                        const uint8_t* frames = bytes.data() + 1; // an odd address
                        std::vector<float> left (24, -7.0f), right (24, -7.0f);
                        ConvertPadFrames (frames, channels, count, leftFrom, rightFrom, leftGain, rightGain,
                                          outputs != 2 ? left.data() + 1 : nullptr,
                                          outputs != 1 ? right.data() + 1 : nullptr);
                        for (int64_t i = 0; i < 23; ++i)
                        {
                            const uint8_t* frame = frames + i * channels * 2;
                            const bool inRun = i < count;
                            const float wantLeft =
                                inRun && outputs != 2 ? sample (frame + 2 * leftFrom) / 32767.0f * leftGain : -7.0f;
                            const float wantRight =
                                inRun && outputs != 1 ? sample (frame + 2 * rightFrom) / 32767.0f * rightGain : -7.0f;
                            ASSERT_EQ (std::memcmp (&left[(size_t) i + 1], &wantLeft, 4), 0) << "left " << i;
                            ASSERT_EQ (std::memcmp (&right[(size_t) i + 1], &wantRight, 4), 0) << "right " << i;
                        }
                        ASSERT_EQ (left[0], -7.0f);
                        ASSERT_EQ (right[0], -7.0f);
                    }
}

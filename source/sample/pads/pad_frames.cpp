/*
 * Turns a pad file's big-endian 16-bit frames into scaled float channels: an SSE2 loop takes whole
 * blocks (four stereo or eight mono frames) when both outputs are given, then the scalar loop
 * converts what is left, or every frame when an output is null or SSE2 is absent.
 */
#include "sample/pads/pad_frames.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace mirra
{

namespace
{
inline float SampleAt (const uint8_t* p) noexcept
{
    // High byte first: bytes 0xFF 0xFE make 0xFFFE, which reads back as -2.
    return (float) (int16_t) (uint16_t) ((p[0] << 8) | p[1]);
}
} // namespace

void ConvertPadFrames (const uint8_t* frames, int channels, int64_t count, int leftFrom, int rightFrom, float leftGain,
                       float rightGain, float* left, float* right) noexcept
{
    const int frameBytes = channels * 2;
    int64_t i = 0;
#if defined(__SSE2__)
    if (left != nullptr && right != nullptr)
    {
        const __m128 scale = _mm_set1_ps (32767.0f), lg = _mm_set1_ps (leftGain), rg = _mm_set1_ps (rightGain);
        auto store = [&] (int64_t at, __m128i leftSamples, __m128i rightSamples)
        {
            _mm_storeu_ps (left + at, _mm_mul_ps (_mm_div_ps (_mm_cvtepi32_ps (leftSamples), scale), lg));
            _mm_storeu_ps (right + at, _mm_mul_ps (_mm_div_ps (_mm_cvtepi32_ps (rightSamples), scale), rg));
        };
        auto swapBytes = [] (__m128i v) { return _mm_or_si128 (_mm_slli_epi16 (v, 8), _mm_srli_epi16 (v, 8)); };
        if (channels == 2)
            for (; i + 4 <= count; i += 4)
            {
                // Four frames: 32-bit lanes of channel 0 in the low half, channel 1 in the high.
                const __m128i v = swapBytes (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (frames + i * 4)));
                // Shifting left and then arithmetically right by 16 sign-extends channel 0 from
                // each lane's low half; the right shift alone gives channel 1.
                const __m128i ch[2] = { _mm_srai_epi32 (_mm_slli_epi32 (v, 16), 16), _mm_srai_epi32 (v, 16) };
                store (i, ch[leftFrom & 1], ch[rightFrom & 1]);
            }
        else
            for (; i + 8 <= count; i += 8)
            {
                const __m128i v = swapBytes (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (frames + i * 2)));
                // Pairing each sample with itself puts it in the high half of a 32-bit lane, so
                // the arithmetic shift sign-extends it; eight samples become two groups of four.
                const __m128i low = _mm_srai_epi32 (_mm_unpacklo_epi16 (v, v), 16);
                const __m128i high = _mm_srai_epi32 (_mm_unpackhi_epi16 (v, v), 16);
                store (i, low, low);
                store (i + 4, high, high);
            }
    }
#endif
    // Channel 1 of a stereo frame starts 2 bytes in; a mono file always reads offset 0. Example:
    // 10 stereo frames leave i at 8 after the SSE2 loop, so this loop converts frames 8 and 9.
    const int leftOffset = channels == 2 ? 2 * (leftFrom & 1) : 0;
    const int rightOffset = channels == 2 ? 2 * (rightFrom & 1) : 0;
    for (; i < count; ++i)
    {
        const uint8_t* frame = frames + i * frameBytes;
        if (right != nullptr)
            right[i] = SampleAt (frame + rightOffset) / 32767.0f * rightGain;
        if (left != nullptr)
            left[i] = SampleAt (frame + leftOffset) / 32767.0f * leftGain;
    }
}

} // namespace mirra

// The rate converter's filter tables and steps.
#include "support/fs_bit_conv_support.h"

#include <gtest/gtest.h>

using namespace mirra;

using fsconv::MakeConverter;

// Checks what Init builds for each input rate: the up factor L, the tap count, the branch length
// K, the phase step, sample values from the half table, its DC gain, the narrower tables for rates
// above 48000, and the refusal of rates and channel counts it has no setup for. The same converter
// object is initialised again and again in some tests, so they also check that a repeated Init
// rebuilds the table.
TEST (FsBitConvTables, StepsAndSizesByRate)
{
    struct Case
    {
        uint32_t rate;
        int L, taps, K, step;
    };
    // Each row meets rate * L / step = 48000, for example 44100 * 160 / 147 = 48000 and 8000 * 6 /
    // 1 = 48000, and in each row taps = 2 * K * L + 1, for example 2 * 16 * 160 + 1 = 5121.
    const Case cases[] = {
        { 8000, 6, 193, 16, 1 },         { 16000, 3, 97, 16, 1 },        { 32000, 3, 97, 16, 2 },
        { 11025, 160, 5121, 16, 36 },    { 22050, 320, 10241, 16, 147 }, // exact 48000 / 22050
        { 44100, 160, 5121, 16, 147 },   { 88200, 160, 9601, 30, 294 },  // narrowed and stretched for reducing the rate
        { 176400, 160, 18881, 59, 588 }, { 48000, 1, 65, 32, 1 },        { 96000, 1, 65, 32, 2 },
        { 192000, 1, 129, 64, 4 },
    };
    for (const auto& c : cases)
    {
        auto conv = MakeConverter (2, 16, c.rate);
        EXPECT_EQ (conv->UpFactor(), c.L) << c.rate;
        EXPECT_EQ (conv->TapCount(), c.taps) << c.rate;
        EXPECT_EQ (conv->BranchLength(), c.K) << c.rate;
        EXPECT_EQ (conv->Step(), c.step) << c.rate;
        // Only the centre and one side of the odd-length symmetric filter are stored: 5121 taps
        // give (5121 - 1) / 2 + 1 = 2561 coefficients.
        EXPECT_EQ (conv->CoefficientCount(), (c.taps - 1) / 2 + 1) << c.rate;
    }
}

TEST (FsBitConvTables, CheckValues)
{
    auto conv = MakeConverter (1, 16, 16000);
    const double* h = conv->Coefficients();
    EXPECT_DOUBLE_EQ (h[0], 1.01952037);
    EXPECT_DOUBLE_EQ (h[1], 0.83565);
    EXPECT_DOUBLE_EQ (h[2], 0.40160226);
    EXPECT_DOUBLE_EQ (h[3], -0.01931366);
    EXPECT_DOUBLE_EQ (h[48], 0.00033713);

    struct Last
    {
        uint32_t rate;
        int index;
        double value;
    };
    const Last lasts[] = {
        { 8000, 96, 0.00007149 }, // 0.0000714850 before rounding
        { 44100, 2560, 0.00015692 }, { 11025, 2560, 0.00015692 },
        { 48000, 32, -0.00030232 },  { 96000, 32, -0.00030232 },
    };
    for (const auto& l : lasts)
    {
        // Init runs again on the same converter, so each row also checks that the table is rebuilt
        // for the new rate.
        conv->Init (1, 16, l.rate);
        EXPECT_DOUBLE_EQ (conv->Coefficients()[l.index], l.value) << l.rate;
        // The centre tap shows which design a rate shares: 8000 has its own, 48000 and 96000 share
        // one, and 11025 and 44100 share the 44100 one.
        EXPECT_DOUBLE_EQ (conv->Coefficients()[0],
                          l.rate == 8000        ? 3.76003221
                              : l.rate >= 48000 ? 0.42619472
                                                : 0.9295969);
    }
}

TEST (FsBitConvTables, EveryTableHasGainL)
{
    // Sum of the full symmetric filter = h(0) + 2 * (h(1) + ... + h(N)) ~ L, so a DC input
    // comes out at its own level.
    for (uint32_t rate : { 8000u, 16000u, 22050u, 44100u, 88200u, 176400u, 96000u, 192000u })
    {
        auto conv = MakeConverter (1, 16, rate);
        const double* h = conv->Coefficients();
        double sum = h[0];
        for (int n = 1; n < conv->CoefficientCount(); ++n)
            sum += 2.0 * h[n];
        EXPECT_NEAR (sum / conv->UpFactor(), 1.0, 2e-3) << rate;
    }
}

TEST (FsBitConvTables, DecimatingRatesGetANarrowerTable)
{
    // 88.2 and 176.4 kHz reuse the 44.1 kHz design with the cut-off scaled by L / step (the
    // window stretched by the same factor); 192 kHz the 96 kHz design scaled by 2 / 4.
    auto conv = MakeConverter (2, 16, 88200);
    // 0.9295969 * 160 / 294 is about 0.5059, the 44100 centre tap scaled by L / step for 88200.
    EXPECT_NEAR (conv->Coefficients()[0], 0.9295969 * 160.0 / 294.0, 1e-8);
    conv->Init (2, 16, 176400);
    EXPECT_NEAR (conv->Coefficients()[0], 0.9295969 * 160.0 / 588.0, 1e-8);
    conv->Init (2, 16, 192000);
    EXPECT_NEAR (conv->Coefficients()[0], 0.42619472 / 2.0, 1e-8);
}

TEST (FsBitConvTables, InitRefusesRatesWithoutATable)
{
    // Init returns false for each of these rates, and a later Feed still gives no output.
    for (uint32_t rate : { 0u, 12000u, 24000u, 47999u })
    {
        auto conv = std::make_unique<fsconv::Collect>();
        EXPECT_FALSE (conv->Init (1, 16, rate)) << rate;
        const auto in = fsconv::Encode (fsconv::Noise (5000, 1, 1), 16);
        conv->Feed ((uint32_t) in.size(), in.data());
        EXPECT_TRUE (conv->out.empty()) << rate;
    }
    auto conv = std::make_unique<fsconv::Collect>();
    // A channel count of 3 is refused too, and the same object then accepts a valid setup.
    EXPECT_FALSE (conv->Init (3, 16, 44100));
    EXPECT_TRUE (conv->Init (2, 16, 44100));
}

#include "model/record/pad_playback.h"

#include "model/record/pad_tables.h"
#include "model/record/param_ids.h"
#include "model/record/project_record.h"

namespace mirra
{

namespace
{
bool isPlaybackPad (int pad) noexcept
{
    return pad >= 0 && pad < PadPlaybackTable::kPads;
}
} // namespace

PadPlaybackValues PadPlaybackTable::pad (int index) const noexcept
{
    PadPlaybackValues v;
    if (! isPlaybackPad (index))
        return v;
    const auto& p = pads[index].values;
    constexpr auto relaxed = std::memory_order_relaxed;
    v.start = p[fStart].load (relaxed);
    v.end = p[fEnd].load (relaxed);
    v.loopTop = p[fLoopTop].load (relaxed);
    v.level = p[fLevel].load (relaxed);
    v.gate = p[fGate].load (relaxed);
    v.loop = p[fLoop].load (relaxed);
    v.loopTopUse = p[fLoopTopUse].load (relaxed);
    v.balance = p[fBalance].load (relaxed);
    v.polyphonic = p[fPolyphonic].load (relaxed);
    return v;
}

int32_t PadPlaybackTable::end (int index) const noexcept
{
    return isPlaybackPad (index) ? pads[index].values[fEnd].load (std::memory_order_relaxed) : 0;
}

int32_t PadPlaybackTable::balance (int index) const noexcept
{
    return isPlaybackPad (index) ? pads[index].values[fBalance].load (std::memory_order_relaxed) : 0;
}

int32_t PadPlaybackTable::marker (int index, int n) const noexcept
{
    if (! isPlaybackPad (index) || n < 0 || n > 15)
        return -1;
    return pads[index].markers[n].load (std::memory_order_relaxed);
}

int32_t PadPlaybackTable::bankVolume (int b) const noexcept
{
    if (b < 0 || b > 9)
        return 0;
    return 127 - storedVolumes[b].load (std::memory_order_relaxed);
}

void PadPlaybackTable::publishPad (const CSmplPrm& record, int index) noexcept
{
    if (! isPlaybackPad (index))
        return;
    // As the accessor reads an absolute pad: through the temporary pad's mapping.
    const int mapped = TemporaryPadMap (index);
    auto& p = pads[index];
    store (p.values[fStart], record.GetParam (PrmSampleStart, mapped));
    store (p.values[fEnd], record.GetParam (PrmSampleEnd, mapped));
    store (p.values[fLoopTop], record.GetParam (PrmSampleLoopTop, mapped));
    store (p.values[fLevel], record.GetParam (PrmSampleLevel, mapped));
    store (p.values[fGate], record.GetParam (PrmSampleGate, mapped));
    store (p.values[fLoop], record.GetParam (PrmSampleLoop, mapped));
    store (p.values[fLoopTopUse], record.GetParam (PrmSampleLoopTopUse, mapped));
    store (p.values[fBalance], record.GetParam (PrmSampleBalance, mapped));
    store (p.values[fPolyphonic], record.GetParam (PrmSamplePolyphonic, mapped));
    // The markers as the marker operations read them for a current pad 0..15 of a bank: the
    // table of bank x 16 + pad itself.
    for (int n = 0; n < 16; ++n)
        store (p.markers[n], record.padTables[index][n]);
}

void PadPlaybackTable::publishProject (const CSmplPrm& record) noexcept
{
    for (int b = 0; b < 10; ++b)
        store (storedVolumes[b], record.GetParam (PrmBankVolumeA + b, 0));
    store (bank, record.currentBank);
    store (padInBank, record.currentPad);
    // The one-shot bit reads the current pad: the temporary pad at position 16.
    const int current = record.currentPad == 16 ? PadPlaybackTable::kPads : record.CurrentPadIndex();
    store (oneShot, (record.GetParam (PrmSamplePolyphonic, TemporaryPadMap (current)) >> 5) & 1);
}

} // namespace mirra

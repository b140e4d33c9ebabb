#include "model/record/pad_tables.h"

#include "link/device/link_flags.h"
#include "model/record/model_seams.h"
#include "model/record/pad_sample_info.h"
#include "model/record/project_record.h"

#include <array>

namespace mirra
{

namespace
{
constexpr int kMarkerSpacing = 1000;

// The current pad's index. Position 16 is the temporary pad: it is mapped as every other pad
// accessor maps it (to no table while its state is reset), never taken as bank x 16 + 16, which is
// the next bank's first pad.
int currentIndex()
{
    const auto current = SmplPrm().CurrentSelection();
    if (current.pad == 16)
        return TemporaryPadMap (kPadCount);
    return current.bank * 16 + current.pad;
}

bool validPad (int pad) noexcept
{
    return pad >= 0 && pad < kPadCount;
}

// Writes marker word n of a pad: a device command in device mode; locally the record is marked
// unsaved when the word changes. A pad outside 0..159 has no table: nothing is written or sent.
void slotWrite (int pad, int n, int32_t value)
{
    if (n < 0 || n > 15 || ! validPad (pad))
        return;
    if (IsDeviceMode())
    {
        Seams().device->setParam (RecPrmMarker0 + n, pad, value);
        return;
    }
    auto& record = SmplPrm();
    const ScopedRecordLock recordLock (record);
    int32_t& word = record.padTables[pad][n];
    if (word == value)
        return;
    record.MarkChanged();
    word = value;
    record.PublishPlayback (pad);
}

// The current pad's 16 markers, read in one hold of the record lock (-1 each while the current
// pad names no table).
std::array<int32_t, 16> currentMarkers()
{
    std::array<int32_t, 16> m;
    m.fill (-1);
    auto& record = SmplPrm();
    const ScopedRecordLock recordLock (record);
    const int pad = currentIndex();
    if (validPad (pad))
        for (int i = 0; i < 16; ++i)
            m[(size_t) i] = record.padTables[pad][i];
    return m;
}

void writeMarkers (const std::array<int32_t, 16>& m)
{
    const int pad = currentIndex();
    for (int i = 0; i < 16; ++i)
        slotWrite (pad, i, m[(size_t) i]);
}
} // namespace

void TemporaryPadReset()
{
    auto& t = TemporaryPad();
    if (t.mode == 0 && t.realPad == -1)
        return;
    t.set (-1, 0);
    // Every pad reads through the mapping: local playback reads them again.
    SmplPrm().PublishPlaybackAll();
}

int32_t PadSlotGet (int n)
{
    auto& record = SmplPrm();
    const ScopedRecordLock recordLock (record);
    const int pad = currentIndex();
    if (n < 0 || n > 15 || ! validPad (pad))
        return -1;
    return record.padTables[pad][n];
}

void PadSlotSet (int n, int32_t value)
{
    slotWrite (currentIndex(), n, value);
}

void PadSlotSetAt (int bank, int pad, int n, int32_t value)
{
    slotWrite (bank * 16 + pad, n, value);
}

void PadSlotsReset (int pad)
{
    if (! validPad (pad))
        return;
    auto& record = SmplPrm();
    const ScopedRecordLock recordLock (record);
    record.padTables[pad].clear();
    record.PublishPlayback (pad);
}

void PadSlotsClearCurrent()
{
    for (int n = 0; n < 16; ++n)
        PadSlotSet (n, -1);
    PadSlotSet (0, 0);
}

int PadSlotsCount()
{
    int count = 0;
    for (const int32_t marker : currentMarkers())
        if (marker != -1)
            ++count;
    return count;
}

int PadSlotInsert (int32_t v)
{
    const int count = PadSlotsCount();
    if (count == 0)
    {
        PadSlotSet (0, 0);
        return 0;
    }
    if (v == 0)
        return 0;
    if (count == 16)
        return -1;

    const auto m = currentMarkers();
    int position = -1;
    for (int i = 1; i <= 15 && position < 0; ++i)
    {
        const int64_t previous = m[(size_t) i - 1];
        const int64_t here = m[(size_t) i];
        if (here == -1)
        {
            if (v < previous)
                return -1;
            if (v - previous < kMarkerSpacing)
                return -2;
            position = i;
        }
        else if (here >= v)
        {
            if (v < previous)
                continue;
            if (here - v < kMarkerSpacing || v - previous < kMarkerSpacing)
                return -2;
            position = i;
        }
    }
    if (position < 0)
        return -1;

    std::array<int32_t, 16> updated;
    for (int i = 0; i < 16; ++i)
    {
        if (i < position)
            updated[(size_t) i] = m[(size_t) i];
        else if (i == position)
            updated[(size_t) i] = v;
        else
            updated[(size_t) i] = m[(size_t) i - 1];
    }
    writeMarkers (updated);
    return position;
}

int PadSlotRemove (int n)
{
    const auto copy = currentMarkers();
    std::array<int32_t, 16> updated = copy;
    if (n >= 0 && n <= 15)
    {
        for (int j = n; j < 16; ++j)
            updated[(size_t) j] = j + 1 < 16 ? copy[(size_t) j + 1] : -1;
    }
    writeMarkers (updated);
    return 1;
}

bool PadResolveIndex (int pad)
{
    const int mapped = TemporaryPadMap (pad);
    if (! validPad (mapped))
        return false;
    const ScopedRecordLock recordLock (SmplPrm());
    return SmplPrm().padRecords[mapped][PW_DataEnd] != 0;
}

static int indexOfPosition (int position)
{
    return position == 16 ? kPadCount : SmplPrm().CurrentSelection().bank * 16 + position;
}

bool PadStatusInBank (int position)
{
    return PadResolveIndex (indexOfPosition (position));
}

int32_t PrmGetParamMapped (int id, int pad)
{
    return SmplPrm().GetParam (id, TemporaryPadMap (pad));
}

int32_t PrmGetParamInBank (int id, int position)
{
    return PrmGetParamMapped (id, indexOfPosition (position));
}

juce::String PadNameOrEmpty (int pad)
{
    return PrmSampleNameOrEmpty (TemporaryPadMap (pad));
}

} // namespace mirra

/*
 * Keeps the project's settings record: the current bank and pad, the packed project words, and for
 * each pad a word record, a name and a table of markers and key settings, all read and written
 * under the record lock. Sets arrive either checked (SetParam: protection, ClampParamValue, change
 * notification and the unsaved mark) or raw (SetParamRaw, which ApplyPadRecord and
 * ApplyProjectRecord use to take in a whole record). Every writing operation touches the pads it
 * changes inside a PublishScope, and when the outermost scope or ReleasePlayback ends, the touched
 * pads and the project are copied into the PadPlaybackTable that local playback reads. A change
 * restarts a countdown that the timer runs down before the project files are asked to save, and
 * the owner epoch lets a save or a late record be refused once other content has replaced the
 * record's.
 */
#include "model/record/project_record.h"

#include <utility>

#include "link/device/link_flags.h"
#include "link/kernel/thread_rules.h"
#include "model/record/model_seams.h"
#include "model/app/notification_bus.h"
#include "model/record/pad_sample_info.h"
#include "model/record/accessor_values.h"
#include "model/record/derived_pitch.h"
#include "model/record/param_ids.h"
#include "model/record/temporary_pad.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace mirra
{

// Copied into the header of every record by the scratch constructor, which the program's
// constructor delegates to.
const uint8_t CSmplPrm::kHeader[16] = { 'K',  'X',  'P',  'D',  0x00, 0x00, 0x00, 0xA0,
                                        0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7A, 0x80 };

namespace
{
bool validPad (int pad) noexcept
{
    return pad >= 0 && pad < kPadCount;
}

// Clamps in 64 bits before narrowing, so a value far outside the int32 range still lands on lo or
// hi instead of wrapping.
int32_t clampInt (int64_t v, int64_t lo, int64_t hi) noexcept
{
    return (int32_t) std::min (std::max (v, lo), hi);
}

// Four bytes, least significant first: the bytes 0x10 0x27 0x00 0x00 read as 10000.
int32_t readLE32 (const uint8_t* p) noexcept
{
    return (int32_t) ((uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24));
}

// Record word of a pad id that is stored as a plain word (103..123, 125..127), or -1.
int padWordOfId (int id) noexcept
{
    // Ids 103..123 map to words 1..21 and ids 125..127 to words 22..24; ids 100..102, 124 and 128
    // have no plain word.
    if (id >= PrmSampleStart && id <= PrmSampleRoll)
        return id - 102;
    if (id >= PrmSampleAttack && id <= PrmSampleRelease)
        return id - 103;
    return -1;
}

// Where the volume half of a bank lives: word 23 + bank / 2, low half for even banks.
int volumeWord (int bank) noexcept
{
    // Banks 0 and 1 share word 23 and banks 8 and 9 word 27; bank 3, being odd, sits in the high
    // half of word 24.
    return 23 + bank / 2;
}
int volumeShift (int bank) noexcept
{
    return (bank % 2) * 16;
}
} // namespace

void PadTable::clearMarkers() noexcept
{
    // Slots 0..15 hold the markers; words 16 and up are left as they are.
    for (int i = 0; i < 16; ++i)
        words[i] = -1;
}

void PadTable::clear() noexcept
{
    clearMarkers();
    // Words 16..31, from the key word on, go to 0 after the markers are set to -1.
    for (int i = 16; i < 32; ++i)
        words[i] = 0;
}

// ---------------------------------------------------------------------------------------------
// Construction

CSmplPrm::CSmplPrm() : CSmplPrm (ScratchRecord {})
{
    // Only this constructor turns publishing on; a record built with ScratchRecord keeps
    // publishesPlayback false, so its scopes only clear the touched bits.
    publishesPlayback = true;
    Seams().projectFiles->clearProjectNames();
    NotifyListeners (NOTIFY_NAMES_CHANGED, 0, 0.0f);
}

CSmplPrm::CSmplPrm (ScratchRecord) : publishesPlayback (false)
{
    // Header from kHeader, the name fields and the text buffer zeroed; the program's constructor
    // runs this first.
    std::memcpy (header, kHeader, sizeof (header));
    std::memset (sampleNames, 0, sizeof (sampleNames));
    std::memset (projectName, 0, sizeof (projectName));
    std::memset (projectTail, 0, sizeof (projectTail));
    std::memset (textBuffer, 0, sizeof (textBuffer));
}

CSmplPrm::~CSmplPrm()
{
    // Stops the save clock so that no timerCallback runs for a record being destroyed.
    stopTimer();
}

// ---------------------------------------------------------------------------------------------
// Reads

bool CSmplPrm::IsBankProtected (int bank) const noexcept
{
    // Bit 0 of words 12..21 is the protect bit of banks 0..9. No lock is taken here; IsProtected
    // calls it with the record lock held.
    if (bank < 0 || bank > 9)
        return false;
    return (projectWords[12 + bank] & 1u) != 0;
}

juce::String CSmplPrm::SampleName (int pad) const
{
    const ScopedRecordLock recordLock (*this);
    if (! validPad (pad))
        return {};
    return NameFieldText (sampleNames[pad], kSampleNameBytes);
}

CSmplPrm::Selection CSmplPrm::CurrentSelection() const
{
    const ScopedRecordLock recordLock (*this);
    return { currentBank, currentPad };
}

int CSmplPrm::CurrentPadIndex() const
{
    const Selection s = CurrentSelection();
    // bank x 16 + pad; with the temporary pad selected this gives bank x 16 + 16, which is why
    // publishProject tests for pad 16 before calling it.
    return s.bank * 16 + s.pad;
}

juce::String CSmplPrm::ProjectName() const
{
    const ScopedRecordLock recordLock (*this);
    return NameFieldText (projectName, kProjectNameBytes);
}

int32_t CSmplPrm::GetParam (int id, int pad) const
{
    const ScopedRecordLock recordLock (*this);
    // Ids 0..62 read the selection or the project words and ignore the pad argument; only ids from
    // 100 up read the pad.
    if (id == PrmBank)
        return currentBank;
    if (id == PrmPad)
        return currentPad;
    // Word 0 packs the tempo in bits 0..15 and the tempo switch in bit 16: a word of 0x12328 reads
    // tempo 9000 (90.00 BPM) and switch 1.
    if (id == PrmProjectTempo)
        return (int32_t) (projectWords[0] & 0xFFFFu);
    if (id == PrmProjectTempoUse)
        return (int32_t) ((projectWords[0] >> 16) & 1u);
    // Ids 12..22 read words 1..11 whole.
    if (id >= PrmBusRouting && id <= PrmDirectFx5)
        return (int32_t) projectWords[id - 11];
    if (id >= PrmBankProtectA && id <= PrmBankProtectJ)
        return (int32_t) (projectWords[12 + id - PrmBankProtectA] & 1u);
    // Bank b's tempo sits in bits 1..16 of word 12 + b, above its protect bit: a word of 18001
    // reads tempo 9000 and protection 1.
    if (id >= PrmBankTempoA && id <= PrmBankTempoJ)
        return (int32_t) ((projectWords[12 + id - PrmBankTempoA] >> 1) & 0xFFFFu);
    if (id >= PrmBankVolumeA && id <= PrmBankVolumeJ)
    {
        const int bank = id - PrmBankVolumeA;
        return (int32_t) ((projectWords[volumeWord (bank)] >> volumeShift (bank)) & 0xFFFFu);
    }
    // Ids 2..9, 43..52 and 63..99, and every pad id for a pad outside the range, read 0.
    if (id < PrmSampleStatus || ! validPad (pad))
        return 0;

    const PadRecord& rec = padRecords[pad];
    const PadSampleInfo& info = *PadSampleInfoEntry (pad);
    switch (id)
    {
        case PrmSampleStatus: return rec[PW_DataEnd] != 0 ? 1 : 0;
        case PrmSampleChannel: return info.dataEnd > 0 ? info.channels : 0;
        case PrmSampleAbsEnd:
            if (! info.hasData())
                return 0;
            // Bytes per frame are 2 x channels (16-bit samples): 400000 data bytes of a stereo
            // sample read as 100000 frames.
            return (int32_t) (((int64_t) info.dataEnd - info.dataStart) / info.channels / 2);
        case PrmSampleStart:
        case PrmSampleEnd:
        case PrmSampleLoopTop:
        {
            // A word below the data start (a raw device record, an older file) reads as frame 0.
            if (! info.hasData())
                return 0;
            const int32_t word = rec[id == PrmSampleStart ? PW_Start : (id == PrmSampleEnd ? PW_End : PW_LoopTop)];
            if (word <= info.dataStart)
                return 0;
            // The stored byte offset back to frames: with dataStart 512, stereo, a word of 4512
            // reads frame 1000.
            return (int32_t) (((int64_t) word - info.dataStart) / info.channels / 2);
        }
        case PrmSampleLoop: return rec[PW_Loop] != 0 ? 1 : 0;
        case RecPrmKey:
        case RecPrmGroove:
        case RecPrmRate:
        // Record ids 137..140 read pad-table words 16..19; the marker ids 141..156 are not matched
        // here and read 0 below.
        case RecPrmHumanize: return padTables[pad][16 + id - RecPrmKey];
        default: break;
    }
    const int word = padWordOfId (id);
    if (word >= 0)
        return rec[word];
    return 0;
}

// Gives the value in the form it is stored: for 103, 104 and 113 the argument counts frames and
// the result is a byte offset into the pad's sample data, while the other ids keep their units. It
// takes the pad-information lock, not the record lock.
int32_t ClampParamValue (int id, int64_t value, int pad)
{
    const ScopedPadInfoLock locked;
    const PadSampleInfo* info = PadSampleInfoEntry (pad);
    const bool withData = info != nullptr && info->hasData();
    // Without sample data the channel count is 0, so every frame value maps onto dataStart.
    const int64_t ch = withData ? info->channels : 0;
    // Frames to a byte offset, in 64 bits (a 32-bit product wraps for large frame numbers); the
    // frame count is bounded first so that not even the 64-bit product can wrap.
    auto offsetOf = [&] (int64_t frames)
    {
        return (int64_t) info->dataStart
            + 2 * ch * std::min<int64_t> (std::max<int64_t> (frames, -(int64_t (1) << 40)), int64_t (1) << 40);
    };

    switch (id)
    {
        case PrmBank: return clampInt (value, 0, 9);
        // 16 passes as the temporary pad; any other value is limited to pads 0..15.
        case PrmPad: return value == 16 ? 16 : clampInt (value, 0, 15);
        case PrmProjectTempo:
        case PrmSampleTempo: return clampInt (value, 4000, 20000);
        case PrmProjectTempoUse:
        case PrmEfctLimit:
        case PrmSampleUseVinyl: return clampInt (value, 0, 1);
        case PrmBusRouting:
        case PrmSampleBusAsgn: return clampInt (value, 0, 4);
        case PrmBusAssign: return clampInt (value, 0, 15);
        case PrmFxPrm4:
        case PrmFxPrm5:
        case PrmFxPrm6:
        case PrmSampleLevel:
        case PrmSampleAttack:
        case PrmSampleRelease: return clampInt (value, 0, 127);
        // Values outside the allowed set fall back to a fixed value (0 here, 1 for gate and
        // loop-top use) instead of the nearest end.
        case PrmSampleStatus: return (value >= 0 && value <= 3) ? (int32_t) value : 0;
        case PrmSampleChannel: return withData ? info->channels : 0;
        case PrmSampleAbsEnd: return withData ? info->dataEnd : 0;
        case PrmSampleStart:
        {
            if (! withData)
                return 0;
            if (value < 0)
                return info->dataStart;
            // Ends at least 1000 frames before the data end: stereo, dataStart 512, dataEnd 400512
            // and a request of frame 200000 (offset 800512) store 396512.
            return (int32_t) std::min (offsetOf (value), (int64_t) info->dataEnd - 2000 * ch);
        }
        case PrmSampleEnd:
        {
            if (! withData)
                return 0;
            const int64_t offset = std::min (offsetOf (value), (int64_t) info->dataEnd);
            // Kept between 1000 frames after the data start and the data end; a negative frame
            // count therefore gives dataStart + 1000 frames.
            return (int32_t) std::max (offset, (int64_t) info->dataStart + 2000 * ch);
        }
        case PrmSampleGate:
        case PrmSampleLoopTopUse: return (value == 0 || value == 1) ? (int32_t) value : 1;
        case PrmSampleLoop: return value < 0 ? 0 : (int32_t) std::min<int64_t> (value, INT32_MAX);
        case PrmSampleEfct:
        case PrmSampleTempoSync: return (value == 0 || value == 1) ? (int32_t) value : 0;
        case PrmSampleMuteGrp:
        case PrmSamplePadLink: return clampInt (value, 0, 10);
        case PrmSamplePolyphonic: return (value >= 0 && value <= 63) ? (int32_t) value : 0;
        case PrmSampleLoopTop:
        {
            if (! withData)
                return info != nullptr ? info->start : 0;
            if (value < 0)
                return info->dataStart;
            return (int32_t) std::min (offsetOf (value), (int64_t) info->dataEnd);
        }
        case PrmSamplePitchCoarse: return clampInt (value, -12, 12);
        case PrmSamplePitchFine: return clampInt (value, -100, 100);
        case PrmSampleReverseMode: return (value >= 0 && value <= 3) ? (int32_t) value : 0;
        case PrmSampleTimeStretch:
            // 0 counts as "unset" and becomes 10000 (100.00 per cent); any other value is held to
            // 5000..15000.
            if (value == 0)
                return 10000;
            return clampInt (value, 5000, 15000);
        case PrmSampleBalance: return clampInt (value, 13, 115);
        case PrmSampleRoll: return clampInt (value, 0, 6);
        case PrmSampleHold:
            // Values below 1 become 0, so 1..100 and 0 are the stored range.
            if (value < 1)
                return 0;
            return (int32_t) std::min<int64_t> (value, 100);
        case PrmSampleName: return (int32_t) value;
        // The key has value texts for 0..24; the device stores it raw.
        case RecPrmKey: return clampInt (value, 0, 24);
        case RecPrmGroove: return clampInt (value, 0, 8);
        case RecPrmRate: return clampInt (value, -7, 7);
        case RecPrmHumanize: return clampInt (value, 0, 3);
        default: break;
    }
    if (id >= PrmDirectFx1 && id <= PrmDirectFx5)
        return clampInt (value, 0, 32);
    if (id >= PrmBankProtectA && id <= PrmBankProtectJ)
        return clampInt (value, 0, 1);
    if (id >= PrmBankTempoA && id <= PrmBankTempoJ)
        return clampInt (value, 4000, 20000);
    if (id >= PrmBankVolumeA && id <= PrmBankVolumeJ)
        return clampInt (value, 0, 127);
    // Marker slots pass through as given, -1 included.
    if (id >= RecPrmMarker0 && id <= RecPrmMarker15)
        return (int32_t) value;
    // Anything not listed, the accessor's own ids among them, clamps to 0.
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Protection

bool CSmplPrm::IsProtected (int id, int pad) const
{
    const ScopedRecordLock recordLock (*this);
    // With protection switched off no id is refused, whatever the protect bits say.
    if (protectionEnabled == 0)
        return false;
    if (id >= PrmBankTempoA && id <= PrmBankTempoJ)
        return IsBankProtected (id - PrmBankTempoA);
    if (id >= PrmBankVolumeA && id <= PrmBankVolumeJ)
        return IsBankProtected (id - PrmBankVolumeA);
    // Pads outside 0..159 have no bank protect bit: nothing is refused, and nothing is stored either.
    if (! validPad (pad))
        return false;
    // Pad ids 103..122 and 125..128 follow the protect bit of the pad's bank (pad / 16); 100..102
    // are never refused.
    if ((id >= PrmSampleStart && id <= PrmSampleBusAsgn) || (id >= PrmSampleAttack && id <= PrmSampleName))
        return IsBankProtected (pad / 16);
    // Roll is refused only while the pad's roll word is nonzero and its bank is protected.
    if (id == PrmSampleRoll)
        return padRecords[pad][PW_Roll] != 0 && IsBankProtected (pad / 16);
    return false;
}

bool IsPersistentParam (int id)
{
    // Selection ids 0..9, the sample status and ids 129..136 change nothing that is saved, so
    // SetParam notifies for them but does not mark the record unsaved.
    if (id >= PrmBank && id <= 9)
        return false;
    if (id == PrmSampleStatus)
        return false;
    if (id >= PrmSampleRename && id <= PrmExportingSample)
        return false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Sets

bool CSmplPrm::padUsable (int pad) const
{
    // A pad with no information entry, or without a usable region, takes no pad settings from
    // SetParam or SetParamRaw.
    const PadSampleInfo* info = PadSampleInfoEntry (pad);
    return info != nullptr && info->hasUsableRegion();
}

void CSmplPrm::updateRegion (int pad)
{
    const PadRecord& rec = padRecords[pad];
    // Hands the pad's start, end and loop start (byte offsets) to the pad information so both
    // agree on the region.
    Seams().padInfo->setRegion (pad, rec[PW_Start], rec[PW_End], rec[PW_LoopTop]);
}

bool CSmplPrm::storeReverseMode (int pad, int32_t v)
{
    int32_t& word = padRecords[pad][PW_ReverseMode];
    // The region is pushed to the pad information only when the mode really changed.
    const bool changed = word != v;
    word = v;
    if (changed)
        updateRegion (pad);
    return changed;
}

// Stores a project-level id (0, 1, 10..42, 53..62). Returns false for ids that are not project-level.
bool CSmplPrm::setProjectField (int id, int32_t v, bool& changed)
{
    // Writes the whole word but counts a change only in the bits of the mask, so a set that leaves
    // its own field equal reports no change.
    auto storeWord = [&changed] (uint32_t& word, uint32_t newWord, uint32_t mask)
    {
        changed = ((word ^ newWord) & mask) != 0;
        word = newWord;
    };

    if (id == PrmBank || id == PrmPad)
    {
        int32_t& field = id == PrmBank ? currentBank : currentPad;
        changed = field != v;
        field = v;
        return true;
    }
    if (id == PrmProjectTempo)
    {
        // Replaces the tempo bits and keeps the switch bit: setting 12000 on 0x12328 gives
        // 0x12EE0.
        storeWord (projectWords[0], (projectWords[0] & 0x10000u) | ((uint32_t) v & 0xFFFFu), 0xFFFFu);
        return true;
    }
    if (id == PrmProjectTempoUse)
    {
        storeWord (projectWords[0], (projectWords[0] & 0xFFFFu) | (((uint32_t) v & 1u) << 16), 0x10000u);
        return true;
    }
    if (id >= PrmBusRouting && id <= PrmDirectFx5)
    {
        storeWord (projectWords[id - 11], (uint32_t) v, 0xFFFFFFFFu);
        return true;
    }
    if (id >= PrmBankProtectA && id <= PrmBankProtectJ)
    {
        uint32_t& word = projectWords[12 + id - PrmBankProtectA];
        // Keeps the tempo bits 1..16 and replaces bit 0; bits 17 and up are dropped.
        storeWord (word, (word & 0x1FFFEu) | ((uint32_t) v & 1u), 1u);
        return true;
    }
    if (id >= PrmBankTempoA && id <= PrmBankTempoJ)
    {
        uint32_t& word = projectWords[12 + id - PrmBankTempoA];
        // Tempo 12000 on a protected bank word gives (12000 << 1) | 1 = 24001.
        storeWord (word, (word & 1u) | (((uint32_t) v & 0xFFFFu) << 1), 0x1FFFEu);
        return true;
    }
    if (id >= PrmBankVolumeA && id <= PrmBankVolumeJ)
    {
        const int bank = id - PrmBankVolumeA;
        uint32_t& word = projectWords[volumeWord (bank)];
        const uint32_t mask = 0xFFFFu << volumeShift (bank);
        // Only this bank's 16-bit half is replaced; the other bank sharing the word keeps its
        // value.
        storeWord (word, (word & ~mask) | (((uint32_t) v & 0xFFFFu) << volumeShift (bank)), mask);
        return true;
    }
    return false;
}

void CSmplPrm::SetParam (int id, int32_t value, int pad)
{
    // The lock is held for the whole set, and the publish scope sends the touched pad to playback
    // when it ends, after the notification below.
    const ScopedRecordLock recordLock (*this);
    const PublishScope publish (*this);
    // Touched before the protection check, so even a refused set republishes the pad as it is.
    touchPad (pad);
    if (IsProtected (id, pad))
    {
        PostAlertText ("Protected!");
        return;
    }
    // From here v is the stored form; for start, end and loop start a byte offset, not frames.
    const int32_t v = ClampParamValue (id, value, pad);
    bool changed = false;

    if (! setProjectField (id, v, changed))
    {
        // Ids up to 62 that are not project fields (2..9, 43..52) are dropped, as are sets for
        // pads without a usable sample.
        if (id <= PrmBankVolumeJ || ! validPad (pad) || ! padUsable (pad))
            return;
        PadRecord& rec = padRecords[pad];
        PadTable& table = padTables[pad];
        const int64_t ch = PadSampleInfoEntry (pad)->channels;
        // 2000 x channels bytes = 1000 frames, the shortest region the end is allowed to leave.
        const int64_t minLength = 2000 * ch;

        if (id >= RecPrmMarker0 && id <= RecPrmMarker15)
        {
            changed = table[id - RecPrmMarker0] != v;
            table[id - RecPrmMarker0] = v;
        }
        else if (id >= RecPrmKey && id <= RecPrmHumanize)
        {
            changed = table[16 + id - RecPrmKey] != v;
            table[16 + id - RecPrmKey] = v;
        }
        else
            switch (id)
            {
                case PrmSampleStart:
                    changed = rec[PW_Start] != v;
                    rec[PW_Start] = v;
                    // Start wins: with stereo, a start of 396512 pushes an end below 400512 up to
                    // 400512, and a loop start below it up to 396512.
                    if (rec[PW_End] < (int64_t) v + minLength)
                        rec[PW_End] = (int32_t) std::min<int64_t> ((int64_t) v + minLength, INT32_MAX);
                    if (rec[PW_LoopTop] < v)
                        rec[PW_LoopTop] = v;
                    updateRegion (pad);
                    break;
                case PrmSampleEnd:
                {
                    const int32_t end =
                        (int32_t) std::min<int64_t> (std::max<int64_t> (v, rec[PW_Start] + minLength), INT32_MAX);
                    changed = rec[PW_End] != end;
                    rec[PW_End] = end;
                    // The end never drops below start + 1000 frames, and a loop start past the new
                    // end is pulled back onto it.
                    if (rec[PW_LoopTop] > end)
                        rec[PW_LoopTop] = end;
                    updateRegion (pad);
                    break;
                }
                case PrmSampleLoopTop:
                {
                    // Loop start is held between the pad's own start and end, not only within the
                    // data.
                    const int32_t loopTop = std::min (std::max (v, rec[PW_Start]), rec[PW_End]);
                    changed = rec[PW_LoopTop] != loopTop;
                    rec[PW_LoopTop] = loopTop;
                    updateRegion (pad);
                    break;
                }
                case PrmSampleGate:
                    changed = rec[PW_Gate] != v;
                    rec[PW_Gate] = v;
                    // Gate on and the one-shot bit exclude each other: turning gate on clears
                    // one-shot.
                    if (rec[PW_Gate] != 0)
                        rec[PW_Polyphonic] &= ~kOneShotBit;
                    break;
                case PrmSampleLoop:
                    if (v == 0)
                    {
                        if (rec[PW_Loop] != 0)
                        {
                            rec[PW_Loop] = 0;
                            // The nested call sets loop-top use under this call's lock and publish
                            // scope, with its own clamping, notification and unsaved mark.
                            SetParam (PrmSampleLoopTopUse, 0, pad);
                            changed = true;
                        }
                    }
                    else
                    {
                        if (rec[PW_Loop] == 0)
                        {
                            rec[PW_Loop] = kLoopOnValue;
                            SetParam (PrmSampleLoopTopUse, 1, pad);
                            changed = true;
                        }
                        // Loop on clears one-shot on every set, even when the loop was on already.
                        rec[PW_Polyphonic] &= ~kOneShotBit;
                    }
                    break;
                case PrmSampleReverseMode: changed = storeReverseMode (pad, v); break;
                case PrmSampleTimeStretch:
                    changed = rec[PW_TimeStretch] != v;
                    rec[PW_TimeStretch] = v;
                    // The derived pitch is compared only for a real change and not in device mode.
                    if (changed && ! IsDeviceMode())
                        DerivedPitchCompare (v);
                    break;
                case PrmSampleName:
                    // The name comes from textBuffer, which the caller fills first; it always
                    // counts as changed.
                    storeSampleName (pad, textBuffer, (int) sizeof (textBuffer), ' ');
                    changed = true;
                    break;
                default:
                {
                    const int word = padWordOfId (id);
                    // Plain words only; ids without a word, such as 124, return without a
                    // notification.
                    if (word < 0 || id == PrmSampleStart || id == PrmSampleEnd || id == PrmSampleLoopTop)
                        return;
                    changed = rec[word] != v;
                    rec[word] = v;
                    break;
                }
            }
    }

    // Nothing is told for a set that left the stored value equal, so widgets are not told twice.
    if (! changed)
        return;
    NotifyListeners (NOTIFY_PARAM_CHANGED, id, 0.0f);
    if (IsPersistentParam (id))
        MarkChanged();
}

void CSmplPrm::SetSampleName (int pad, const juce::String& name)
{
    const ScopedRecordLock recordLock (*this);
    // Renames go through the protection of id 128, the same check as a SetParam of the name.
    if (IsProtected (128, pad))
    {
        PostAlertText ("Protected!");
        return;
    }
    if (! validPad (pad) || ! padUsable (pad))
        return;
    // At most kSampleNameBytes - 1 characters, the rest filled with spaces.
    CopyNameField (sampleNames[pad], kSampleNameBytes, name, kSampleNameBytes - 1, ' ');
    NotifyListeners (NOTIFY_PARAM_CHANGED, 128, 0.0f);
    MarkChanged();
}

void CSmplPrm::storeSampleName (int pad, const char* bytes, int maxBytes, char fill)
{
    int n = 0;
    // Stops at the first NUL or at maxBytes, so the text need not be NUL-terminated.
    while (n < maxBytes && bytes[n] != 0)
        ++n;
    CopyNameField (sampleNames[pad], kSampleNameBytes, juce::String::fromUTF8 (bytes, n), kSampleNameBytes - 1, fill);
}

void CSmplPrm::SetParamRaw (int id, int32_t value, int pad)
{
    const ScopedRecordLock recordLock (*this);
    const PublishScope publish (*this);
    touchPad (pad);
    bool changed = false;
    // Raw sets skip protection, clamping, notification and the unsaved mark; project fields are
    // stored as given.
    if (setProjectField (id, value, changed))
        return;
    // The name is not taken raw (applyPadRecord copies it itself), and pads without a usable
    // sample are skipped as in SetParam.
    if (id <= PrmBankVolumeJ || id == PrmSampleName || ! validPad (pad) || ! padUsable (pad))
        return;

    PadRecord& rec = padRecords[pad];
    if (id >= RecPrmMarker0 && id <= RecPrmMarker15)
    {
        padTables[pad][id - RecPrmMarker0] = value;
        return;
    }
    if (id >= RecPrmKey && id <= RecPrmHumanize)
    {
        padTables[pad][16 + id - RecPrmKey] = value;
        return;
    }
    switch (id)
    {
        case PrmSampleStart:
        case PrmSampleEnd:
        case PrmSampleLoopTop:
            rec[padWordOfId (id)] = value;
            updateRegion (pad);
            return;
        case PrmSampleLoop:
            rec[PW_Loop] = value != 0 ? kLoopOnValue : 0;
            // Loop-top use follows the loop flag here too, so a record read in takes the flag from
            // its loop word.
            SetParamRaw (PrmSampleLoopTopUse, value != 0 ? 1 : 0, pad);
            return;
        case PrmSampleReverseMode: storeReverseMode (pad, value); return;
        case PrmSampleTimeStretch:
            rec[PW_TimeStretch] = value;
            // Unlike SetParam, the derived pitch is compared on every raw time-stretch write,
            // changed or not and in device mode too.
            DerivedPitchCompare (value);
            return;
        default: break;
    }
    const int word = padWordOfId (id);
    if (word >= 0)
        rec[word] = value;
}

// ---------------------------------------------------------------------------------------------
// Unsaved flag and the save countdown

void CSmplPrm::SetUnsaved (int flag)
{
    const ScopedRecordLock recordLock (*this);
    // Every call counts as a change of generation, so FinishSave of an older copy leaves this
    // state alone.
    ++changeGeneration;
    const uint8_t previous = unsaved;
    unsaved = (uint8_t) flag;
    // Set unsaved starts a 5-tick countdown; cleared stops it (-1).
    saveCountdown = flag != 0 ? 5 : -1;
    if (flag != 0)
        wakeSaveClock();
    if (previous != unsaved)
        NotifyListeners (NOTIFY_UNSAVED_CHANGED, previous, 0.0f);
}

void CSmplPrm::MarkChanged()
{
    const ScopedRecordLock recordLock (*this);
    ++changeGeneration;
    // Listeners get the previous flag, and only when it was not already 1.
    if (unsaved != 1)
        NotifyListeners (NOTIFY_UNSAVED_CHANGED, unsaved, 0.0f);
    unsaved = 1;
    saveCountdown = 5;
    wakeSaveClock();
}

void CSmplPrm::ArmSaveClock (int intervalMs)
{
    const ScopedRecordLock recordLock (*this);
    saveClockMs = intervalMs > 0 ? intervalMs : 0;
    // Arming starts the timer only while a countdown is running; otherwise the next change wakes
    // it.
    if (saveClockMs > 0 && saveCountdown >= 0)
        startTimer (saveClockMs);
}

void CSmplPrm::DisarmSaveClock()
{
    const ScopedRecordLock recordLock (*this);
    saveClockMs = 0;
    stopTimer();
}

bool CSmplPrm::SaveClockArmed() const
{
    const ScopedRecordLock recordLock (*this);
    return saveClockMs > 0;
}

void CSmplPrm::wakeSaveClock()
{
    // Called with the record lock held, as the countdown was set.
    if (saveClockMs > 0 && ! isTimerRunning())
        startTimer (saveClockMs);
}

void CSmplPrm::timerCallback()
{
    MIRRA_ASSERT_MESSAGE_THREAD();
    {
        // The stop is decided under the lock that a change takes to restart the countdown and
        // wake the clock, so no change is missed between the test and the stop.
        const ScopedRecordLock recordLock (*this);
        // -1 means no save pending (cleared, cancelled or already run out), so the clock stops.
        if (saveCountdown < 0)
        {
            stopTimer();
            return;
        }
        // From 5 the ticks read 4, 3, 2, 1, 0 and return; the sixth tick after the last change
        // reaches -1 and falls through to the save.
        if (--saveCountdown >= 0)
            return;
        stopTimer(); // run out: the next change wakes the clock again
        // Nothing to save when a save already cleared the flag, or in device mode.
        if (unsaved != 1 || IsDeviceMode())
            return;
        saveDue = true;
    }
    // The save takes the record (and decides again) under the record lock, after the project
    // file's save lock: a connect that replaced the pads meanwhile has cancelled it.
    Seams().projectFiles->saveProjectIfDue (*this);
}

bool CSmplPrm::ClaimDueSave()
{
    const ScopedRecordLock recordLock (*this);
    // The flag is taken once: a second claim returns false until the timer sets it again.
    const bool due = saveDue;
    saveDue = false;
    return due && unsaved == 1 && ! IsDeviceMode();
}

void CSmplPrm::CancelPendingSave()
{
    const ScopedRecordLock recordLock (*this);
    saveCountdown = -1;
    saveDue = false;
}

CSmplPrm::ContentOwner CSmplPrm::Owner() const
{
    const ScopedRecordLock recordLock (*this);
    return owner;
}

void CSmplPrm::AdoptContent (int project, bool remote)
{
    const ScopedRecordLock recordLock (*this);
    owner.project = project;
    owner.remote = remote;
    owner.owned = true;
    // Each adoption opens a new epoch, so records and saves tagged with an older epoch are
    // refused.
    ++owner.epoch;
}

void CSmplPrm::DisownContent()
{
    const ScopedRecordLock recordLock (*this);
    owner.owned = false;
    // Disowning also opens a new epoch and cancels any pending save of the old content.
    ++owner.epoch;
    CancelPendingSave();
}

bool CSmplPrm::AdoptFilledContent (uint64_t epoch, int project)
{
    const ScopedRecordLock recordLock (*this);
    // Only the epoch that was disowned can be filled in, and only once; the epoch is not advanced,
    // so records tagged with it still apply.
    if (owner.epoch != epoch || owner.owned)
        return false;
    owner.project = project;
    owner.remote = true;
    owner.owned = true;
    return true;
}

bool CSmplPrm::HoldsContentOf (uint64_t epoch) const
{
    const ScopedRecordLock recordLock (*this);
    return owner.epoch == epoch;
}

uint64_t CSmplPrm::ChangeGeneration() const
{
    const ScopedRecordLock recordLock (*this);
    return changeGeneration;
}

void CSmplPrm::FinishSave (uint64_t generationOfCopy, bool saved)
{
    const ScopedRecordLock recordLock (*this);
    // A change made after the copy was taken raises the generation, so the record stays unsaved:
    // copy at 7, change to 8, FinishSave (7, true) does nothing.
    if (changeGeneration == generationOfCopy)
        SetUnsaved (saved ? 0 : 1);
}

// ---------------------------------------------------------------------------------------------
// Playback publication

CSmplPrm::PublishScope::~PublishScope()
{
    // Only the outermost scope (depth back to 0) publishes, so nested operations publish once when
    // the first one ends.
    if (--record.publishDepth == 0)
        record.publishTouched();
}

void CSmplPrm::publishTouched() noexcept
{
    bool moved = false;
    // Scratch records skip the copy to playback but still clear their touched bits below.
    if (publishesPlayback && touchedPads.any())
    {
        for (int pad = 0; pad < PadPlaybackTable::kPads; ++pad)
            if (touchedPads.test ((size_t) pad))
                moved = playback.publishPad (*this, pad) || moved;
    }
    if (publishesPlayback)
        moved = playback.publishProject (*this) || moved;
    // Cleared in every case, so the next scope starts with no pads touched.
    touchedPads.reset();
    // Told here, where the values are published, so the frames at the new places are read ahead
    // before a voice can jump there (not when a notification reaches the message thread).
    if (moved)
        playback.tellJumpListeners();
}

void CSmplPrm::HoldPlayback()
{
    const ScopedRecordLock recordLock (*this);
    // Holds publishing across several operations until ReleasePlayback, which must be called once
    // for each hold.
    ++publishDepth;
}

void CSmplPrm::ReleasePlayback()
{
    const ScopedRecordLock recordLock (*this);
    // Every pad once, as it now is: whatever the held steps changed, told or not.
    touchAllPads();
    // Publishes every pad once the last hold is released, told or not.
    if (--publishDepth == 0)
        publishTouched();
}

void CSmplPrm::touchPad (int pad) noexcept
{
    // Pads outside the range are ignored, so operations can touch before they validate.
    if (validPad (pad))
        touchedPads.set ((size_t) pad);
}

void CSmplPrm::PublishPlayback (int pad)
{
    const ScopedRecordLock recordLock (*this);
    const PublishScope publish (*this);
    touchPad (pad);
}

void CSmplPrm::PublishPlaybackAll()
{
    const ScopedRecordLock recordLock (*this);
    const PublishScope publish (*this);
    touchAllPads();
}

// ---------------------------------------------------------------------------------------------
// Pads

void CSmplPrm::InitRecord (PadRecord& record, int32_t start, int32_t end)
{
    // Reserved word 25 survives the reset; every other word is rebuilt from the defaults below.
    const int32_t reserved = record[PW_Reserved25];
    record = PadRecord {};
    record[PW_DataEnd] = end;
    record[PW_Start] = start;
    record[PW_End] = end;
    record[PW_Level] = 127;
    record[PW_Gate] = 1;
    record[PW_Efct] = 1;
    // Tempo 9000 (90.00 BPM), time stretch 10000, balance 64 and level 127 are the defaults of a
    // fresh pad; the loop start begins at the start.
    record[PW_Tempo] = 9000;
    record[PW_LoopTop] = start;
    record[PW_TimeStretch] = 10000;
    record[PW_UseVinyl] = 1;
    record[PW_Balance] = 64;
    record[PW_BusAsgn] = 1;
    record[PW_Roll] = 2;
    record[PW_Hold] = 100;
    record[PW_Reserved25] = reserved;
}

void CSmplPrm::InitPad (int pad, int32_t start, int32_t end)
{
    const ScopedRecordLock recordLock (*this);
    const PublishScope publish (*this);
    touchPad (pad);
    if (! validPad (pad))
        return;
    InitRecord (padRecords[pad], start, end);
    // The pad information takes the same region, loop start at the start.
    Seams().padInfo->setRegion (pad, start, end, start);
}

void CSmplPrm::ResetPad (int pad)
{
    const ScopedRecordLock recordLock (*this);
    const PublishScope publish (*this);
    touchPad (pad);
    if (! validPad (pad))
        return;
    const PadSampleInfo& info = *PadSampleInfoEntry (pad);
    // Region from the pad's sample data; the name becomes empty with ' ' as the fill.
    InitRecord (padRecords[pad], info.dataStart, info.dataEnd);
    CopyNameField (sampleNames[pad], kSampleNameBytes, {}, 0, ' ');
}

void CSmplPrm::ResetProject()
{
    const ScopedRecordLock recordLock (*this);
    const PublishScope publish (*this);
    touchAllPads();
    currentBank = 0;
    currentPad = 0;
    // SetUnsaved (0) already sets the countdown to -1; the next line keeps it there.
    SetUnsaved (0);
    saveCountdown = -1;

    projectWords = ProjectWords {};
    // 9000 gives tempo 90.00 and switch 0; words 3..5 (ids 14..16) start at 64 and words 7..11
    // (Direct Fx, ids 18..22) at 32.
    projectWords[0] = 9000;
    for (int w = 3; w <= 5; ++w)
        projectWords[w] = 64;
    for (int w = 7; w <= 11; ++w)
        projectWords[w] = 32;
    // 18000 in each bank word is tempo 18000 >> 1 = 9000 with the protect bit clear; the volume
    // words 23..27 stay 0.
    for (int w = 12; w <= 21; ++w)
        projectWords[w] = 18000;
    std::memset (projectName, ' ', sizeof (projectName));
    CopyNameField (projectTail, kProjectTailBytes, {}, 0, ' ');

    for (int pad = 0; pad < kPadCount; ++pad)
        ResetPad (pad);
}

void CSmplPrm::ApplyPadRecord (const uint8_t* record, int pad, uint64_t contentEpoch)
{
    applyPadRecord (record, pad, true, contentEpoch);
}

void CSmplPrm::ApplyPadRecordShort (const uint8_t* record, int pad, uint64_t contentEpoch)
{
    applyPadRecord (record, pad, false, contentEpoch);
}

void CSmplPrm::applyPadRecord (const uint8_t* record, int pad, bool withTable, uint64_t contentEpoch)
{
    if (record == nullptr || ! validPad (pad))
        return;
    // Word i of the record, read little-endian from byte 4 x i.
    auto word = [record] (int i) { return readLE32 (record + 4 * i); };

    // The probe reads the pad's file (on the device: over the link, whose replies the event
    // thread delivers, and that thread takes the record lock for the device's own changes), so
    // it runs before the lock is taken; the probe stores what it found under the lock itself.
    const bool probed = Seams().padInfo->reprobe (pad);

    const ScopedRecordLock recordLock (*this);
    // A record tagged with an older content epoch arrives too late and is dropped.
    if (contentEpoch != kAnyContent && owner.epoch != contentEpoch)
        return;
    const PublishScope publish (*this);
    touchPad (pad);
    // The pad is reset from the record's start and end words first, so an unprobed pad keeps only
    // that region.
    InitPad (pad, word (PW_Start), word (PW_End));
    if (! probed)
        return;

    // Ids 103..113 take words 1..11; word 12 (loop-top use) is not read, as the raw loop set
    // derives it.
    for (int id = PrmSampleStart; id <= PrmSampleLoopTop; ++id)
        SetParamRaw (id, word (id - 102), pad);
    // Ids 115..123 take words 13..21, then 125..127 words 22..24; start is set before end and loop
    // start.
    for (int id = PrmSamplePitchCoarse; id <= PrmSampleRoll; ++id)
        SetParamRaw (id, word (id - 102), pad);
    for (int id = PrmSampleAttack; id <= PrmSampleRelease; ++id)
        SetParamRaw (id, word (id - 103), pad);

    // The name: up to 23 bytes, NUL-padded.
    const char* name = reinterpret_cast<const char*> (record + kPadRecordBytes);
    // The name field is cleared first so a shorter name leaves no tail of the old one.
    std::memset (sampleNames[pad], 0, kSampleNameBytes);
    for (int i = 0; i < kSampleNameBytes - 1 && name[i] != 0; ++i)
        sampleNames[pad][i] = name[i];

    if (! withTable)
        return;
    // The pad table follows at byte 196: key, groove, rate and humanize from words 16..19, then
    // the markers from words 0..15.
    const uint8_t* table = record + 196;
    for (int id = RecPrmKey; id <= RecPrmHumanize; ++id)
        SetParamRaw (id, readLE32 (table + 4 * (16 + id - RecPrmKey)), pad);
    for (int id = RecPrmMarker0; id <= RecPrmMarker15; ++id)
        SetParamRaw (id, readLE32 (table + 4 * (id - RecPrmMarker0)), pad);
}

void CSmplPrm::ApplyProjectRecord (const uint8_t* block, int project, uint64_t contentEpoch)
{
    const ScopedRecordLock recordLock (*this);
    const PublishScope publish (*this);
    // Only the block of the current project, and only for the content it was read for, is taken;
    // the publish scope still runs on a refused block.
    if (block == nullptr || project != CurrentProjectNumber.load()
        || (contentEpoch != kAnyContent && owner.epoch != contentEpoch))
        return;
    auto word = [block] (int i) { return (uint32_t) readLE32 (block + 4 * i); };

    // Decoded with the same layout GetParam reads; the pad argument is ignored for project ids.
    SetParamRaw (PrmProjectTempo, (int32_t) (word (0) & 0xFFFFu), 0);
    SetParamRaw (PrmProjectTempoUse, (int32_t) ((word (0) >> 16) & 1u), 0);
    for (int id = PrmBusRouting; id <= PrmDirectFx5; ++id)
        SetParamRaw (id, (int32_t) word (id - 11), 0);
    for (int id = PrmBankProtectA; id <= PrmBankProtectJ; ++id)
        SetParamRaw (id, (int32_t) (word (12 + id - PrmBankProtectA) & 1u), 0);
    for (int id = PrmBankTempoA; id <= PrmBankTempoJ; ++id)
        SetParamRaw (id, (int32_t) ((word (12 + id - PrmBankTempoA) >> 1) & 0xFFFFu), 0);
    for (int bank = 0; bank < 10; ++bank)
        SetParamRaw (PrmBankVolumeA + bank, (int32_t) ((word (volumeWord (bank)) >> volumeShift (bank)) & 0xFFFFu), 0);
}

void CSmplPrm::ExchangePads (int a, int b)
{
    const ScopedRecordLock recordLock (*this);
    const PublishScope publish (*this);
    touchPad (a);
    touchPad (b);
    if (! validPad (a) || ! validPad (b))
        return;
    // Record, name and table are swapped together; the pads' sample information is not touched
    // here.
    std::swap (padRecords[a], padRecords[b]);
    std::swap (sampleNames[a], sampleNames[b]);
    std::swap (padTables[a], padTables[b]);
}

void CSmplPrm::MovePad (int from, int to)
{
    const ScopedRecordLock recordLock (*this);
    const PublishScope publish (*this);
    touchPad (from);
    touchPad (to);
    // A move onto itself would copy the pad and then reset it: keep it instead.
    if (! validPad (from) || ! validPad (to) || from == to)
        return;
    padRecords[to] = padRecords[from];
    std::memcpy (sampleNames[to], sampleNames[from], kSampleNameBytes);
    padTables[to] = padTables[from];

    // The source is left empty: markers -1, other table words 0, a zero region and an empty name.
    padTables[from].clear();
    InitRecord (padRecords[from], 0, 0);
    CopyNameField (sampleNames[from], kSampleNameBytes, {}, 0, ' ');
}

void CSmplPrm::CopyPad (int from, int to)
{
    const ScopedRecordLock recordLock (*this);
    const PublishScope publish (*this);
    touchPad (to);
    if (! validPad (from) || ! validPad (to))
        return;
    // Copying a pad onto itself changes nothing, but the notifications below are still sent.
    if (from != to)
    {
        padRecords[to] = padRecords[from];
        std::memcpy (sampleNames[to], sampleNames[from], kSampleNameBytes);
        padTables[to] = padTables[from];
    }
    NotifyListeners (NOTIFY_PARAM_CHANGED, 1, 0.0f);
    NotifyListeners (NOTIFY_LOOK_CHANGED, 0, 0.0f);
}

void CSmplPrm::CopySettingsFrom (const CSmplPrm& other)
{
    // Taken from the other record under its lock alone, then stored under this one's: the two
    // locks are never held together (a scratch record's own operations take the program record's
    // lock, the pads' sample information's).
    struct Settings
    {
        PadRecord pads[160];
        char names[160][kSampleNameBytes];
        ProjectWords words;
        char name[kProjectNameBytes];
    };
    // On the heap: the pads and names together are too large to keep on the stack.
    auto taken = std::make_unique<Settings>();
    if (&other != this)
    {
        const ScopedRecordLock otherLock (other);
        std::memcpy (taken->pads, other.padRecords, sizeof (padRecords));
        std::memcpy (taken->names, other.sampleNames, sizeof (sampleNames));
        taken->words = other.projectWords;
        std::memcpy (taken->name, other.projectName, sizeof (projectName));
    }
    const ScopedRecordLock recordLock (*this);
    const PublishScope publish (*this);
    touchAllPads();
    // A copy from itself only republishes; the pad tables, the name tail and the selection are not
    // copied in either case.
    if (&other == this)
        return;
    std::memcpy (padRecords, taken->pads, sizeof (padRecords));
    std::memcpy (sampleNames, taken->names, sizeof (sampleNames));
    projectWords = taken->words;
    std::memcpy (projectName, taken->name, sizeof (projectName));
}

void CSmplPrm::RebaseRegion (int pad)
{
    const ScopedRecordLock recordLock (*this);
    const PublishScope publish (*this);
    touchPad (pad);
    if (! validPad (pad))
        return;
    const PadSampleInfo& info = *PadSampleInfoEntry (pad);
    PadRecord& rec = padRecords[pad];
    // Keeps the region's length and moves it to the data start: start 1000, end 5000 and dataStart
    // 512 give end 4512.
    const int64_t end = (int64_t) info.dataStart + ((int64_t) rec[PW_End] - rec[PW_Start]);
    rec[PW_Start] = info.dataStart;
    rec[PW_End] = (int32_t) std::min<int64_t> (std::max<int64_t> (end, INT32_MIN), INT32_MAX);
    rec[PW_DataEnd] = rec[PW_End];
}

juce::String PrmSampleNameOrEmpty (int pad)
{
    // A pad without data reads "EMPTY" instead of its stored name.
    if (PadSampleInfoCopy (pad).dataEnd < 1)
        return "EMPTY";
    return SmplPrm().SampleName (pad);
}

//==============================================================================
// What local playback reads, published from the record (under its lock, by the operations above).
bool PadPlaybackTable::publishPad (const CSmplPrm& record, int index) noexcept
{
    if (index < 0 || index >= PadPlaybackTable::kPads)
        return false;
    // As the accessor reads an absolute pad: through the temporary pad's mapping.
    const int mapped = TemporaryPadMap (index);
    auto& p = pads[index];
    // Read through GetParam, so start, end and loop start reach playback as frames relative to the
    // data start.
    bool moved = store (p.values[fStart], record.GetParam (PrmSampleStart, mapped));
    moved = store (p.values[fEnd], record.GetParam (PrmSampleEnd, mapped)) || moved;
    moved = store (p.values[fLoopTop], record.GetParam (PrmSampleLoopTop, mapped)) || moved;
    // Level and the other settings are published but do not count as a move; only the region and
    // the markers do.
    store (p.values[fLevel], record.GetParam (PrmSampleLevel, mapped));
    store (p.values[fGate], record.GetParam (PrmSampleGate, mapped));
    store (p.values[fLoop], record.GetParam (PrmSampleLoop, mapped));
    store (p.values[fLoopTopUse], record.GetParam (PrmSampleLoopTopUse, mapped));
    store (p.values[fBalance], record.GetParam (PrmSampleBalance, mapped));
    store (p.values[fPolyphonic], record.GetParam (PrmSamplePolyphonic, mapped));
    // The markers as the marker operations read them for a current pad 0..15 of a bank: the
    // table of bank x 16 + pad itself.
    for (int n = 0; n < 16; ++n)
        moved = store (p.markers[n], record.padTables[index][n]) || moved;
    // True when a region value or a marker changed, which makes publishTouched tell the jump
    // listeners.
    return moved;
}

bool PadPlaybackTable::publishProject (const CSmplPrm& record) noexcept
{
    // The stored bank volumes are published as read, without conversion.
    for (int b = 0; b < 10; ++b)
        store (storedVolumes[b], record.GetParam (PrmBankVolumeA + b, 0));
    bool moved = store (bank, record.currentBank);
    moved = store (padInBank, record.currentPad) || moved;
    // The one-shot bit reads the current pad: the temporary pad at position 16.
    const int current = record.currentPad == 16 ? PadPlaybackTable::kPads : record.CurrentPadIndex();
    // Bit 5 of the polyphonic word is the one-shot flag of the current pad.
    store (oneShot, (record.GetParam (PrmSamplePolyphonic, TemporaryPadMap (current)) >> 5) & 1);
    return moved;
}

} // namespace mirra

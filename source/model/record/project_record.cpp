#include "model/record/project_record.h"

#include "link/device/link_flags.h"
#include "model/record/model_seams.h"
#include "model/app/notification_bus.h"
#include "model/record/pad_sample_info.h"
#include "model/record/param_accessor.h"

#include <algorithm>
#include <cstring>

namespace mirra
{

const uint8_t CSmplPrm::kHeader[16] = { 'K',  'X',  'P',  'D',  0x00, 0x00, 0x00, 0xA0,
                                        0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x7A, 0x80 };

namespace
{
bool validPad (int pad) noexcept
{
    return pad >= 0 && pad < kPadCount;
}

int32_t clampInt (int64_t v, int64_t lo, int64_t hi) noexcept
{
    return (int32_t) std::min (std::max (v, lo), hi);
}

int32_t readLE32 (const uint8_t* p) noexcept
{
    return (int32_t) ((uint32_t) p[0] | ((uint32_t) p[1] << 8) | ((uint32_t) p[2] << 16) | ((uint32_t) p[3] << 24));
}

// Record word of a pad id that is stored as a plain word (103..123, 125..127), or -1.
int padWordOfId (int id) noexcept
{
    if (id >= 103 && id <= 123)
        return id - 102;
    if (id >= 125 && id <= 127)
        return id - 103;
    return -1;
}

// Where the volume half of a bank lives: word 23 + bank / 2, low half for even banks.
int volumeWord (int bank) noexcept
{
    return 23 + bank / 2;
}
int volumeShift (int bank) noexcept
{
    return (bank % 2) * 16;
}
} // namespace

void PadTable::clear() noexcept
{
    for (int i = 0; i < 16; ++i)
        words[i] = -1;
    for (int i = 16; i < 32; ++i)
        words[i] = 0;
}

// ---------------------------------------------------------------------------------------------
// Name fields

void CopyNameField (char* dest, int size, const juce::String& text, int maxBytes, char fill)
{
    std::memset (dest, fill, (size_t) size);
    const char* utf8 = text.toRawUTF8();
    int n = 0;
    while (n < maxBytes && n < size - 1 && utf8[n] != 0)
        ++n;
    // Do not leave half of a multi-byte sequence at the end.
    if (n > 0 && utf8[n] != 0)
    {
        int lead = n;
        while (lead > 0 && (((uint8_t) utf8[lead]) & 0xC0) == 0x80)
            --lead;
        if ((((uint8_t) utf8[lead]) & 0xC0) == 0xC0 || (((uint8_t) utf8[n]) & 0xC0) == 0x80)
            n = lead;
    }
    std::memcpy (dest, utf8, (size_t) n);
    dest[size - 1] = 0;
}

juce::String NameFieldText (const char* field, int size)
{
    int n = 0;
    while (n < size && field[n] != 0)
        ++n;
    if (juce::CharPointer_UTF8::isValidString (field, n))
        return juce::String::fromUTF8 (field, n);
    juce::String out;
    for (int i = 0; i < n; ++i)
        out += (juce::juce_wchar) (uint8_t) field[i];
    return out;
}

// ---------------------------------------------------------------------------------------------
// Construction

CSmplPrm::CSmplPrm() : CSmplPrm (ScratchRecord {})
{
    Seams().clearProjectNames();
    NotifyListeners (NOTIFY_NAMES_CHANGED, 0, 0.0f);
}

CSmplPrm::CSmplPrm (ScratchRecord)
{
    std::memcpy (header, kHeader, sizeof (header));
    std::memset (sampleNames, 0, sizeof (sampleNames));
    std::memset (projectName, 0, sizeof (projectName));
    std::memset (projectTail, 0, sizeof (projectTail));
    std::memset (textBuffer, 0, sizeof (textBuffer));
}

CSmplPrm::~CSmplPrm()
{
    stopTimer();
}

// ---------------------------------------------------------------------------------------------
// Reads

bool CSmplPrm::IsBankProtected (int bank) const noexcept
{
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

juce::String CSmplPrm::ProjectName() const
{
    const ScopedRecordLock recordLock (*this);
    return NameFieldText (projectName, kProjectNameBytes);
}

int32_t CSmplPrm::GetParam (int id, int pad) const
{
    const ScopedRecordLock recordLock (*this);
    if (id == 0)
        return currentBank;
    if (id == 1)
        return currentPad;
    if (id == 10)
        return (int32_t) (projectWords[0] & 0xFFFFu);
    if (id == 11)
        return (int32_t) ((projectWords[0] >> 16) & 1u);
    if (id >= 12 && id <= 22)
        return (int32_t) projectWords[id - 11];
    if (id >= 23 && id <= 32)
        return (int32_t) (projectWords[12 + id - 23] & 1u);
    if (id >= 33 && id <= 42)
        return (int32_t) ((projectWords[12 + id - 33] >> 1) & 0xFFFFu);
    if (id >= 53 && id <= 62)
    {
        const int bank = id - 53;
        return (int32_t) ((projectWords[volumeWord (bank)] >> volumeShift (bank)) & 0xFFFFu);
    }
    if (id < 100 || ! validPad (pad))
        return 0;

    const PadRecord& rec = padRecords[pad];
    const PadSampleInfo& info = *PadSampleInfoEntry (pad);
    switch (id)
    {
        case 100: return rec[PW_DataEnd] != 0 ? 1 : 0;
        case 101: return info.dataEnd > 0 ? info.channels : 0;
        case 102:
            if (! info.hasData())
                return 0;
            return (int32_t) (((int64_t) info.dataEnd - info.dataStart) / info.channels / 2);
        case 103:
        case 104:
        case 113:
        {
            // A word below the data start (a raw device record, an older file) reads as frame 0.
            if (! info.hasData())
                return 0;
            const int32_t word = rec[id == 103 ? PW_Start : (id == 104 ? PW_End : PW_LoopTop)];
            if (word <= info.dataStart)
                return 0;
            return (int32_t) (((int64_t) word - info.dataStart) / info.channels / 2);
        }
        case 107: return rec[PW_Loop] != 0 ? 1 : 0;
        case 137:
        case 138:
        case 139:
        case 140: return padTables[pad][16 + id - 137];
        default: break;
    }
    const int word = padWordOfId (id);
    if (word >= 0)
        return rec[word];
    return 0;
}

int32_t ClampParamValue (int id, int64_t value, int pad)
{
    const PadSampleInfo* info = PadSampleInfoEntry (pad);
    const bool withData = info != nullptr && info->hasData();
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
        case 0: return clampInt (value, 0, 9);
        case 1: return value == 16 ? 16 : clampInt (value, 0, 15);
        case 10:
        case 111: return clampInt (value, 4000, 20000);
        case 11:
        case 17:
        case 119: return clampInt (value, 0, 1);
        case 12:
        case 122: return clampInt (value, 0, 4);
        case 13: return clampInt (value, 0, 15);
        case 14:
        case 15:
        case 16:
        case 105:
        case 125:
        case 127: return clampInt (value, 0, 127);
        case 100: return (value >= 0 && value <= 3) ? (int32_t) value : 0;
        case 101: return withData ? info->channels : 0;
        case 102: return withData ? info->dataEnd : 0;
        case 103:
        {
            if (! withData)
                return 0;
            if (value < 0)
                return info->dataStart;
            return (int32_t) std::min (offsetOf (value), (int64_t) info->dataEnd - 2000 * ch);
        }
        case 104:
        {
            if (! withData)
                return 0;
            const int64_t offset = std::min (offsetOf (value), (int64_t) info->dataEnd);
            return (int32_t) std::max (offset, (int64_t) info->dataStart + 2000 * ch);
        }
        case 106:
        case 114: return (value == 0 || value == 1) ? (int32_t) value : 1;
        case 107: return value < 0 ? 0 : (int32_t) std::min<int64_t> (value, INT32_MAX);
        case 108:
        case 110: return (value == 0 || value == 1) ? (int32_t) value : 0;
        case 109:
        case 121: return clampInt (value, 0, 10);
        case 112: return (value >= 0 && value <= 63) ? (int32_t) value : 0;
        case 113:
        {
            if (! withData)
                return info != nullptr ? info->start : 0;
            if (value < 0)
                return info->dataStart;
            return (int32_t) std::min (offsetOf (value), (int64_t) info->dataEnd);
        }
        case 115: return clampInt (value, -12, 12);
        case 116: return clampInt (value, -100, 100);
        case 117: return (value >= 0 && value <= 3) ? (int32_t) value : 0;
        case 118:
            if (value == 0)
                return 10000;
            return clampInt (value, 5000, 15000);
        case 120: return clampInt (value, 13, 115);
        case 123: return clampInt (value, 0, 6);
        case 126:
            if (value < 1)
                return 0;
            return (int32_t) std::min<int64_t> (value, 100);
        case 128: return (int32_t) value;
        // The key has value texts for 0..24; the device stores it raw.
        case 137: return clampInt (value, 0, 24);
        case 138: return clampInt (value, 0, 8);
        case 139: return clampInt (value, -7, 7);
        case 140: return clampInt (value, 0, 3);
        default: break;
    }
    if (id >= 18 && id <= 22)
        return clampInt (value, 0, 32);
    if (id >= 23 && id <= 32)
        return clampInt (value, 0, 1);
    if (id >= 33 && id <= 42)
        return clampInt (value, 4000, 20000);
    if (id >= 53 && id <= 62)
        return clampInt (value, 0, 127);
    if (id >= 141 && id <= 156)
        return (int32_t) value;
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Protection

bool CSmplPrm::IsProtected (int id, int pad) const
{
    const ScopedRecordLock recordLock (*this);
    if (protectionEnabled == 0)
        return false;
    if (id >= 33 && id <= 42)
        return IsBankProtected (id - 33);
    if (id >= 53 && id <= 62)
        return IsBankProtected (id - 53);
    // Pads outside 0..159 have no bank protect bit: nothing is refused, and nothing is stored either.
    if (! validPad (pad))
        return false;
    if ((id >= 103 && id <= 122) || (id >= 125 && id <= 128))
        return IsBankProtected (pad / 16);
    if (id == 123)
        return padRecords[pad][PW_Roll] != 0 && IsBankProtected (pad / 16);
    return false;
}

bool IsPersistentParam (int id)
{
    if (id >= 0 && id <= 9)
        return false;
    if (id == 100)
        return false;
    if (id >= 129 && id <= 136)
        return false;
    return true;
}

// ---------------------------------------------------------------------------------------------
// Sets

bool CSmplPrm::padUsable (int pad) const
{
    const PadSampleInfo* info = PadSampleInfoEntry (pad);
    return info != nullptr && info->hasUsableRegion();
}

void CSmplPrm::updateRegion (int pad)
{
    const PadRecord& rec = padRecords[pad];
    Seams().padInfoSetRegion (pad, rec[PW_Start], rec[PW_End], rec[PW_LoopTop]);
}

bool CSmplPrm::storeReverseMode (int pad, int32_t v)
{
    int32_t& word = padRecords[pad][PW_ReverseMode];
    const bool changed = word != v;
    word = v;
    if (changed)
        updateRegion (pad);
    return changed;
}

void CSmplPrm::compareDerivedPitch (int32_t ratio)
{
    auto& accessor = PrmPadSmpl();
    if (accessor.centsCache != PrmRatioToCents (ratio))
        NotifyListeners (NOTIFY_CHANNEL_PARAM, 166, 0.0f);
    if (accessor.semitonesCache != PrmRatioToSemitones (ratio))
        NotifyListeners (NOTIFY_CHANNEL_PARAM, 165, 0.0f);
}

// Stores a project-level id (0, 1, 10..42, 53..62). Returns false for ids that are not project-level.
bool CSmplPrm::setProjectField (int id, int32_t v, bool& changed)
{
    auto storeWord = [&changed] (uint32_t& word, uint32_t newWord, uint32_t mask)
    {
        changed = ((word ^ newWord) & mask) != 0;
        word = newWord;
    };

    if (id == 0 || id == 1)
    {
        int32_t& field = id == 0 ? currentBank : currentPad;
        changed = field != v;
        field = v;
        return true;
    }
    if (id == 10)
    {
        storeWord (projectWords[0], (projectWords[0] & 0x10000u) | ((uint32_t) v & 0xFFFFu), 0xFFFFu);
        return true;
    }
    if (id == 11)
    {
        storeWord (projectWords[0], (projectWords[0] & 0xFFFFu) | (((uint32_t) v & 1u) << 16), 0x10000u);
        return true;
    }
    if (id >= 12 && id <= 22)
    {
        storeWord (projectWords[id - 11], (uint32_t) v, 0xFFFFFFFFu);
        return true;
    }
    if (id >= 23 && id <= 32)
    {
        uint32_t& word = projectWords[12 + id - 23];
        storeWord (word, (word & 0x1FFFEu) | ((uint32_t) v & 1u), 1u);
        return true;
    }
    if (id >= 33 && id <= 42)
    {
        uint32_t& word = projectWords[12 + id - 33];
        storeWord (word, (word & 1u) | (((uint32_t) v & 0xFFFFu) << 1), 0x1FFFEu);
        return true;
    }
    if (id >= 53 && id <= 62)
    {
        const int bank = id - 53;
        uint32_t& word = projectWords[volumeWord (bank)];
        const uint32_t mask = 0xFFFFu << volumeShift (bank);
        storeWord (word, (word & ~mask) | (((uint32_t) v & 0xFFFFu) << volumeShift (bank)), mask);
        return true;
    }
    return false;
}

void CSmplPrm::SetParam (int id, int32_t value, int pad)
{
    const ScopedRecordLock recordLock (*this);
    if (IsProtected (id, pad))
    {
        PostAlertText ("Protected!");
        return;
    }
    const int32_t v = ClampParamValue (id, value, pad);
    bool changed = false;

    if (! setProjectField (id, v, changed))
    {
        if (id <= 62 || ! validPad (pad) || ! padUsable (pad))
            return;
        PadRecord& rec = padRecords[pad];
        PadTable& table = padTables[pad];
        const int64_t ch = PadSampleInfoEntry (pad)->channels;
        const int64_t minLength = 2000 * ch;

        if (id >= 141 && id <= 156)
        {
            changed = table[id - 141] != v;
            table[id - 141] = v;
        }
        else if (id >= 137 && id <= 140)
        {
            changed = table[16 + id - 137] != v;
            table[16 + id - 137] = v;
        }
        else
            switch (id)
            {
                case 103:
                    changed = rec[PW_Start] != v;
                    rec[PW_Start] = v;
                    if (rec[PW_End] < (int64_t) v + minLength)
                        rec[PW_End] = (int32_t) std::min<int64_t> ((int64_t) v + minLength, INT32_MAX);
                    if (rec[PW_LoopTop] < v)
                        rec[PW_LoopTop] = v;
                    updateRegion (pad);
                    break;
                case 104:
                {
                    const int32_t end =
                        (int32_t) std::min<int64_t> (std::max<int64_t> (v, rec[PW_Start] + minLength), INT32_MAX);
                    changed = rec[PW_End] != end;
                    rec[PW_End] = end;
                    if (rec[PW_LoopTop] > end)
                        rec[PW_LoopTop] = end;
                    updateRegion (pad);
                    break;
                }
                case 113:
                {
                    const int32_t loopTop = std::min (std::max (v, rec[PW_Start]), rec[PW_End]);
                    changed = rec[PW_LoopTop] != loopTop;
                    rec[PW_LoopTop] = loopTop;
                    updateRegion (pad);
                    break;
                }
                case 106:
                    changed = rec[PW_Gate] != v;
                    rec[PW_Gate] = v;
                    if (rec[PW_Gate] != 0)
                        rec[PW_Polyphonic] &= ~kOneShotBit;
                    break;
                case 107:
                    if (v == 0)
                    {
                        if (rec[PW_Loop] != 0)
                        {
                            rec[PW_Loop] = 0;
                            SetParam (114, 0, pad);
                            changed = true;
                        }
                    }
                    else
                    {
                        if (rec[PW_Loop] == 0)
                        {
                            rec[PW_Loop] = kLoopOnValue;
                            SetParam (114, 1, pad);
                            changed = true;
                        }
                        rec[PW_Polyphonic] &= ~kOneShotBit;
                    }
                    break;
                case 117: changed = storeReverseMode (pad, v); break;
                case 118:
                    changed = rec[PW_TimeStretch] != v;
                    rec[PW_TimeStretch] = v;
                    if (changed && ! IsDeviceMode())
                        compareDerivedPitch (v);
                    break;
                case 128:
                    storeSampleName (pad, textBuffer, (int) sizeof (textBuffer), ' ');
                    changed = true;
                    break;
                default:
                {
                    const int word = padWordOfId (id);
                    if (word < 0 || id == 103 || id == 104 || id == 113)
                        return;
                    changed = rec[word] != v;
                    rec[word] = v;
                    break;
                }
            }
    }

    if (! changed)
        return;
    NotifyListeners (NOTIFY_PARAM_CHANGED, id, 0.0f);
    if (IsPersistentParam (id))
        MarkChanged();
}

void CSmplPrm::SetSampleName (int pad, const juce::String& name)
{
    const ScopedRecordLock recordLock (*this);
    if (IsProtected (128, pad))
    {
        PostAlertText ("Protected!");
        return;
    }
    if (! validPad (pad) || ! padUsable (pad))
        return;
    CopyNameField (sampleNames[pad], kSampleNameBytes, name, kSampleNameBytes - 1, ' ');
    NotifyListeners (NOTIFY_PARAM_CHANGED, 128, 0.0f);
    MarkChanged();
}

void CSmplPrm::storeSampleName (int pad, const char* bytes, int maxBytes, char fill)
{
    int n = 0;
    while (n < maxBytes && bytes[n] != 0)
        ++n;
    CopyNameField (sampleNames[pad], kSampleNameBytes, juce::String::fromUTF8 (bytes, n), kSampleNameBytes - 1, fill);
}

void CSmplPrm::SetParamRaw (int id, int32_t value, int pad)
{
    const ScopedRecordLock recordLock (*this);
    bool changed = false;
    if (setProjectField (id, value, changed))
        return;
    if (id <= 62 || id == 128 || ! validPad (pad) || ! padUsable (pad))
        return;

    PadRecord& rec = padRecords[pad];
    if (id >= 141 && id <= 156)
    {
        padTables[pad][id - 141] = value;
        return;
    }
    if (id >= 137 && id <= 140)
    {
        padTables[pad][16 + id - 137] = value;
        return;
    }
    switch (id)
    {
        case 103:
        case 104:
        case 113:
            rec[padWordOfId (id)] = value;
            updateRegion (pad);
            return;
        case 107:
            rec[PW_Loop] = value != 0 ? kLoopOnValue : 0;
            SetParamRaw (114, value != 0 ? 1 : 0, pad);
            return;
        case 117: storeReverseMode (pad, value); return;
        case 118:
            rec[PW_TimeStretch] = value;
            compareDerivedPitch (value);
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
    const uint8_t previous = unsaved;
    unsaved = (uint8_t) flag;
    saveCountdown = flag != 0 ? 5 : -1;
    if (previous != unsaved)
        NotifyListeners (NOTIFY_UNSAVED_CHANGED, previous, 0.0f);
}

void CSmplPrm::MarkChanged()
{
    const ScopedRecordLock recordLock (*this);
    if (unsaved != 1)
        NotifyListeners (NOTIFY_UNSAVED_CHANGED, unsaved, 0.0f);
    unsaved = 1;
    saveCountdown = 5;
}

void CSmplPrm::timerCallback()
{
    if (saveCountdown < 0)
        return;
    --saveCountdown;
    if (saveCountdown == -1 && unsaved == 1 && ! IsDeviceMode())
        Seams().saveProject (*this);
}

// ---------------------------------------------------------------------------------------------
// Pads

void CSmplPrm::InitRecord (PadRecord& record, int32_t start, int32_t end)
{
    const int32_t reserved = record[PW_Reserved25];
    record = PadRecord {};
    record[PW_DataEnd] = end;
    record[PW_Start] = start;
    record[PW_End] = end;
    record[PW_Level] = 127;
    record[PW_Gate] = 1;
    record[PW_Efct] = 1;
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
    if (! validPad (pad))
        return;
    InitRecord (padRecords[pad], start, end);
    Seams().padInfoSetRegion (pad, start, end, start);
}

void CSmplPrm::ResetPad (int pad)
{
    const ScopedRecordLock recordLock (*this);
    if (! validPad (pad))
        return;
    const PadSampleInfo& info = *PadSampleInfoEntry (pad);
    InitRecord (padRecords[pad], info.dataStart, info.dataEnd);
    CopyNameField (sampleNames[pad], kSampleNameBytes, {}, 0, ' ');
}

void CSmplPrm::ResetProject()
{
    const ScopedRecordLock recordLock (*this);
    currentBank = 0;
    currentPad = 0;
    SetUnsaved (0);
    saveCountdown = -1;

    projectWords = ProjectWords {};
    projectWords[0] = 9000;
    for (int w = 3; w <= 5; ++w)
        projectWords[w] = 64;
    for (int w = 7; w <= 11; ++w)
        projectWords[w] = 32;
    for (int w = 12; w <= 21; ++w)
        projectWords[w] = 18000;
    std::memset (projectName, ' ', sizeof (projectName));
    CopyNameField (projectTail, kProjectTailBytes, {}, 0, ' ');

    for (int pad = 0; pad < kPadCount; ++pad)
        ResetPad (pad);
}

void CSmplPrm::ApplyPadRecord (const uint8_t* record, int pad)
{
    applyPadRecord (record, pad, true);
}

void CSmplPrm::ApplyPadRecordShort (const uint8_t* record, int pad)
{
    applyPadRecord (record, pad, false);
}

void CSmplPrm::applyPadRecord (const uint8_t* record, int pad, bool withTable)
{
    const ScopedRecordLock recordLock (*this);
    if (record == nullptr || ! validPad (pad))
        return;
    auto word = [record] (int i) { return readLE32 (record + 4 * i); };

    const bool probed = Seams().padInfoReprobe (pad);
    InitPad (pad, word (PW_Start), word (PW_End));
    if (! probed)
        return;

    for (int id = 103; id <= 113; ++id)
        SetParamRaw (id, word (id - 102), pad);
    for (int id = 115; id <= 123; ++id)
        SetParamRaw (id, word (id - 102), pad);
    for (int id = 125; id <= 127; ++id)
        SetParamRaw (id, word (id - 103), pad);

    // The name: up to 23 bytes, NUL-padded.
    const char* name = reinterpret_cast<const char*> (record + 172);
    std::memset (sampleNames[pad], 0, kSampleNameBytes);
    for (int i = 0; i < kSampleNameBytes - 1 && name[i] != 0; ++i)
        sampleNames[pad][i] = name[i];

    if (! withTable)
        return;
    const uint8_t* table = record + 196;
    for (int id = 137; id <= 140; ++id)
        SetParamRaw (id, readLE32 (table + 4 * (16 + id - 137)), pad);
    for (int id = 141; id <= 156; ++id)
        SetParamRaw (id, readLE32 (table + 4 * (id - 141)), pad);
}

void CSmplPrm::ApplyProjectRecord (const uint8_t* block, int project)
{
    const ScopedRecordLock recordLock (*this);
    if (block == nullptr || project != CurrentProjectNumber.load())
        return;
    auto word = [block] (int i) { return (uint32_t) readLE32 (block + 4 * i); };

    SetParamRaw (10, (int32_t) (word (0) & 0xFFFFu), 0);
    SetParamRaw (11, (int32_t) ((word (0) >> 16) & 1u), 0);
    for (int id = 12; id <= 22; ++id)
        SetParamRaw (id, (int32_t) word (id - 11), 0);
    for (int id = 23; id <= 32; ++id)
        SetParamRaw (id, (int32_t) (word (12 + id - 23) & 1u), 0);
    for (int id = 33; id <= 42; ++id)
        SetParamRaw (id, (int32_t) ((word (12 + id - 33) >> 1) & 0xFFFFu), 0);
    for (int bank = 0; bank < 10; ++bank)
        SetParamRaw (53 + bank, (int32_t) ((word (volumeWord (bank)) >> volumeShift (bank)) & 0xFFFFu), 0);
}

void CSmplPrm::ExchangePads (int a, int b)
{
    const ScopedRecordLock recordLock (*this);
    if (! validPad (a) || ! validPad (b))
        return;
    std::swap (padRecords[a], padRecords[b]);
    std::swap (sampleNames[a], sampleNames[b]);
    std::swap (padTables[a], padTables[b]);
}

void CSmplPrm::MovePad (int from, int to)
{
    const ScopedRecordLock recordLock (*this);
    // A move onto itself would copy the pad and then reset it: keep it instead.
    if (! validPad (from) || ! validPad (to) || from == to)
        return;
    padRecords[to] = padRecords[from];
    std::memcpy (sampleNames[to], sampleNames[from], kSampleNameBytes);
    padTables[to] = padTables[from];

    padTables[from].clear();
    InitRecord (padRecords[from], 0, 0);
    CopyNameField (sampleNames[from], kSampleNameBytes, {}, 0, ' ');
}

void CSmplPrm::CopyPad (int from, int to)
{
    const ScopedRecordLock recordLock (*this);
    if (! validPad (from) || ! validPad (to))
        return;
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
    const ScopedRecordLock recordLock (*this);
    const ScopedRecordLock otherLock (other);
    if (&other == this)
        return;
    std::memcpy (padRecords, other.padRecords, sizeof (padRecords));
    std::memcpy (sampleNames, other.sampleNames, sizeof (sampleNames));
    projectWords = other.projectWords;
    std::memcpy (projectName, other.projectName, sizeof (projectName));
}

void CSmplPrm::RebaseRegion (int pad)
{
    const ScopedRecordLock recordLock (*this);
    if (! validPad (pad))
        return;
    const PadSampleInfo& info = *PadSampleInfoEntry (pad);
    PadRecord& rec = padRecords[pad];
    const int64_t end = (int64_t) info.dataStart + ((int64_t) rec[PW_End] - rec[PW_Start]);
    rec[PW_Start] = info.dataStart;
    rec[PW_End] = (int32_t) std::min<int64_t> (std::max<int64_t> (end, INT32_MIN), INT32_MAX);
    rec[PW_DataEnd] = rec[PW_End];
}

juce::String PrmSampleNameOrEmpty (int pad)
{
    const PadSampleInfo* info = PadSampleInfoEntry (pad);
    if (info == nullptr || info->dataEnd < 1)
        return "EMPTY";
    return SmplPrm().SampleName (pad);
}

} // namespace mirra

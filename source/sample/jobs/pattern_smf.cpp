/*
 * Converts device pattern files into format-0 Standard MIDI Files and exports a project's patterns
 * as SMFs. A pattern file is a run of 8-byte records. BuildPatternTrack turns them into a timed
 * event track, opened with a tempo event from the bank tempo, and decides from the end marker
 * whether the pattern is written. ConvertPatternToSmfAtTempo reads the file whole, builds the
 * track and writes the .MID next to it. ExportPatternsAsSmf copies each pattern of a range to the
 * export folder, passing .MID files through and converting the rest with bank tempos taken up
 * front. ConvertPreviousModelSmf and ConvertSmfFolder remap channel 1 and 2 notes of older
 * single-track files into a fresh subfolder.
 */
#include "sample/jobs/pattern_smf.h"

#include "link/files/file_facade.h"
#include "link/files/file_tree.h"
#include "model/app/progress_state.h"
#include "model/files/file_lists.h"
#include "model/files/folders.h"
#include "model/files/pattern_names.h"
#include "model/record/param_accessor.h"

#include <algorithm>
#include <array>
#include <vector>

namespace mirra
{

namespace
{
constexpr uint8_t kKindController = 0x8E;
constexpr uint8_t kKindEnd = 0x8C;
constexpr int kRecordBytes = 8;
constexpr int kFirstPadCode = 47;
// Bank tempos are parameters 33 to 42, one per bank of 16 patterns.
constexpr int kBankTempoId = 33;
// 500000 microseconds per quarter note is the standard MIDI default of 120 BPM.
constexpr int kDefaultQuarterMicroseconds = 500000;

// Pad index to note offset from 36: pad 0 maps to offset 12 (note 48), and pad 12 maps to offset 0
// (note 36).
const int kPadNoteTable[16] = { 12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3 };

int TimeSignatureNumerator (int code)
{
    static const int numerators[7] = { 4, 1, 2, 3, 5, 6, 7 };
    // Any code outside 0..6 falls back to 4.
    return code >= 0 && code <= 6 ? numerators[code] : 4;
}

juce::MidiMessage Raw (int a, int b, int c, double time)
{
    juce::MidiMessage m ((uint8_t) a, (uint8_t) b, (uint8_t) c, time);
    return m;
}

// A whole file through the file facade; false when it cannot be opened or read whole.
bool ReadWholeFile (const std::string& path, std::vector<uint8_t>& out)
{
    const FileHandle h = FileOpen (path, kFileOpenRead);
    if (h < 0)
        return false;
    FileStatRecord stat;
    // The size must stay below INT32_MAX because each read takes an int count. An empty file reads
    // as an empty vector and succeeds.
    bool ok = FileStatHandle (h, stat) == 0 && stat.size < (uint64_t) INT32_MAX;
    if (ok)
    {
        out.resize ((size_t) stat.size);
        size_t done = 0;
        while (ok && done < out.size())
        {
            // The file is read in chunks of at most 1 MiB; any short read ends the loop with
            // false.
            const int want = (int) std::min<size_t> (out.size() - done, 1 << 20);
            const int got = FileRead (h, out.data() + done, want);
            ok = got == want;
            done += (size_t) std::max (got, 0);
        }
    }
    FileClose (h);
    return ok;
}

bool WriteWholeFile (const std::string& path, const juce::MemoryBlock& data)
{
    const FileHandle h = FileOpen (path, kFileOpenWriteCreateTruncate);
    if (h < 0)
        return false;
    const bool ok = FileWrite (h, data.getData(), (int) data.getSize()) == (int) data.getSize();
    FileClose (h);
    // A partial write is not left behind.
    if (! ok)
        FileRemove (path);
    return ok;
}

// The path with its extension (the text from the last '.' after the last separator) replaced.
std::string WithExtension (const std::string& path, const std::string& extension)
{
    const size_t slash = path.find_last_of ("/\\");
    const size_t dot = path.find_last_of ('.');
    // A dot in a folder name is ignored: "A.B/PTN" becomes "A.B/PTN.MID", while "X/P1.BIN" becomes
    // "X/P1.MID".
    if (dot != std::string::npos && (slash == std::string::npos || dot > slash))
        return path.substr (0, dot) + extension;
    return path + extension;
}

std::string FolderOf (const std::string& path)
{
    const size_t slash = path.find_last_of ("/\\");
    return slash == std::string::npos ? std::string() : path.substr (0, slash);
}

// 46 -> 35, 47..62 -> the pad note table; -1 for any other note.
int PreviousModelNote (int note)
{
    if (note == 46)
        return 35;
    if (note >= kFirstPadCode && note <= kFirstPadCode + 15)
        return PadNoteOfPad (note - kFirstPadCode);
    return -1;
}
} // namespace

int PadNoteOfPad (int pad)
{
    // Masking with 15 keeps any pad value inside the 16-entry table.
    return 36 + kPadNoteTable[pad & 15];
}

int MicrosecondsPerQuarterForTempo (int bankTempo)
{
    if (bankTempo <= 0)
        return kDefaultQuarterMicroseconds;
    // The tempo is BPM x 100, so 12000 means 120 BPM and gives 500000. The result is clamped to
    // the 24-bit field of the tempo meta event.
    const double value = (double) (60000000.0f / ((float) bankTempo / 100.0f));
    return (int) std::clamp (value, 1.0, (double) 0xFFFFFF);
}

bool BuildPatternTrack (const uint8_t* bytes, size_t size, int bankTempo, juce::MidiMessageSequence& track)
{
    track.clear();
    const int tempo = MicrosecondsPerQuarterForTempo (bankTempo);
    const uint8_t tempoEvent[6] = {
        0xFF, 0x51, 0x03, (uint8_t) (tempo >> 16), (uint8_t) (tempo >> 8), (uint8_t) tempo
    };
    track.addEvent (juce::MidiMessage (tempoEvent, 6, 0.0));

    // A null buffer gives no records; bytes after the last whole record are ignored.
    const size_t records = bytes == nullptr ? 0 : size / kRecordBytes;
    double time = 0.0;
    for (size_t i = 0; i < records; ++i)
    {
        const uint8_t* r = bytes + i * kRecordBytes;
        // Record layout: byte 0 is the delta time applied after this record, byte 1 the kind, the
        // low nibble of byte 2 the group or channel, byte 3 the pressure value, bytes 4 and 5 the
        // velocities, and bytes 6 and 7 a little-endian length.
        const uint8_t kind = r[1];
        if (kind < 0x80)
        {
            const int group = r[2] & 0x0F;
            int channel = 0, note = 35;
            // Kinds below 47 play note 35 on channel 0. For example, kind 70 in group 1 is offset
            // 23, which gives channel min(15, 5 + 1) = 6 and note PadNoteOfPad(7) = 47.
            if (kind >= kFirstPadCode)
            {
                channel = std::min (15, group * 5 + (kind - kFirstPadCode) / 16);
                note = PadNoteOfPad ((kind - kFirstPadCode) % 16);
            }
            const int onVelocity = std::min<int> (127, r[4]);
            const int offVelocity = std::min<int> (127, r[5]);
            const double end = time + (double) (r[6] | (r[7] << 8));
            const uint8_t q = r[3];
            if (q != 0)
            {
                // With the high bit set, the low seven bits plus 0x40 are masked back to seven
                // bits: 0x85 gives 69, and 0xC0 gives 0. Values below 0x80 pass as they are.
                // Aftertouch is sent before the note-on and again before the note-off.
                const int value = ((q & 0x80) ? (q & 0x7F) + 0x40 : q) & 0x7F;
                track.addEvent (Raw (0xA0 + channel, note, value, time));
                track.addEvent (Raw (0x90 + channel, note, onVelocity, time));
                track.addEvent (Raw (0xA0 + channel, note, value, end));
                track.addEvent (Raw (0x80 + channel, note, offVelocity, end));
            }
            else
            {
                track.addEvent (Raw (0x90 + channel, note, onVelocity, time));
                track.addEvent (Raw (0x80 + channel, note, offVelocity, end));
            }
        }
        else if (kind == kKindController)
        {
            // A controller record takes its channel from byte 2, its controller number from byte 5
            // and its value from byte 6.
            track.addEvent (Raw (0xB0 + (r[2] & 0x0F), r[5] & 0x7F, r[6] & 0x7F, time));
        }
        else if (kind == kKindEnd)
        {
            // A marker without its second record cannot say the pattern is to be written.
            if (i + 1 >= records)
                return false;
            const uint8_t* second = r + kRecordBytes;
            // The end marker spans two records. The numerator comes from the second record, and a
            // time signature is placed at 0 and at the marker's time. A zero last byte means the
            // pattern is not written.
            const int numerator = TimeSignatureNumerator (second[4]);
            track.addEvent (juce::MidiMessage::timeSignatureMetaEvent (numerator, 4).withTimeStamp (0.0));
            track.addEvent (juce::MidiMessage::timeSignatureMetaEvent (numerator, 4).withTimeStamp (time));
            return second[7] != 0;
        }
        // Time advances after the record, so a record's events sit at the sum of the deltas before
        // it.
        time += r[0];
    }
    // Records without an end marker are always written.
    return true;
}

juce::MemoryBlock WriteFormat0 (const juce::MidiMessageSequence& track, short timeFormat)
{
    juce::MidiFile file;
    // Timestamps are in ticks, so the tick rate alone sets their timing.
    file.setTicksPerQuarterNote (timeFormat);
    file.addTrack (track);
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    file.writeTo (out, 0);
    out.flush();
    return block;
}

int ConvertPatternToSmf (const std::string& patternPath, int patternIndex)
{
    return ConvertPatternToSmfAtTempo (patternPath,
                                       PrmPadSmpl().GetValue (kBankTempoId + std::clamp (patternIndex / 16, 0, 9), 0));
}

int ConvertPatternToSmfAtTempo (const std::string& patternPath, int bankTempo)
{
    const std::string output = WithExtension (patternPath, ".MID");
    FileStatRecord stat;
    // The old .MID is removed first, so a failed or refused conversion leaves none behind.
    if (FileStat (output, stat) == 1 && stat.mode != kFileModeFolder)
        FileRemove (output);

    std::vector<uint8_t> bytes;
    if (! ReadWholeFile (patternPath, bytes))
        return -1;
    juce::MidiMessageSequence track;
    // Results are 0 for a pattern not to be written, -1 for a read or write failure, and 1 once
    // written.
    if (! BuildPatternTrack (bytes.data(), bytes.size(), bankTempo, track))
        return 0;
    if (! WriteWholeFile (output, WriteFormat0 (track, (short) kSmfTicksPerQuarter)))
        return -1;
    // Listed once written: the list never offers a file that is not there.
    ExportListAddSmfName (juce::String (output));
    return 1;
}

namespace
{
// The file that holds pattern n of the session's project. The device and a project laid out as the
// device lays it out keep it under its slot name ("PTN%05d.BIN"); a pattern imported locally from a
// file keeps that file's own name (a device pattern file or a Standard MIDI File), which the
// project's pattern names record. The slot name stands when they name no file that is there.
std::string PatternSourceFile (const JobSession& session, const juce::StringArray& names, int n)
{
    // A slot past the end of names reads as empty, so device sessions, whose names are empty,
    // always use the slot name.
    const juce::String listed = names[n];
    if (listed.isNotEmpty() && IsPlainPatternFileName (listed))
    {
        const std::string path = session.patternsFolder() + listed.toStdString();
        FileStatRecord stat;
        if (FileStat (path.c_str(), stat) == 1 && stat.mode != kFileModeFolder)
            return path;
    }
    return session.patternsFolder() + PatternFileName (n);
}

bool DeviceSessionEnded (const JobSession& session)
{
    return session.remote && ! session.isCurrent();
}
} // namespace

bool TakeBankTempos (const JobSession& session, BankTempos& tempos)
{
    // The tempos are read first and count only if the record still holds the session's content
    // afterwards.
    for (int bank = 0; bank < 10; ++bank)
        tempos[(size_t) bank] = PrmPadSmpl().GetValue (kBankTempoId + bank, 0);
    return session.recordHolds (session.epoch);
}

int ExportPatternsAsSmf (const JobSession& session, int first, int second)
{
    BankTempos tempos {};
    if (! TakeBankTempos (session, tempos))
        return kJobSessionEnded;
    return ExportPatternsAsSmf (session, first, second, tempos);
}

int ExportPatternsAsSmf (const JobSession& session, int first, int second, const BankTempos& tempos)
{
    // The patterns and their names are the session's project's: locally its own whatever is chosen
    // meanwhile; on the device only while the session is current.
    const juce::StringArray names = session.remote ? juce::StringArray() : PatternNamesOfProject (session.project);

    const bool single = second == -1;
    const int lo = single ? first : std::min (first, second);
    const int hi = single ? first : std::max (first, second);
    int result = 0;
    for (int n = lo; n <= hi; ++n)
    {
        // An out-of-range single pattern is refused; in a range it is skipped.
        if (n < 0 || n >= 160)
        {
            if (single)
                return -116;
            continue;
        }
        const std::string mid = ExportPatternsFolder() + ExportPatternFileNameFor (session.project, n, false);
        const std::string bin = ExportPatternsFolder() + ExportPatternFileNameFor (session.project, n, true);
        FileMakeDirTree (FolderOf (mid));
        progressSetCaption ({});

        if (DeviceSessionEnded (session))
            return kJobSessionEnded;
        const std::string source = PatternSourceFile (session, names, n);
        // The source is opened only to test that it is there; a missing one is skipped in a range.
        const FileHandle h = FileOpen (source, kFileOpenRead);
        if (h < 0)
        {
            if (DeviceSessionEnded (session))
                return kJobSessionEnded;
            if (single)
                return -116;
            continue;
        }
        FileClose (h);

        if (NameMatchesIgnoringCase (source, "*.MID"))
        {
            // Already a Standard MIDI File: it leaves as it is, under the export's name.
            const int copied = FileCopy (source.c_str(), mid.c_str());
            // A failed copy stops the whole export with the copy's result.
            if (copied < 0)
                return DeviceSessionEnded (session) ? kJobSessionEnded : copied;
            ExportListAddSmfName (juce::String (mid));
            continue;
        }

        const int copied = FileCopy (source.c_str(), bin.c_str());
        if (copied < 0)
            return DeviceSessionEnded (session) ? kJobSessionEnded : copied;
        const int converted = ConvertPatternToSmfAtTempo (bin, tempos[(size_t) std::clamp (n / 16, 0, 9)]);
        // The .BIN copy in the export folder is only the converter's input and is removed after
        // conversion.
        FileRemove (bin);
        // A refused pattern (-125) overrides earlier results; -126 is kept only while nothing
        // failed before. For example, patterns that give 1, 0 and -1 end with -125.
        if (converted == 0)
            result = -125;
        else if (converted < 0 && result == 0)
            result = -126;
    }
    return result;
}

bool ConvertPreviousModelSmf (const void* data, size_t size, juce::MemoryBlock& out)
{
    if (data == nullptr || size == 0)
        return false;
    juce::MemoryInputStream in (data, size, false);
    juce::MidiFile file;
    if (! file.readFrom (in, false))
        return false;
    // Only one-track files with ticks per quarter note are taken; a negative time format means
    // SMPTE timing.
    if (file.getNumTracks() != 1 || file.getTimeFormat() <= 0)
        return false;
    const juce::MidiMessageSequence* source = file.getTrack (0);
    juce::MidiMessageSequence converted;
    bool anyTaken = false;
    // All of channel 1 is walked first, then channel 2; addEvent places each event by its
    // timestamp.
    for (int channel = 1; channel <= 2; ++channel)
        for (const auto* holder : *source)
        {
            const juce::MidiMessage& m = holder->message;
            if (m.isMetaEvent() || m.isSysEx() || m.getChannel() != channel)
                continue;
            // Any non-meta message on channel 1 or 2 counts, even when it is not converted.
            anyTaken = true;
            if (! (m.isNoteOnOrOff() || m.isAftertouch()))
                continue;
            const int note = PreviousModelNote (m.getNoteNumber());
            if (note < 0)
                continue;
            const uint8_t* raw = m.getRawData();
            const int kind = raw[0] & 0xF0;
            // The status keeps only its high nibble, so every converted event lands on the first
            // MIDI channel. The third byte carries the velocity or pressure.
            converted.addEvent (Raw (kind, note, m.getRawDataSize() > 2 ? raw[2] : 0, m.getTimeStamp()));
        }
    if (! anyTaken)
        return false;
    out = WriteFormat0 (converted, file.getTimeFormat());
    return true;
}

int ConvertSmfFolder()
{
    const juce::String chosen = ImportFileList.Get (0);
    const juce::File folder = LocalPathFile (chosen);
    if (chosen.isEmpty() || ! folder.isDirectory())
        return -116;
    std::vector<juce::File> sources;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, false, "*"))
        if (NameMatchesIgnoringCase (f.getFileName().toStdString(), "*.MID"))
            sources.push_back (f);
    if (sources.empty())
        return -116;
    // Sorting gives the conversion a fixed, path-ordered sequence.
    std::sort (sources.begin(), sources.end());

    const juce::File target = folder.getChildFile ("VEX9 CONVERTED");
    // The output folder is emptied and recreated on every run.
    if (target.exists())
        target.deleteRecursively (false);
    if (! target.createDirectory())
        return -1;

    int converted = 0;
    for (const auto& f : sources)
    {
        std::vector<uint8_t> bytes;
        if (! ReadWholeFile (f.getFullPathName().toStdString(), bytes))
            continue;
        juce::MemoryBlock out;
        if (! ConvertPreviousModelSmf (bytes.data(), bytes.size(), out))
            continue;
        if (WriteWholeFile (target.getChildFile (f.getFileName()).getFullPathName().toStdString(), out))
            ++converted;
    }
    return converted > 0 ? 0 : -125;
}

} // namespace mirra

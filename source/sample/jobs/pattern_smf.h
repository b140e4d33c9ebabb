#pragma once

// Standard MIDI File conversion of patterns: device pattern files become format-0 files at 480
// ticks per quarter note (the pattern export), and MIDI files made for the previous model are
// remapped into the "VEX9 CONVERTED" folder (the folder conversion).
//
// A pattern file is a sequence of 8-byte records: [0] delta ticks (applied after the record);
// [1] kind: below 0x80 a pad code, 0x8E a controller, 0x8C the end marker, other values skipped;
// [2] group (pad) or channel (controller); [3] pressure; [4] note-on velocity; [5] note-off
// velocity or controller number; [6..7] gate ticks, low byte first, or [6] controller value. The
// end marker is followed by a record whose [4] is the time-signature code and whose [7] must not
// be 0 for the pattern to be written.

#include "model/files/job_session.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace mirra
{

constexpr int kSmfTicksPerQuarter = 480;

// The note of pad p (0..15) in the pad note table: 36 + {12,13,14,15,8,9,10,11,4,5,6,7,0,1,2,3}[p].
int PadNoteOfPad (int pad);
// Microseconds per quarter note of a bank tempo (BPM x 100). A tempo of 0 or less has no
// quarter-note length: MIDI's default tempo (120 BPM) stands in. Kept to the 24 bits of the event.
int MicrosecondsPerQuarterForTempo (int bankTempo);

// The track of a pattern file's bytes (only whole records are read): tempo at 0, the converted
// events in time order, the time signature at 0 and at the end. True when the pattern is to be
// written.
bool BuildPatternTrack (const uint8_t* bytes, size_t size, int bankTempo, juce::MidiMessageSequence& track);
// The bytes of a format-0 file with one track.
juce::MemoryBlock WriteFormat0 (const juce::MidiMessageSequence& track, short timeFormat);

// Writes the ".MID" beside a pattern file (same folder and name) and adds it to the last SMF export
// list: 1, or 0 when the pattern is not to be written (nothing is written then), -1 when the
// pattern file cannot be read or the output not written.
// The bank's tempo is the record's of the moment.
int ConvertPatternToSmf (const std::string& patternPath, int patternIndex);
// The same at the given bank tempo (BPM x 100).
int ConvertPatternToSmfAtTempo (const std::string& patternPath, int bankTempo);
// The ten bank tempos of the record (BPM x 100), as a pattern export converts at them; true when the
// record held the session's content (model/files/job_session.h) as they were read.
using BankTempos = std::array<int, 10>;
bool TakeBankTempos (const JobSession& session, BankTempos& tempos);
// Exports pattern first alone (second = -1) or every index between the two of the session's project
// into the EXPORT PATTERN folder, under that project's number, at the bank tempos given: 0; -116 a
// single pattern without file; -125 a pattern not to be written (the others are still exported);
// the negative result of the working copy; kJobSessionEnded when a device's session ended meanwhile
// (the files written before stay). A local export reads its own project's patterns and names
// whatever is chosen meanwhile.
int ExportPatternsAsSmf (const JobSession& session, int first, int second, const BankTempos& tempos);
// The same at the tempos taken now: kJobSessionEnded when the record holds another content.
int ExportPatternsAsSmf (const JobSession& session, int first, int second);

// The remapped form of a previous model's MIDI file: the channel-1 and channel-2 note-on, note-off
// and polyphonic-pressure messages of notes 46..62 moved to channel 1 (46 -> 35, 47..62 -> the pad
// note table), both channels merged in time order into one format-0 track with the source's time
// format. False when the bytes are not a one-track file with ticks per quarter note, or hold no
// message of either channel.
bool ConvertPreviousModelSmf (const void* data, size_t size, juce::MemoryBlock& out);
// Converts the "*.MID" files of the folder in entry 0 of the import file list into its
// "VEX9 CONVERTED" folder: 0; -116 when there is no such file; -125 when none could be converted.
int ConvertSmfFolder();

} // namespace mirra

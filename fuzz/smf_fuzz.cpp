// A MIDI file of the previous model through the remap of the folder conversion. Oracle: an
// accepted file writes a format-0 file of one track that the reader takes back, holding only
// channel-1 note and polyphonic-pressure messages of the remapped notes (35 and 36..51), in time
// order.
#include "fuzz/fuzz_support.h"
#include "sample/jobs/pattern_smf.h"

using namespace mirra;
using namespace mirra::fuzz;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::MemoryBlock out;
    if (! ConvertPreviousModelSmf (data, size, out))
        return 0;
    juce::MemoryInputStream in (out, false);
    juce::MidiFile file;
    int type = -1;
    FuzzCheck (file.readFrom (in, false, &type), "the written file reads back");
    FuzzCheck (type == 0 && file.getNumTracks() == 1, "one track, format 0");
    double last = 0.0;
    for (const auto* e : *file.getTrack (0))
    {
        const juce::MidiMessage& m = e->message;
        if (m.isEndOfTrackMetaEvent())
            continue;
        FuzzCheck (m.getChannel() == 1, "channel 1 only");
        FuzzCheck (m.isNoteOnOrOff() || m.isAftertouch(), "notes and pressure only");
        const int note = m.getNoteNumber();
        FuzzCheck (note == 35 || (note >= 36 && note <= 51), "a remapped note");
        FuzzCheck (m.getTimeStamp() >= last, "time order");
        last = m.getTimeStamp();
    }
    return 0;
}

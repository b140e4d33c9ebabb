// Pattern file bytes (the first two bytes give the bank tempo) to the Standard MIDI File track of
// the pattern export. Oracle: the track is in time order, starts with the tempo event, reads only
// whole records, and its format-0 file reads back with the same number of events.
#include "fuzz/fuzz_support.h"
#include "sample/jobs/pattern_smf.h"

using namespace mirra;
using namespace mirra::fuzz;

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const int tempo = (int16_t) (data[0] | (data[1] << 8)) * 3;
    juce::MidiMessageSequence track;
    const bool write = BuildPatternTrack (data + 2, size - 2, tempo, track);
    FuzzCheck (track.getNumEvents() >= 1 && track.getEventPointer (0)->message.isTempoMetaEvent(), "tempo first");
    FuzzCheck ((size_t) track.getNumEvents() <= 3 + 4 * ((size - 2) / 8), "at most four events per record");
    for (int i = 1; i < track.getNumEvents(); ++i)
        FuzzCheck (track.getEventTime (i) >= track.getEventTime (i - 1), "time order");
    if (! write)
        return 0;
    const juce::MemoryBlock bytes = WriteFormat0 (track, (short) kSmfTicksPerQuarter);
    juce::MemoryInputStream in (bytes, false);
    juce::MidiFile file;
    int type = -1;
    FuzzCheck (file.readFrom (in, false, &type) && type == 0, "the file reads back as format 0");
    int events = 0;
    for (const auto* e : *file.getTrack (0))
        if (! e->message.isEndOfTrackMetaEvent())
            ++events;
    FuzzCheck (events == track.getNumEvents(), "every event is written");
    return 0;
}

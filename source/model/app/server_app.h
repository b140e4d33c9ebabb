#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>

namespace mirra
{

// The application core's shared values (the ServerApp object). Each field starts at its start value
// before any code runs and is read from several threads, so the fields are atomics. Further fields
// are added here by the parts that own them (settings, backgrounds, export listings, ...).
struct ServerApp
{
    // The language of the user texts: 0 English, 1 Japanese, 2 Italian.
    std::atomic<int> language { 0 };

    // While it is set the sample imports detect the tempo. Set at start; only a set of parameter 168
    // (the device's status, or the accessor) changes it, so the parameter's own value, 0 until it is
    // first set, turns nothing off.
    std::atomic<uint8_t> autoDetectTempo { 1 };

    // The pattern panel's "MIDI Map Note Mode (MIDI IN)" choice: 0 the VEX9 map, 1 the VEX8 map.
    // Not saved; sent with every link check.
    std::atomic<int> MidiMapNoteMode { 0 };

    // The connection manager's two threads (sample/device/connection_manager.h): creates both when
    // absent and starts the link watchdog; stops both.
    static void CreateConnectionThreads();
    static void StopConnectionThreads();

    // Whether the device's audio is streamed into the host, and the host wrapper kind stored when
    // audio is prepared.
    std::atomic<int> audioStreamState { 0 };
    std::atomic<int> hostWrapperType { 0 };

    void SetMidiMapNoteMode (int value) { MidiMapNoteMode = value; }

    // Fade of the interface after mouse inactivity, 0..30.
    std::atomic<int> IdleFadeLevel { 0 };
    // count = seconds without mouse movement: the level is count - 60 above 60, else 0. A changed
    // level re-applies the look and broadcasts 2 (look changed). True when the level changed.
    bool SetIdleFade (int count);

    // The pattern export form chosen in the export confirmation dialog (written on the message
    // thread), read by the pattern export job: 0 SMF, 1 MULTIPAD, 2 BOUNCE.
    std::atomic<int> PatternExportMode { 1 };

    // The auto-assign chop dialog's choices (written on the message thread), read by the chop job;
    // each the chosen item's position from 0: method (0 Time Division, 1 Level, 2 Transient),
    // divisions (slices - 2), level ("1".."10"), strength (0 Hard, 1 Mid, 2 Soft).
    struct ChopAssign
    {
        std::atomic<int> method { 0 };
        std::atomic<int> divisions { 0 };
        std::atomic<int> level { 0 };
        std::atomic<int> strength { 0 };
    } ChopAssignSettings;

    int GetChopMethod() const { return ChopAssignSettings.method.load(); }
    int GetChopDivisions() const { return ChopAssignSettings.divisions.load(); }
    int GetChopLevel() const { return ChopAssignSettings.level.load(); }
    int GetChopStrength() const { return ChopAssignSettings.strength.load(); }

    // The project dialogs' recently chosen folders, latest first: offered by the folder choosers of
    // the project import and export. Message thread only.
    juce::StringArray RecentImportFolders;
    juce::StringArray RecentExportFolders;
};

ServerApp& ServerAppObject();

} // namespace mirra

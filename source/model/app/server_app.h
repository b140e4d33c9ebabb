#pragma once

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

    // Set with parameter 168; while it is set the sample imports detect the tempo.
    std::atomic<uint8_t> autoDetectTempo { 1 };

    // The pattern panel's "MIDI Map Note Mode (MIDI IN)" choice: 0 the VEX9 map, 1 the VEX8 map.
    // Not saved; sent with every link check.
    std::atomic<int> MidiMapNoteMode { 0 };

    // The connection manager's two threads (sample/device/connection_manager.h): creates both when
    // absent and starts the link watchdog; stops both.
    static void CreateConnectionThreads();
    static void StopConnectionThreads();
};

ServerApp& ServerAppObject();

} // namespace mirra

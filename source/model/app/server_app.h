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
};

ServerApp& ServerAppObject();

} // namespace mirra

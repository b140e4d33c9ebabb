#pragma once

// Which of the system's audio and MIDI devices is the MIRRA-VEX9, as this platform names them. One
// rule each, used by the device search, the capture's refusal and the MIDI output search alike.
//
// Windows: the device's USB audio input is searched in the exclusive-mode type (its name contains
// "Exclusive"). Linux: no framework type is named so; the card itself is "ALSA HW" (the framework
// names a card's input "<card name>, <pcm name>"), and a type whose name contains "Exclusive" is
// still searched (the tests' simulated type). Neither rule can be checked here without the device.

#include <juce_core/juce_core.h>

namespace mirra
{

// The device's name: the audio input's name begins with it, the MIDI output is named exactly so.
inline constexpr const char* kDeviceAudioName = "MIRRA-VEX9";

// True for a device type that may hold the device's audio input (case-sensitive).
bool IsDeviceAudioType (const juce::String& typeName);

// True for the device's audio input: its name begins with "MIRRA-VEX9" (case-sensitive). The
// search takes the first such input and the capture refuses to stream from any other, so a device
// reported as found can always stream.
bool IsDeviceAudioInput (const juce::String& deviceName);

// True for the device's MIDI output. portName is the framework's name of the port; clientName the
// name of the ALSA sequencer client that owns it (empty where there is none). ALSA names a USB
// device's MIDI port after the card ("MIRRA-VEX9 MIDI 1") and its client after the device, so on
// Linux the client's name counts too. Both compare exactly.
bool IsDeviceMidiOutput (const juce::String& portName, const juce::String& clientName);

// The name of the ALSA sequencer client that owns the MIDI port with the framework's identifier
// ("client-port"); empty when there is no sequencer (no /dev/snd/seq) or no such client.
juce::String MidiPortClientName (const juce::String& identifier);

} // namespace mirra

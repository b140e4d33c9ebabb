#pragma once

// The plug-in build's device audio: the private device manager with its seam for device types, the
// search for the device's audio input, the buffer size and rate rules, the device MIDI output's
// opener and the warning boxes. Each seam's default is the program's own behaviour.

#include "processor/engine/audio_engine.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>
#include <memory>

namespace mirra
{

// Fills the device types of a new private device manager. Empty (the default): the framework's
// own types for this platform. Tests supply a simulated type; the program never sets it.
using DeviceTypeSource = std::function<void (juce::OwnedArray<juce::AudioIODeviceType>&)>;
void SetDeviceTypeSource (DeviceTypeSource source);

// The processor's private device manager: its types come from the seam above.
class PrivateDeviceManager : public juce::AudioDeviceManager
{
public:
    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types) override;
};

// The identifier of the device's MIDI output among the framework's outputs: the last one the
// platform rule accepts wins (clientName gives a port's owning client, see IsDeviceMidiOutput);
// empty when none does.
juce::String ChooseDeviceMidiOutput (const juce::Array<juce::MidiDeviceInfo>& outputs,
                                     const std::function<juce::String (const juce::String& identifier)>& clientName);

// Opens the device's MIDI output, or gives none. Empty (the default): the framework's output that
// ChooseDeviceMidiOutput picks.
using DeviceMidiOutOpener = std::function<std::unique_ptr<DeviceMidiOut>()>;
void SetDeviceMidiOutOpener (DeviceMidiOutOpener opener);
std::unique_ptr<DeviceMidiOut> OpenDeviceMidiOutput();

// Shows one of the processor's two warnings. Empty (the default): an asynchronous warning box with
// an empty title and an empty button text, the text passed through the framework's translation,
// when this process can show windows on a desktop (DesktopWindowsUsable); otherwise the text goes
// to stderr, the host's log.
using WarningBoxSink = std::function<void (const juce::String& text)>;
void SetWarningBoxSink (WarningBoxSink sink);
void ShowProcessorWarning (const juce::String& text);

inline constexpr const char* kDeviceFoundWarning =
    "Do not use MIRRA-VEX9 as Host Audio Input Device when working with MIRRA-VEX9 Editor Plugin !\n\n"
    "Use 48000Hz Sample Rate for better quality.";
inline constexpr const char* kDeviceNotFoundWarning = "MIRRA-VEX9 Not Found.";

// The host rates at which the device's audio is hooked up and streamed: 44100..96000 Hz inclusive
// (processBlock streams only there).
bool IsDeviceAudioRate (double hostRate);

// The device buffer size: the first available size greater than 250, else 250.
int ChooseDeviceBufferSize (const juce::Array<int>& available);

// The first device type the platform rule allows whose input list holds the device's audio input
// (the first such name wins); both empty when none does. Each allowed type is scanned afresh.
struct DeviceAudioInput
{
    juce::String typeName;
    juce::String inputName;
    bool found() const { return inputName.isNotEmpty(); }
};
DeviceAudioInput FindDeviceAudioInput (juce::AudioDeviceManager& manager);

} // namespace mirra

/*
 * Holds the seams tests can set (device types, the MIDI output opener, the warning sink) in one
 * never-destroyed struct under a mutex, made on first use. It also holds the device rules: the
 * audio input's search, the buffer size, the rate range and the choice of MIDI port. Each user
 * copies its seam out under the lock and calls it afterwards. An empty seam falls back to the
 * framework's own behaviour.
 */
#include "processor/device_audio.h"

#include "platform/audio_device_policy.h"
#include "platform/desktop_session.h"
#include "link/kernel/never_destroyed.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdio>
#include <mutex>

namespace mirra
{

namespace
{
// Made on first use: a seam may be set while a module's static objects are being constructed.
struct Seams
{
    std::mutex lock;
    DeviceTypeSource typeSource;
    DeviceMidiOutOpener midiOpener;
    WarningBoxSink warningSink;
};
Seams& seams()
{
    static NeverDestroyed<Seams> s; // the start-up step may still search devices at exit
    return *s;
}
} // namespace

void SetDeviceTypeSource (DeviceTypeSource source)
{
    const std::lock_guard<std::mutex> g (seams().lock);
    seams().typeSource = std::move (source);
}

void PrivateDeviceManager::createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& types)
{
    DeviceTypeSource source;
    {
        const std::lock_guard<std::mutex> g (seams().lock);
        // Copied and called after the lock is released: the mutex is not recursive, so a source
        // that set a seam while called under it would deadlock, and a slow one would hold up every
        // other seam.
        source = seams().typeSource;
    }
    if (source)
        source (types);
    else
        juce::AudioDeviceManager::createAudioDeviceTypes (types);
}

void SetDeviceMidiOutOpener (DeviceMidiOutOpener opener)
{
    const std::lock_guard<std::mutex> g (seams().lock);
    seams().midiOpener = std::move (opener);
}

juce::String ChooseDeviceMidiOutput (const juce::Array<juce::MidiDeviceInfo>& outputs,
                                     const std::function<juce::String (const juce::String& identifier)>& clientName)
{
    juce::String chosen;
    // No break: a later accepted output overwrites an earlier one, so the last one wins; with an
    // empty clientName each port is judged with an empty client name.
    for (const auto& output : outputs)
        if (IsDeviceMidiOutput (output.name, clientName ? clientName (output.identifier) : juce::String()))
            chosen = output.identifier;
    return chosen;
}

namespace
{
class FrameworkMidiOut final : public DeviceMidiOut
{
public:
    explicit FrameworkMidiOut (std::unique_ptr<juce::MidiOutput> o) : out (std::move (o)) {}
    void sendMessageNow (const juce::MidiMessage& message) override { out->sendMessageNow (message); }

private:
    std::unique_ptr<juce::MidiOutput> out;
};

std::unique_ptr<DeviceMidiOut> openFrameworkMidiOut()
{
    const auto identifier = ChooseDeviceMidiOutput (juce::MidiOutput::getAvailableDevices(), &MidiPortClientName);
    // No port passes the rule: nothing is opened and no output is returned.
    if (identifier.isEmpty())
        return nullptr;
    auto out = juce::MidiOutput::openDevice (identifier);
    if (out == nullptr)
        return nullptr;
    return std::make_unique<FrameworkMidiOut> (std::move (out));
}
} // namespace

std::unique_ptr<DeviceMidiOut> OpenDeviceMidiOutput()
{
    DeviceMidiOutOpener opener;
    {
        const std::lock_guard<std::mutex> g (seams().lock);
        opener = seams().midiOpener;
    }
    return opener ? opener() : openFrameworkMidiOut();
}

void SetWarningBoxSink (WarningBoxSink sink)
{
    const std::lock_guard<std::mutex> g (seams().lock);
    seams().warningSink = std::move (sink);
}

void ShowProcessorWarning (const juce::String& text)
{
    WarningBoxSink sink;
    {
        const std::lock_guard<std::mutex> g (seams().lock);
        sink = seams().warningSink;
    }
    // A sink set by a test takes the warning; otherwise the box is shown asynchronously, so this
    // call returns without waiting for the box to close.
    if (sink)
        sink (text);
    else if (DesktopWindowsUsable())
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, {}, juce::translate (text), {});
    else
    {
        // A host without a desktop (a render server, a batch export, a plug-in check) gets the
        // warning in its log: a box there would crash it or end it.
        std::fprintf (stderr, "%s\n", juce::translate (text).toRawUTF8());
        std::fflush (stderr);
    }
}

bool IsDeviceAudioRate (double hostRate)
{
    // Both ends are inclusive: 44100 and 96000 pass, while 32000 and 192000 do not.
    return hostRate >= 44100.0 && hostRate <= 96000.0;
}

int ChooseDeviceBufferSize (const juce::Array<int>& available)
{
    // Sizes are taken in the order given: with 128, 256 and 512 the result is 256; with only 64
    // and 128 it is 250, even though that size is not offered.
    for (const int size : available)
        if (size > 250)
            return size;
    return 250;
}

DeviceAudioInput FindDeviceAudioInput (juce::AudioDeviceManager& manager)
{
    for (auto* type : manager.getAvailableDeviceTypes())
    {
        // Null entries and types the platform rule rejects are skipped without a scan.
        if (type == nullptr || ! IsDeviceAudioType (type->getTypeName()))
            continue;
        // Scanned before its names are read, so the list reflects the devices present now rather
        // than at the last scan.
        type->scanForDevices();
        for (const auto& name : type->getDeviceNames (true))
            if (IsDeviceAudioInput (name))
                return { type->getTypeName(), name };
    }
    return {};
}

} // namespace mirra

/*
 * Recognises the device's audio type, audio input and MIDI output by name, with Linux adding ALSA
 * rules; MidiPortClientName asks the ALSA sequencer for the name of the client that owns a port.
 */
#include "platform/audio_device_policy.h"

#if JUCE_LINUX
#include <alsa/asoundlib.h>
#endif

namespace mirra
{

bool IsDeviceAudioType (const juce::String& typeName)
{
#if JUCE_LINUX
    if (typeName == "ALSA HW")
        return true;
#endif
    return typeName.contains ("Exclusive");
}

bool IsDeviceAudioInput (const juce::String& deviceName)
{
    return deviceName.startsWith (kDeviceAudioName);
}

bool IsDeviceMidiOutput (const juce::String& portName, const juce::String& clientName)
{
    if (portName == kDeviceAudioName)
        return true;
#if JUCE_LINUX
    return clientName == kDeviceAudioName;
#else
    juce::ignoreUnused (clientName);
    return false;
#endif
}

juce::String MidiPortClientName (const juce::String& identifier)
{
#if JUCE_LINUX
    const int dash = identifier.indexOfChar ('-');
    // The part before the first dash must be a non-empty run of digits, the client number: "20-0"
    // gives client 20, anything else gives an empty name.
    if (dash <= 0 || ! identifier.substring (0, dash).containsOnly ("0123456789"))
        return {};
    const int client = identifier.substring (0, dash).getIntValue();
    snd_seq_t* seq = nullptr;
    if (snd_seq_open (&seq, "default", SND_SEQ_OPEN_OUTPUT, 0) < 0)
        return {};
    juce::String name;
    snd_seq_client_info_t* info = nullptr;
    if (snd_seq_client_info_malloc (&info) == 0)
    {
        if (snd_seq_get_any_client_info (seq, client, info) == 0)
            name = juce::String::fromUTF8 (snd_seq_client_info_get_name (info));
        snd_seq_client_info_free (info);
    }
    // The sequencer handle is opened per call and closed on every path once its open succeeded.
    snd_seq_close (seq);
    return name;
#else
    juce::ignoreUnused (identifier);
    return {};
#endif
}

} // namespace mirra

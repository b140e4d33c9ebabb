#include "processor/PluginProcessor.h"

#include "link/device/link_flags.h"
#include "program/services_lease.h"
#include "ui/PluginEditor.h"
#include "ui/look/look_and_feel.h"
#include "ui/look/app_core_look.h"

namespace mirra
{

// The framework's default bus layout: one stereo input "Input" and one stereo output "Output".
NewProjectAudioProcessor::NewProjectAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    // The program's look: shared by every processor, the framework's default while one exists.
    // The settings and the pictures are read once the look exists.
    mirra::AcquireGlobalLookAndFeel();
    mirra::InstallAppCoreLook();
}

NewProjectAudioProcessor::~NewProjectAudioProcessor()
{
    if (&mirra::GetEditorServices() == &previewServices)
        mirra::SetEditorServices (nullptr);
    // The local source leaves the notification bus before the services go.
    audio.release();
    stopServices();
    mirra::ReleaseGlobalLookAndFeel();
    if (mirra::GlobalLookAndFeel() == nullptr)
        mirra::RemoveAppCoreLook();
}

const juce::String NewProjectAudioProcessor::getName() const
{
    return "MIRRA-VEX9";
}

void NewProjectAudioProcessor::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    audio.localContext.standalone = wrapperType == wrapperType_Standalone;
    audio.prepare (sampleRate, samplesPerBlock);
    {
        const std::lock_guard<std::mutex> guard (leaseMutex);
        servicesWanted = true;
    }
    juce::MessageManager::callAsync (
        [weak = juce::WeakReference<NewProjectAudioProcessor> (this)]
        {
            if (auto* self = weak.get())
                self->startUp();
        });
}

void NewProjectAudioProcessor::startUp()
{
    JUCE_ASSERT_MESSAGE_THREAD
    {
        // A host may release this processor (on its own thread) before the posted start-up runs,
        // or while it runs: a released processor takes no lease.
        const std::lock_guard<std::mutex> guard (leaseMutex);
        if (servicesWanted && lease == nullptr)
            lease = std::make_unique<mirra::ServicesLease>();
    }
    // Until the device's audio input is searched for, the local pads play in mode 0.
    audio.replaceLocalSource (0);
}

void NewProjectAudioProcessor::releaseResources()
{
    audio.release();
    stopServices();
}

void NewProjectAudioProcessor::stopServices()
{
    std::unique_ptr<mirra::ServicesLease> released;
    {
        const std::lock_guard<std::mutex> guard (leaseMutex);
        servicesWanted = false;
        released = std::move (lease);
    }
    // Given back outside the lock: stopping the services joins their threads.
    released.reset();
}

// MIDI routing, then the device's audio (once it streams) plus the local pads; the host input
// passes through otherwise.
void NewProjectAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    if (audio.processBlock (buffer, midi, getSampleRate(), IsDeviceMode()) == DeviceAudioStream::Result::bypass)
        processBlockBypassed (buffer, midi);
}

double NewProjectAudioProcessor::getTailLengthSeconds() const
{
    return 0.0;
}
bool NewProjectAudioProcessor::acceptsMidi() const
{
    return true;
}
bool NewProjectAudioProcessor::producesMidi() const
{
    return true;
}
bool NewProjectAudioProcessor::isMidiEffect() const
{
    return false;
}

juce::AudioProcessorEditor* NewProjectAudioProcessor::createEditor()
{
    // The editor previews through this processor (the last processor to open its editor).
    mirra::SetEditorServices (&previewServices);
    auto* editor = new mirra::NewProjectAudioProcessorEditor (*this);
    mirra::SetMainEditor (editor);
    return editor;
}
bool NewProjectAudioProcessor::hasEditor() const
{
    return true;
}

// One empty program; the host's project keeps no state of this processor.
int NewProjectAudioProcessor::getNumPrograms()
{
    return 1;
}
int NewProjectAudioProcessor::getCurrentProgram()
{
    return 0;
}
void NewProjectAudioProcessor::setCurrentProgram (int) {}
const juce::String NewProjectAudioProcessor::getProgramName (int)
{
    return {};
}
void NewProjectAudioProcessor::changeProgramName (int, const juce::String&) {}

void NewProjectAudioProcessor::getStateInformation (juce::MemoryBlock&) {}
void NewProjectAudioProcessor::setStateInformation (const void*, int) {}

} // namespace mirra

// The entry point the plug-in wrappers call to make the processor.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new mirra::NewProjectAudioProcessor();
}

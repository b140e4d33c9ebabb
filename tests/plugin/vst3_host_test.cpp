// Loads the built VST3 bundle through the framework's own VST3 hosting, as a host would.
#include "model/files/file_lists.h"
#include "model/files/folders.h"
#include "model/record/project_record.h"
#include "platform/desktop_session.h"
#include "sample/format/device_sample_file.h"
#include "support/message_pump.h"
#include "support/scoped_home.h"
#include "support/self_child.h"
#include "support/tone_check.h"

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <map>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace mirra;

namespace
{
// The processor's warning when the device's audio input is not found (as the program words it).
constexpr const char* kDeviceNotFoundText = "MIRRA-VEX9 Not Found.";

std::unique_ptr<juce::PluginDescription> describePlugin (const char* bundle = MIRRA_VST3_PATH)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle);
    if (types.size() != 1)
        return nullptr;
    return std::make_unique<juce::PluginDescription> (*types[0]);
}

std::unique_ptr<juce::AudioPluginInstance> instantiate (double rate, int block, const char* bundle = MIRRA_VST3_PATH)
{
    auto description = describePlugin (bundle);
    if (description == nullptr)
        return nullptr;
    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription (*description, rate, block, error);
    EXPECT_TRUE (error.isEmpty()) << error;
    return instance;
}

// The plug-in's program writes its settings.xml into the home folder as its last instance goes: every
// test that loads it works in a home of its own (a test's own ScopedHome shares it).
class Vst3Host : public ::testing::Test
{
protected:
    testsupport::ScopedHome home;
};
} // namespace

// The bundle's factory declares an instrument sampler ("Instrument|Sampler"): a host lists it among
// its instruments and puts it on a MIDI track, whose audio outputs are then the plug-in's.
TEST_F (Vst3Host, FindsOneSamplerInstrumentNamedAfterTheDevice)
{
    ASSERT_TRUE (juce::File (MIRRA_VST3_PATH).exists()) << MIRRA_VST3_PATH;
    auto description = describePlugin();
    ASSERT_NE (description, nullptr);
    EXPECT_EQ (description->name, "MIRRA-VEX9");
    EXPECT_EQ (description->pluginFormatName, "VST3");
    EXPECT_EQ (description->category, "Instrument|Sampler");
    EXPECT_TRUE (description->isInstrument);
    EXPECT_EQ (description->version, "4.04");
}

TEST_F (Vst3Host, ReportsTheShellsBusesMidiAndPrograms)
{
    auto instance = instantiate (48000.0, 512);
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getName(), "MIRRA-VEX9");
    EXPECT_EQ (instance->getTotalNumInputChannels(), 2);
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
    EXPECT_TRUE (instance->acceptsMidi());
    EXPECT_TRUE (instance->producesMidi());
    // One empty program: a VST3 host is shown a program list only when there is more than one.
    EXPECT_LE (instance->getNumPrograms(), 1);
    EXPECT_EQ (instance->getCurrentProgram(), 0);
    EXPECT_EQ (instance->getTailLengthSeconds(), 0.0);
    EXPECT_TRUE (instance->hasEditor());
}

struct RateCase
{
    double rate;
    bool passesThrough; // outside 44100..96000 the host input passes through
};

class Vst3HostAtRate : public ::testing::TestWithParam<RateCase>
{
protected:
    testsupport::ScopedHome home;
};

// Without the device's audio the output is the local mix alone (silent here: the project has no
// pad files) at the supported rates; at other rates the host input passes through.
TEST_P (Vst3HostAtRate, ProcessesBlocksWithoutTheDevice)
{
    const double rate = GetParam().rate;
    constexpr int block = 256;
    auto instance = instantiate (rate, block);
    ASSERT_NE (instance, nullptr);
    instance->setPlayConfigDetails (2, 2, rate, block);
    instance->prepareToPlay (rate, block);

    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    for (int round = 0; round < 20; ++round)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                buffer.setSample (ch, i, 0.25f * (float) std::sin ((round * block + i) * 0.01 + ch));
        juce::AudioBuffer<float> input (buffer);
        midi.clear();
        midi.addEvent (juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100), 0);
        instance->processBlock (buffer, midi);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < block; ++i)
                ASSERT_FLOAT_EQ (buffer.getSample (ch, i), GetParam().passesThrough ? input.getSample (ch, i) : 0.0f);
    }
    instance->releaseResources();
}

INSTANTIATE_TEST_SUITE_P (HostRates, Vst3HostAtRate,
                          ::testing::Values (RateCase { 44100.0, false }, RateCase { 48000.0, false },
                                             RateCase { 96000.0, false }, RateCase { 32000.0, true },
                                             RateCase { 192000.0, true }),
                          [] (const ::testing::TestParamInfo<RateCase>& info)
                          { return std::to_string ((int) info.param.rate); });

TEST_F (Vst3Host, CreatesAndDeletesItsEditor)
{
    auto instance = instantiate (44100.0, 512);
    ASSERT_NE (instance, nullptr);
    std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditorIfNeeded());
    ASSERT_NE (editor, nullptr);
    testsupport::pumpMessages (50);
    EXPECT_EQ (editor->getWidth(), 700);
    EXPECT_EQ (editor->getHeight(), 800);
    instance->editorBeingDeleted (editor.get());
    editor.reset();
    testsupport::pumpMessages (20);
}

TEST_F (Vst3Host, KeepsNoStateWithTheHostProject)
{
    auto instance = instantiate (48000.0, 512);
    ASSERT_NE (instance, nullptr);
    juce::MemoryBlock state;
    instance->getStateInformation (state);
    // The VST3 wrapper adds its own framing; the processor itself writes nothing into it.
    juce::MemoryBlock again;
    instance->setStateInformation (state.getData(), (int) state.getSize());
    instance->getStateInformation (again);
    EXPECT_EQ (state, again);
}

namespace
{
struct HeadlessCase
{
    const char* name;
    int instances;
    bool bareDisplay;  // the test's display (no window manager) instead of none
    bool emptyDisplay; // DISPLAY set but empty instead of unset
};

void PrintTo (const HeadlessCase& c, std::ostream* os)
{
    *os << c.name;
}

class Vst3HostWithoutADesktop : public ::testing::TestWithParam<HeadlessCase>
{
};
} // namespace

// A host with no desktop at default settings (so the warnings are on, and the device is not found
// here): the plug-in is scanned, inserted, rolled, saved, reloaded and removed, one instance or
// two, in a host of its own (tests/plugin/headless_host.cpp, no X error handler) started without a
// display (DISPLAY unset, or set but empty), or on the test's bare display that has no window
// manager. The host lives through it all, and each processor's warning reaches the host's log
// instead of a window.
TEST_P (Vst3HostWithoutADesktop, LoadsRollsSavesReloadsAndIsRemoved)
{
    const auto& c = GetParam();
    const char* display = std::getenv ("DISPLAY");
    if (c.bareDisplay && (display == nullptr || *display == 0))
        GTEST_SKIP() << "no display to run on";
    if (c.bareDisplay && DesktopWindowsUsable())
        GTEST_SKIP() << "this display has a window manager: the box would really show";

    testsupport::ScopedHome home; // default settings: no settings.xml
    const std::string unset = c.bareDisplay ? ""
        : c.emptyDisplay                    ? " -u WAYLAND_DISPLAY DISPLAY="
                                            : " -u DISPLAY -u WAYLAND_DISPLAY";
    const auto output = juce::StringArray::fromLines (
        juce::String (fixtures::RunCommand ("timeout -s KILL 240 env" + unset + " HOME='"
                                            + home.dir().getFullPathName().toStdString() + "' '" + MIRRA_HEADLESS_HOST
                                            + "' '" + MIRRA_VST3_PATH + "' " + std::to_string (c.instances) + " '"
                                            + kDeviceNotFoundText + "' 2>&1; echo \"exit $?\""))
            .trimEnd());
    const auto all = output.joinIntoString ("\n");

    juce::StringArray steps;
    int warnings = 0;
    for (const auto& line : output)
    {
        if (line.startsWith ("step "))
            steps.add (line.substring (5));
        // Once per processor: the instances inserted, then the ones reloaded.
        warnings += line == kDeviceNotFoundText ? 1 : 0;
    }
    EXPECT_EQ (steps.joinIntoString (",").toStdString(), "scan,insert,roll,save,reload,roll again,remove,done") << all;
    EXPECT_EQ (output[output.size() - 1].toStdString(), "exit 0") << all;
    EXPECT_EQ (warnings, 2 * c.instances) << all;
}

INSTANTIATE_TEST_SUITE_P (Hosts, Vst3HostWithoutADesktop,
                          ::testing::Values (HeadlessCase { "OneWithoutADisplay", 1, false, false },
                                             HeadlessCase { "TwoWithoutADisplay", 2, false, false },
                                             HeadlessCase { "OneWithAnEmptyDisplay", 1, false, true },
                                             HeadlessCase { "OneOnABareDisplay", 1, true, false },
                                             HeadlessCase { "TwoOnABareDisplay", 2, true, false }),
                          [] (const auto& info) { return std::string (info.param.name); });

namespace
{
// The number of this process's threads with the given name (as the system lists them).
int threadsNamed (const juce::String& name)
{
    int n = 0;
    for (const auto& entry :
         juce::RangedDirectoryIterator (juce::File ("/proc/self/task"), false, "*", juce::File::findDirectories))
        if (entry.getFile().getChildFile ("comm").loadFileAsString().trim() == name)
            ++n;
    return n;
}
} // namespace

// The start-up step that prepareToPlay posts starts the sample task; releaseResources stops it.
TEST_F (Vst3Host, StartsTheSampleTaskAndStopsItOnRelease)
{
    auto instance = instantiate (48000.0, 256);
    ASSERT_NE (instance, nullptr);
    instance->setPlayConfigDetails (2, 2, 48000.0, 256);
    instance->prepareToPlay (48000.0, 256);
    EXPECT_TRUE (testsupport::pumpUntil ([] { return threadsNamed ("SmplTask") >= 1; }, 20000));

    // The threads have returned when releaseResources does; the system drops them from its list
    // a moment later.
    instance->releaseResources();
    EXPECT_TRUE (testsupport::pumpUntil ([] { return threadsNamed ("SmplTask") == 0; }, 20000));
    instance.reset();
    EXPECT_EQ (threadsNamed ("SmplTask"), 0);
}

// Two instances in one host (one per track): the services are the process's, so deleting the
// first instance leaves the sample task running for the second; deleting both stops it.
TEST_F (Vst3Host, TwoInstancesShareTheSampleTask)
{
    auto first = instantiate (48000.0, 256);
    auto second = instantiate (48000.0, 256);
    ASSERT_NE (first, nullptr);
    ASSERT_NE (second, nullptr);
    for (auto* instance : { first.get(), second.get() })
    {
        instance->setPlayConfigDetails (2, 2, 48000.0, 256);
        instance->prepareToPlay (48000.0, 256);
    }
    ASSERT_TRUE (testsupport::pumpUntil ([] { return threadsNamed ("SmplTask") >= 1; }, 20000));

    first->releaseResources();
    first.reset();
    // Give a wrongly stopped task the time to go; the system would drop it from its list by then.
    testsupport::pumpMessages (200);
    EXPECT_GE (threadsNamed ("SmplTask"), 1) << "the second instance lost its sample task";

    // The second instance keeps working through a release and a new start of its own.
    second->releaseResources();
    EXPECT_TRUE (testsupport::pumpUntil ([] { return threadsNamed ("SmplTask") == 0; }, 20000));
    second->prepareToPlay (48000.0, 256);
    EXPECT_TRUE (testsupport::pumpUntil ([] { return threadsNamed ("SmplTask") >= 1; }, 20000));
    second.reset();
    EXPECT_TRUE (testsupport::pumpUntil ([] { return threadsNamed ("SmplTask") == 0; }, 20000));
}

// A host's whole cycle through the real VST3 interface (the start-up step goes through the
// start-up thread): prepare, wait for the start-up, blocks with MIDI, release, prepare again,
// blocks again, destroy. The services follow: running after each start-up, gone after the
// release and after the destruction.
TEST_F (Vst3Host, PrepareStartProcessReleasePrepareAgainDestroy)
{
    testsupport::ScopedHome home;
    // No warning boxes in this run (the private device manager finds no device here).
    const auto settings = home.dir().getChildFile ("MIRRA User/settings.xml");
    ASSERT_TRUE (settings.getParentDirectory().createDirectory());
    ASSERT_TRUE (settings.replaceWithText ("<?xml version=\"1.0\"?>\n<scheme><warning user=\"0\"/></scheme>\n"));

    constexpr double rate = 48000.0;
    constexpr int block = 256;
    auto instance = instantiate (rate, block);
    ASSERT_NE (instance, nullptr);
    const auto runBlocks = [&]
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        for (int round = 0; round < 20; ++round)
        {
            buffer.clear();
            midi.clear();
            midi.addEvent (juce::MidiMessage::noteOn (1, 36 + round % 16, (juce::uint8) 100), 0);
            midi.addEvent (juce::MidiMessage::noteOff (1, 36 + round % 16), block / 2);
            instance->processBlock (buffer, midi);
            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < block; ++i)
                    ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
        }
    };

    for (int start = 0; start < 2; ++start)
    {
        instance->setPlayConfigDetails (2, 2, rate, block);
        instance->prepareToPlay (rate, block);
        ASSERT_TRUE (testsupport::pumpUntil (
            [] { return threadsNamed ("SmplTask") >= 1 && threadsNamed ("QmxIpcOut") == 1; }, 20000))
            << "start " << start;
        runBlocks();
        instance->releaseResources();
        EXPECT_TRUE (testsupport::pumpUntil ([] { return threadsNamed ("SmplTask") == 0; }, 20000));
    }
    instance->setPlayConfigDetails (2, 2, rate, block);
    instance->prepareToPlay (rate, block);
    ASSERT_TRUE (testsupport::pumpUntil ([] { return threadsNamed ("SmplTask") >= 1; }, 20000));
    // Destroyed while prepared: the processor gives its services back itself.
    instance.reset();
    EXPECT_TRUE (testsupport::pumpUntil (
        [] { return threadsNamed ("SmplTask") == 0 && threadsNamed ("QmxIpcOut") == 0; }, 20000));
}

namespace
{
// No warning boxes in a run under this home.
void quietSettings (const testsupport::ScopedHome& home)
{
    const auto settings = home.dir().getChildFile ("MIRRA User/settings.xml");
    ASSERT_TRUE (settings.getParentDirectory().createDirectory());
    ASSERT_TRUE (settings.replaceWithText ("<?xml version=\"1.0\"?>\n<scheme><warning user=\"0\"/></scheme>\n"));
}

// A host's audio thread: block j goes to processBlock j·block/rate seconds after the start (a late
// block is caught up at once, as a host that fell behind does), and the output is kept. Notes from
// the message thread go with the next block; each one's place in the output is noted.
class HostAudioThread
{
public:
    HostAudioThread (juce::AudioPluginInstance& p, double hostRate, int hostBlock, double seconds)
        : instance (p), rate (hostRate), block (hostBlock), output (2, (int) (seconds * hostRate))
    {
        output.clear();
        outputChannels = output.getArrayOfWritePointers();
        thread = std::thread ([this] { run(); });
    }
    ~HostAudioThread() { stop(); }

    void stop()
    {
        running = false;
        if (thread.joinable())
            thread.join();
    }

    // Samples of output kept so far.
    int written() const { return kept.load(); }

    // How the thread kept its schedule, for the failure messages: a block that started far behind
    // its time while the plug-in's blocks were short is this host stalling, not the plug-in (a
    // block more than seven block lengths late restarts the device stream, as for any host).
    std::string timing() const
    {
        return "host thread: latest block " + std::to_string (worstLateMs.load())
            + " ms behind its time, longest block " + std::to_string (worstBlockMs.load()) + " ms in the plug-in";
    }

    // The steady clock's time (ns) of the last block that started more than four block lengths
    // behind its time though the thread had been in time for it (the lowest value: none).
    int64_t lastStall() const { return lastStallNs.load(); }

    // Queues a note message for the next block; returns when the block has taken it, with the
    // output sample at which it was sent (-1 when the thread stopped first).
    int sendNote (const juce::MidiMessage& message)
    {
        {
            const std::lock_guard<std::mutex> g (noteLock);
            pending.push_back (message);
            sentAt = -1;
        }
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds (30);
        while (std::chrono::steady_clock::now() < end && running.load())
        {
            {
                const std::lock_guard<std::mutex> g (noteLock);
                if (pending.empty())
                    return sentAt;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        return -1;
    }

    // The first sample at or after `from` (up to `to`) whose magnitude reaches `level`; -1: none.
    int firstSoundBetween (int from, int to, float level = 0.01f) const
    {
        for (int i = std::max (from, 0); i < std::min (to, written()); ++i)
            if (std::abs (output.getSample (0, i)) >= level)
                return i;
        return -1;
    }

    // Every 10 ms from `from` to `to` reaches `level` somewhere: a sound without a break.
    bool soundsThroughout (int from, int to, float level = 0.1f) const
    {
        const int chunk = (int) (rate / 100.0);
        for (int i = from; i + chunk <= std::min (to, written()); i += chunk)
            if (output.getMagnitude (0, i, chunk) < level)
                return false;
        return true;
    }

    // Channel 0 of the kept output from `from`, `length` samples.
    juce::AudioBuffer<float> excerpt (int from, int length) const
    {
        juce::AudioBuffer<float> part (1, length);
        part.copyFrom (0, 0, output, 0, from, length);
        return part;
    }

private:
    void run()
    {
        using clock = std::chrono::steady_clock;
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        const auto start = clock::now();
        for (int64_t j = 0; running.load(); ++j)
        {
            const auto due = start
                + std::chrono::duration_cast<clock::duration> (
                                 std::chrono::duration<double> ((double) j * block / rate));
            // Only a thread that was in time for its block and then woke late stalled: one that is
            // behind after the plug-in's block was held by the plug-in.
            const bool inTime = clock::now() < due;
            std::this_thread::sleep_until (due);
            const auto woke = clock::now();
            const auto late = (int) std::chrono::duration_cast<std::chrono::milliseconds> (woke - due).count();
            worstLateMs.store (std::max (worstLateMs.load(), late));
            if (inTime && (double) late > 4000.0 * block / rate)
                lastStallNs.store (
                    std::chrono::duration_cast<std::chrono::nanoseconds> (woke.time_since_epoch()).count());
            buffer.clear();
            midi.clear();
            {
                const std::lock_guard<std::mutex> g (noteLock);
                for (const auto& m : pending)
                    midi.addEvent (m, 0);
                if (! pending.empty())
                    sentAt = kept.load();
                pending.clear();
            }
            const auto began = clock::now();
            instance.processBlock (buffer, midi);
            const auto took =
                (int) std::chrono::duration_cast<std::chrono::milliseconds> (clock::now() - began).count();
            worstBlockMs.store (std::max (worstBlockMs.load(), took));
            const int at = kept.load();
            const int n = std::min (block, output.getNumSamples() - at);
            for (int ch = 0; ch < 2 && n > 0; ++ch)
                juce::FloatVectorOperations::copy (outputChannels[ch] + at, buffer.getReadPointer (ch), n);
            kept.store (at + std::max (n, 0));
        }
    }

    juce::AudioPluginInstance& instance;
    const double rate;
    const int block;
    // The kept output: the samples below `kept` are the readers', the rest the thread's. The thread
    // writes through outputChannels, taken before it starts: the buffer's own copy would set its
    // "cleared" flag on every block, a flag that the readers' calls read.
    juce::AudioBuffer<float> output;
    float* const* outputChannels = nullptr;
    std::atomic<int> kept { 0 };
    std::atomic<bool> running { true };
    std::atomic<int> worstLateMs { 0 };
    std::atomic<int> worstBlockMs { 0 };
    std::atomic<int64_t> lastStallNs { std::numeric_limits<int64_t>::min() };
    std::mutex noteLock;
    std::vector<juce::MidiMessage> pending;
    int sentAt = -1;
    std::thread thread;
};

// What the test bundle tells about its processor beyond the VST3 interface: the audio-stream flag
// and the last notification 226 its bus delivered (its exports, read from the loaded module).
struct SimBundleProbe
{
    SimBundleProbe()
    {
        handle = dlopen (MIRRA_SIM_VST3_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
        if (handle != nullptr)
        {
            flag = reinterpret_cast<int (*)()> (dlsym (handle, "MirraSimAudioStreamFlag"));
            notification = reinterpret_cast<int (*)()> (dlsym (handle, "MirraSimLastAudioStreamNotification"));
            deviceStall = reinterpret_cast<int64_t (*)()> (dlsym (handle, "MirraSimLastDeviceStall"));
        }
    }
    ~SimBundleProbe()
    {
        if (handle != nullptr)
            dlclose (handle);
    }
    bool valid() const { return flag != nullptr && notification != nullptr && deviceStall != nullptr; }

    void* handle = nullptr;
    int (*flag)() = nullptr;
    int (*notification)() = nullptr;
    int64_t (*deviceStall)() = nullptr;
};

struct SimToneCase
{
    double rate;
    int block;
};

class Vst3HostSimulatedDevice : public ::testing::TestWithParam<SimToneCase>
{
};
} // namespace

TEST (Vst3HostSimulatedDevice, IsABundleOfItsOwn)
{
    testsupport::ScopedHome home;
    auto product = describePlugin();
    auto sim = describePlugin (MIRRA_SIM_VST3_PATH);
    ASSERT_NE (product, nullptr);
    ASSERT_NE (sim, nullptr);
    EXPECT_EQ (sim->name, "MIRRA-VEX9-SIM");
    EXPECT_NE (sim->createIdentifierString(), product->createIdentifierString());
    EXPECT_NE (sim->uniqueId, product->uniqueId);
}

// The test bundle's simulated device plays a 1 kHz sine at 0.5 in real time; the host, on an audio
// thread of its own, runs blocks on its schedule. Once the start-up thread's step has found the
// device (the search repeats every second), the stream starts (flag and notification 226 both 1)
// and the host output, measured by sox, is the device's tone at its frequency and level.
// Both stand-in threads are ordinary threads, and a busy machine can leave one of them unscheduled
// for 100 ms and more (a periodic 10 ms sleeper was woken over 50 ms late 24 times a minute beside
// parallel builds): a host block that late restarts the stream, a device block that late lets the
// reads overtake the writes, as with any host and device. So the measured stretch is one in which
// both kept their schedules: one second to settle and two measured with no host block more than
// four block lengths late and no device block more than three of its blocks late; a stretch with
// such a stall is passed over (the product's gap there is the stall's), up to a minute. A thread
// behind because the plug-in held it in a block or a device callback is no stall: that fails.
TEST_P (Vst3HostSimulatedDevice, TheDevicesToneComesOutOfTheHost)
{
    const auto [rate, block] = GetParam();
    testsupport::ScopedHome home;
    quietSettings (home);
    auto instance = instantiate (rate, block, MIRRA_SIM_VST3_PATH);
    ASSERT_NE (instance, nullptr);
    SimBundleProbe probe;
    ASSERT_TRUE (probe.valid()) << dlerror();

    instance->setPlayConfigDetails (2, 2, rate, block);
    instance->prepareToPlay (rate, block);
    {
        HostAudioThread host (*instance, rate, block, 90.0);
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return probe.flag() == 1 && probe.notification() == 1; }, 60000))
            << "flag " << probe.flag() << ", notification 226: " << probe.notification();
        // One second for the fade-in and the ratio to settle, then two seconds measured.
        const auto clockNs = []
        {
            return std::chrono::duration_cast<std::chrono::nanoseconds> (
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        };
        const int length = (int) (2.0 * rate);
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 60000.0;
        int from = 0, stretches = 0;
        bool steady = false;
        while (! steady && juce::Time::getMillisecondCounterHiRes() < deadline)
        {
            const auto began = clockNs();
            from = host.written() + (int) rate;
            ++stretches;
            ASSERT_TRUE (testsupport::pumpUntil ([&] { return host.written() >= from + length; }, 30000));
            steady = host.lastStall() < began && probe.deviceStall() < began;
        }
        host.stop();
        SCOPED_TRACE (host.timing() + ", stretches begun " + std::to_string (stretches));
        ASSERT_TRUE (steady) << "for a minute, the test's host or device thread stalled in every stretch";
        EXPECT_EQ (probe.flag(), 1) << "the stream broke while measured";
        testsupport::ExpectSoxHearsTheTone (host.excerpt (from, length), length, rate, "vst3_sim_tone");
    }
    instance->releaseResources();
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return probe.flag() == 0 && probe.notification() == 0; }, 20000))
        << "flag " << probe.flag() << ", notification 226: " << probe.notification();
    instance.reset();
    testsupport::pumpMessages (50);
}

INSTANTIATE_TEST_SUITE_P (HostRates, Vst3HostSimulatedDevice,
                          ::testing::Values (SimToneCase { 44100.0, 512 }, SimToneCase { 96000.0, 1024 }),
                          [] (const auto& info) { return std::to_string ((int) info.param.rate); });

namespace
{
// Pad A1 of the local project 0 (under the current home), as an import leaves it: a stereo device
// sample file of a 1 kHz sine at 0.5, `seconds` long, and the project's parameter file (written by
// the tests' reference writer) with pad A1's fresh record over all of the data and no other pad.
bool writeToneOnPadA1 (double seconds)
{
    const int frames = (int) (seconds * 48000.0);
    const auto dataBytes = (uint32_t) frames * 4;
    std::vector<uint8_t> bytes ((size_t) DeviceSampleHeader::kSize + dataBytes);
    BuildDeviceSampleHeader (bytes.data(), 2, dataBytes, true);
    size_t at = DeviceSampleHeader::kSize;
    for (int f = 0; f < frames; ++f)
    {
        const auto v =
            (int16_t) std::lround (16384.0 * std::sin (2.0 * juce::MathConstants<double>::pi * (f % 48) / 48.0));
        for (int ch = 0; ch < 2; ++ch)
        {
            bytes[at++] = (uint8_t) ((uint16_t) v >> 8);
            bytes[at++] = (uint8_t) ((uint16_t) v & 0xFF);
        }
    }
    const auto file = LocalPathFile (juce::String (PadSampleFilePath (0, 0, 0)));
    if (! file.getParentDirectory().createDirectory() || ! file.replaceWithData (bytes.data(), bytes.size()))
        return false;

    // A fresh project's words, and pad A1's record as a fresh import sets it.
    std::vector<int> projectWords (28, 0);
    projectWords[0] = 9000;
    for (int w = 3; w <= 5; ++w)
        projectWords[(size_t) w] = 64;
    for (int w = 7; w <= 11; ++w)
        projectWords[(size_t) w] = 32;
    for (int w = 12; w <= 21; ++w)
        projectWords[(size_t) w] = 18000;
    const int start = DeviceSampleHeader::kDataStart, end = start + (int) dataBytes;
    PadRecord fresh;
    CSmplPrm::InitRecord (fresh, start, end);
    const std::vector<int> pad (fresh.words, fresh.words + 26);
    const auto list = [] (const std::vector<int>& values)
    {
        juce::StringArray items;
        for (int v : values)
            items.add (juce::String (v));
        return "[" + items.joinIntoString (",") + "]";
    };
    juce::StringArray pads, names, tables;
    for (int p = 0; p < 160; ++p)
    {
        pads.add (list (p == 0 ? pad : std::vector<int> (26, 0)));
        names.add (list (std::vector<int> (24, 0)));
        tables.add (list (std::vector<int> (32, 0)));
    }
    const auto json = "{\"project_words\":" + list (projectWords) + ",\"name\":" + list (std::vector<int> (32, 32))
        + ",\"pads\":[" + pads.joinIntoString (",") + "],\"names\":[" + names.joinIntoString (",") + "],\"tables\":["
        + tables.joinIntoString (",") + "]}";
    const auto record = file.getParentDirectory().getSiblingFile ("padconf.json");
    const auto padconf = LocalPathFile (juce::String (ProjectSettingsFilePath (0)));
    if (! record.replaceWithText (json))
        return false;
    int status = -1;
    fixtures::RunCommand ("python3 '" MIRRA_TEST_SOURCE_DIR "/tests/support/padconf_reference.py' write '"
                              + record.getFullPathName().toStdString() + "' '" + padconf.getFullPathName().toStdString()
                              + "'",
                          &status);
    record.deleteFile();
    return status == 0 && padconf.getSize() == 52000;
}
} // namespace

// Not a test: writes pad A1's project (a 1 kHz tone of MIRRA_TONE_PROJECT_SECONDS seconds, the
// program's own pad file and project parameter file) into the home folder that HOME names, for a
// host run by hand (tests/plugin/ardour_export.sh). Skipped unless that variable is set.
TEST (Vst3HostTool, WritesTheToneProject)
{
    const char* seconds = std::getenv ("MIRRA_TONE_PROJECT_SECONDS");
    if (seconds == nullptr)
        GTEST_SKIP() << "a tool for hosts run by hand";
    EXPECT_TRUE (writeToneOnPadA1 (std::atof (seconds)));
}

// The product bundle without the device (no audio input found, so the local pads play): a host note
// on channel 1, note 48, plays pad A1 of the local project. Nothing sounds before the note; the pad's
// 1 kHz tone at its level comes out after it; the note's release stops it (the pad plays while held).
// Both with the buses as the plug-in declares them and with its audio input switched off, as a host
// may give an instrument on a MIDI track, which carries no audio.
class Vst3HostNote : public ::testing::TestWithParam<bool>
{
};

TEST_P (Vst3HostNote, AHostNotePlaysALocalPad)
{
    constexpr double rate = 44100.0;
    constexpr int block = 512;
    testsupport::ScopedHome home;
    quietSettings (home);
    ASSERT_TRUE (writeToneOnPadA1 (8.0));
    auto instance = instantiate (rate, block);
    ASSERT_NE (instance, nullptr);
    const bool audioIn = GetParam();
    if (! audioIn)
    {
        auto layout = instance->getBusesLayout();
        ASSERT_EQ (layout.inputBuses.size(), 1);
        layout.inputBuses.getReference (0) = juce::AudioChannelSet::disabled();
        ASSERT_TRUE (instance->setBusesLayout (layout));
        ASSERT_EQ (instance->getTotalNumInputChannels(), 0);
    }
    EXPECT_EQ (instance->getTotalNumOutputChannels(), 2);
    instance->setRateAndBufferSizeDetails (rate, block);
    instance->prepareToPlay (rate, block);
    {
        HostAudioThread host (*instance, rate, block, 120.0);
        // The start-up step makes the local source, which reads the pads, and loads project 0, after
        // which the local source reads them again (and stops what plays). The note is sent again,
        // after a release, until the pad sounds without a break for a second and a half; the two
        // seconds after that are measured, the note still held.
        const int hold = (int) (1.5 * rate), length = (int) (2.0 * rate);
        int first = -1, sent = -1;
        bool steady = false;
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 60000.0;
        while (! steady && juce::Time::getMillisecondCounterHiRes() < deadline)
        {
            sent = host.sendNote (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 127));
            ASSERT_GE (sent, 0);
            if (first < 0)
                first = sent;
            ASSERT_TRUE (testsupport::pumpUntil ([&] { return host.written() >= sent + hold; }, 30000));
            const int heard = host.firstSoundBetween (sent, sent + hold);
            steady = heard >= 0 && heard < sent + (int) (0.1 * rate) && host.soundsThroughout (heard, sent + hold);
            if (! steady)
            {
                ASSERT_GE (host.sendNote (juce::MidiMessage::noteOff (1, 48)), 0);
                testsupport::pumpMessages (200);
            }
        }
        ASSERT_TRUE (steady) << "the pad never sounded steadily";
        EXPECT_EQ (host.firstSoundBetween (0, first, 1.0e-6f), -1) << "sound before the first note";

        const int from = sent + hold;
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return host.written() >= from + length; }, 30000));
        const int released = host.sendNote (juce::MidiMessage::noteOff (1, 48));
        ASSERT_GE (released, 0);
        ASSERT_TRUE (testsupport::pumpUntil ([&] { return host.written() >= released + (int) rate; }, 30000));
        host.stop();
        testsupport::ExpectSoxHearsTheTone (host.excerpt (from, length), length, rate, "vst3_local_pad");
        EXPECT_EQ (host.firstSoundBetween (released + (int) (0.5 * rate), released + (int) rate, 1.0e-6f), -1)
            << "the pad still sounds after its release";
    }
    instance->releaseResources();
    instance.reset();
    testsupport::pumpMessages (50);
}

INSTANTIATE_TEST_SUITE_P (Buses, Vst3HostNote, ::testing::Values (true, false),
                          [] (const ::testing::TestParamInfo<bool>& info)
                          { return std::string (info.param ? "StereoIn" : "NoAudioIn"); });

// A host's export through the product bundle (no device: the host's notes play the local pads):
// the host tells the plug-in that it renders offline, activates it and renders at once, the note
// of pad A1 (its 1 kHz tone) in the very first block; then it deactivates and activates it again
// and renders the same, as a host does around every export. Both renders sound from their first
// block on for as long as the note is held, and are the same.
TEST_F (Vst3Host, AnExportRightAfterAnActivationSoundsFromItsFirstBlock)
{
    constexpr double rate = 48000.0;
    constexpr int block = 1024;
    constexpr int blocks = 20;
    quietSettings (home);
    ASSERT_TRUE (writeToneOnPadA1 (2.0));
    auto instance = instantiate (rate, block);
    ASSERT_NE (instance, nullptr);
    instance->setNonRealtime (true);
    std::vector<std::vector<float>> renders;
    for (int activation = 0; activation < 2; ++activation)
    {
        instance->setPlayConfigDetails (2, 2, rate, block);
        instance->prepareToPlay (rate, block);
        std::vector<float> render;
        juce::AudioBuffer<float> buffer (2, block);
        for (int b = 0; b < blocks; ++b)
        {
            juce::MidiBuffer midi;
            if (b == 0)
                midi.addEvent (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 127), 0);
            buffer.clear();
            instance->processBlock (buffer, midi);
            EXPECT_GT (buffer.getMagnitude (0, 0, block), 0.1f) << "activation " << activation << ", block " << b;
            render.insert (render.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + block);
        }
        renders.push_back (std::move (render));
        instance->releaseResources();
    }
    EXPECT_TRUE (renders[0] == renders[1]) << "the two exports differ";
    instance.reset();
    testsupport::pumpMessages (50);
}

namespace
{
// A host that exits with the plug-in loaded: the child's gate, a named pipe in place of the
// project's pattern list, which the start-up step reads on the plug-in's message thread while it
// loads project 0, right after it posted the project's reload to the sample task. The gate's
// writer opens it (and so knows its reader is there) and holds it without writing: the start-up
// waits inside its read, holding the file lock, on which the reload then waits (every project file
// is read under that lock). The gate opens (the pipe removed, then end of file) once exit() has run
// for a while, or at the latest in a handler of the host that runs after the plug-in's exit
// handlers. All of it is plain atomics: the exit handlers run while the gate's thread does, and
// nothing of this may be destroyed before them.
constexpr const char* kExitChildVariable = "MIRRA_EXIT_CHILD";
constexpr int kExitStatus = 7;
constexpr int kGateHoldMs = 300;

std::atomic<bool> gateReached { false };
std::atomic<bool> exitCalled { false };
std::atomic<bool> gateOpen { false };
// The instance a host lets go of with its module (still reachable, so no checker calls it a leak).
juce::AudioPluginInstance* abandonedInstance = nullptr;
constexpr const char* kOpenedLate = "the gate was still shut after the plug-in's exit handlers";

int64_t monotonicMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void holdGate (const std::string& path)
{
    const int fd = ::open (path.c_str(), O_WRONLY); // returns once the plug-in opened it to read
    if (fd < 0)
        return;
    gateReached = true;
    int64_t exitAt = -1;
    while (! gateOpen.load())
    {
        if (exitCalled.load() && exitAt < 0)
            exitAt = monotonicMs();
        if (exitAt >= 0 && monotonicMs() - exitAt >= kGateHoldMs)
            gateOpen = true;
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    // Gone before it opens: a later read finds no file (a pipe without a writer would hold it).
    ::unlink (path.c_str());
    ::close (fd);
}

// The host's own exit handler, registered before the plug-in is loaded, so it runs after the
// plug-in's. A plug-in that waited at its end for the threads that its exit would otherwise cut
// has had its gate opened by now; one that did not finds it still shut: it is opened now,
// and the threads are given the time to run on into what the exit handlers destroyed.
void openTheGateAfterThePlugInsExit()
{
    if (gateOpen.exchange (true))
        return;
    std::printf ("%s\n", kOpenedLate);
    std::fflush (stdout);
    std::this_thread::sleep_for (std::chrono::seconds (2));
}
} // namespace

// The child's part: the real bundle loaded, prepared and left alive; its start-up step reads the
// pattern list through the gate on the message thread, the reload it posted waits on the sample
// task; then another thread calls exit() ("exit"), or the host lets go of the instance and shuts
// its own framework down, which unloads the bundle, and then exits ("unload"). Skipped in an
// ordinary run.
TEST (Vst3HostExitChild, ExitsWithThePlugInRunning)
{
    const char* how = std::getenv (kExitChildVariable);
    if (how == nullptr)
        GTEST_SKIP() << "runs only as the child of Vst3HostEnds";
    std::atexit (&openTheGateAfterThePlugInsExit);
    testsupport::ScopedHome home;
    quietSettings (home);
    const auto gate = LocalPathFile (juce::String (ProjectSettingsFilePath (0))).getSiblingFile ("pattern.xml");
    ASSERT_TRUE (gate.getParentDirectory().createDirectory());
    ASSERT_EQ (::mkfifo (gate.getFullPathName().toRawUTF8(), 0600), 0) << gate.getFullPathName();
    std::thread (holdGate, gate.getFullPathName().toStdString()).detach();

    auto instance = instantiate (48000.0, 256);
    ASSERT_NE (instance, nullptr);
    instance->setPlayConfigDetails (2, 2, 48000.0, 256);
    instance->prepareToPlay (48000.0, 256);
    ASSERT_TRUE (testsupport::pumpUntil ([] { return gateReached.load(); }, 60000))
        << "the start-up did not reach the pattern list";
    std::fflush (stdout);
    if (std::strcmp (how, "unload") == 0)
    {
        exitCalled = true;                      // the gate opens after its hold
        abandonedInstance = instance.release(); // its code goes with the bundle: kept, never touched
        juce::DeletedAtShutdown::deleteAll();   // the host's module cache closes the bundle
        const auto left = []
        {
            // (The framework's message thread has no name of its own to count: its name is too long.)
            return threadsNamed ("SmplTask") + threadsNamed ("Pad Read Ahead") + threadsNamed ("QmxIpcOut")
                + threadsNamed ("Connection") + threadsNamed ("Connection Dese");
        };
        // A thread that returned leaves the system's list a moment later.
        for (int i = 0; i < 2000 && left() > 0; ++i)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        std::printf ("plug-in threads left after the unload: %d\n", left());
        std::fflush (stdout);
    }
    std::thread (
        []
        {
            exitCalled = true;
            std::exit (kExitStatus);
        })
        .detach();
    for (;;) // the host's message thread waits, its loop idle, until the process ends
        std::this_thread::sleep_for (std::chrono::seconds (1));
}

namespace
{
// The host's window, with the plug-in's editor in it, and the instance: a host that exits with them
// open keeps both (reachable, never destroyed).
juce::DocumentWindow* openHostWindow = nullptr;
juce::AudioPluginInstance* openInstance = nullptr;
constexpr const char* kEditorExitChildVariable = "MIRRA_EDITOR_EXIT_CHILD";

// The top-level windows that the window manager lists (its client list on the root window).
int windowsListed()
{
    const auto list = juce::String (fixtures::RunCommand ("xprop -root _NET_CLIENT_LIST 2>/dev/null"));
    return list.contains ("window id")
        ? juce::StringArray::fromTokens (list.fromFirstOccurrenceOf ("#", false, false), ",", "").size()
        : 0;
}
} // namespace

// The child's part: the real bundle loaded, prepared and started, its editor open in the host's
// window (the host's message thread then runs the plug-in's messages and timers through the run
// loop the host gives the editor), with the processor's warning box showing beside it ("dialog...",
// warnings on and a window manager on the display) or not; then exit() is called on the host's
// message thread ("...-main") or from another thread while the message thread runs its loop
// ("...-thread"). Skipped in an ordinary run.
TEST (Vst3HostExitChild, ExitsWithTheEditorOpen)
{
    const char* how = std::getenv (kEditorExitChildVariable);
    if (how == nullptr)
        GTEST_SKIP() << "runs only as the child of Vst3HostEnds";
    const juce::String mode (how);
    const bool dialog = mode.startsWith ("dialog");
    testsupport::ScopedHome home;
    if (! dialog)
        quietSettings (home);
    // This host's window is shown and painted, with an embedded window in it, before the plug-in
    // is loaded. The exit handlers destroy statics in the reverse order of their building: what
    // the host's own loop paints and dispatches with (its font names, its lists of embedded
    // windows) then goes only after the plug-in's end has taken that loop. (A host that builds them
    // later races its own exit: its loop paints its window while another thread's exit destroys
    // them.) Making the desktop also runs a theme probe in a child process whose pipe the framework
    // closes twice, which beside the plug-in's threads opening files could close one of theirs.
    openHostWindow = new juce::DocumentWindow ("host", juce::Colours::black, 0, true);
    openHostWindow->setUsingNativeTitleBar (true);
    auto* embedded = new juce::XEmbedComponent (true, false);
    embedded->setSize (100, 100);
    openHostWindow->setContentOwned (embedded, true);
    openHostWindow->setVisible (true);
    testsupport::pumpMessages (300);
    auto instance = instantiate (48000.0, 256);
    ASSERT_NE (instance, nullptr);
    instance->setPlayConfigDetails (2, 2, 48000.0, 256);
    instance->prepareToPlay (48000.0, 256);
    openInstance = instance.release();
    openHostWindow->setContentOwned (openInstance->createEditorIfNeeded(), true);
    ASSERT_TRUE (testsupport::pumpUntil ([] { return threadsNamed ("SmplTask") >= 1; }, 60000))
        << "the start-up step never ran";
    if (dialog)
    {
        ASSERT_TRUE (testsupport::pumpUntil ([] { return windowsListed() >= 2; }, 30000))
            << "the warning box never showed beside the host's window";
    }
    testsupport::pumpMessages (500); // the editor paints and its timers run
    std::printf ("windows shown at the exit: %d\n", windowsListed());
    std::fflush (stdout);
    if (mode.endsWith ("main"))
        juce::MessageManager::callAsync ([] { std::exit (kExitStatus); });
    else
        std::thread (
            []
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (200));
                std::exit (kExitStatus);
            })
            .detach();
    juce::MessageManager::getInstance()->runDispatchLoop();
}

namespace
{
// A display of the test's own (Xvfb) with a window manager (openbox) for one child: the plug-in's
// warning shows there as a box (a desktop announces its window manager), and no other test's
// windows share it. Both servers end with it.
// Everything it starts ends with this process however that ends (a signal, SIGKILL too): a keeper
// process holds the read end of a pipe whose only write end this process holds (close-on-exec, so
// no other child inherits it). The kernel closes that end when this process ends; the keeper then
// reads end of file and ends its process group, which every program of the desktop (the server,
// the window manager, the focus switcher and what they run, the host given the group) is put in
// as it starts. The keeper answers to nothing else: SIGTERM to the group (as the ordinary end
// sends it) passes it by.
// The display's number is taken from a high range (from 1000), never :0: that is the display that
// the framework opens in a process started without DISPLAY, and the low numbers are a desktop's and
// xvfb-run's. The server admits only the clients given its cookie (XAUTHORITY) all the same, so
// nothing that this test did not start opens its windows there.
class PrivateDesktop
{
public:
    PrivateDesktop()
    {
        if (! startKeeper())
        {
            problem = "no keeper process for the desktop";
            return;
        }
        const std::string cookie = newCookie();
        // A number that no server's lock holds, tried from a random point of the range, so that two
        // tests that start displays at once seldom reach for the same one. The server's own lock
        // decides: one that finds its number taken ends at once, and the next number is tried. It
        // tells on a pipe once it takes clients (-displayfd), so nothing connects to a server that
        // is still starting.
        std::random_device random;
        int number = kFirstDisplayNumber + static_cast<int> (random() % kDisplayNumbers);
        for (int attempt = 0; attempt < 20 && display.empty(); ++attempt, ++number)
        {
            number = unlockedDisplayNumber (number);
            const std::string name = ":" + std::to_string (number);
            if (! addCookie (name, cookie))
            {
                problem = "xauth could not write the cookie of " + name;
                return;
            }
            int numberPipe[2] = { -1, -1 };
            if (::pipe2 (numberPipe, O_CLOEXEC) != 0)
            {
                problem = "no pipe for the virtual display's number";
                return;
            }
            const pid_t server = spawn ({ "Xvfb", name.c_str(), "-displayfd", "3", "-screen", "0", "1280x1024x24",
                                          "-nolisten", "tcp", "-auth", authority.c_str() },
                                        {}, log.getFullPathName().toStdString(), numberPipe[1]);
            ::close (numberPipe[1]);
            std::string told;
            // A loaded machine may take seconds to bring the server up.
            for (pollfd wait { numberPipe[0], POLLIN, 0 }; server > 0 && ::poll (&wait, 1, 60000) > 0;)
            {
                char c = 0;
                if (::read (numberPipe[0], &c, 1) != 1 || c == '\n')
                    break;
                told += c;
            }
            ::close (numberPipe[0]);
            if (server > 0 && told == std::to_string (number) && ::waitpid (server, nullptr, WNOHANG) == 0)
            {
                xvfb = server;
                display = name;
            }
            else if (server > 0)
            {
                ::kill (server, SIGTERM);
                ::waitpid (server, nullptr, 0);
            }
        }
        if (display.empty())
        {
            problem = "no virtual display started: " + log.loadFileAsString().toStdString();
            return;
        }
        openbox = spawn ({ "openbox" }, display, log.getFullPathName().toStdString());
        // A loaded machine may take seconds to bring the window manager up.
        for (int i = 0; i < 1200 && ! ready; ++i)
        {
            if (::waitpid (openbox, nullptr, WNOHANG) == openbox)
            {
                openbox = -1;
                problem = "the window manager ended on " + display + ": " + log.loadFileAsString().toStdString();
                return;
            }
            ready = fixtures::RunCommand ("XAUTHORITY='" + authority + "' xprop -display " + display
                                          + " -root _NET_SUPPORTING_WM_CHECK 2>/dev/null")
                        .find ("window id")
                != std::string::npos;
            if (! ready)
                std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }
        if (! ready)
            problem = "the window manager did not announce itself on " + display + ": "
                + log.loadFileAsString().toStdString();
    }
    ~PrivateDesktop()
    {
        for (const pid_t pid : { switcher, openbox, xvfb })
            if (pid > 0)
            {
                ::kill (pid, SIGTERM);
                ::waitpid (pid, nullptr, 0);
            }
        if (keeper > 0)
        {
            ::kill (-keeper, SIGTERM); // what the switcher was running when it ended
            ::kill (keeper, SIGKILL);
            ::waitpid (keeper, nullptr, 0);
        }
        if (keeperPipe >= 0)
            ::close (keeperPipe);
        log.deleteFile();
        authorityFile.deleteFile();
    }

    // A user who clicks from window to window: every top-level window that the window manager
    // lists is activated in turn, again and again, until the desktop ends (or its server goes).
    // The window manager hands each window its focus with a message that the window's own loop
    // answers.
    void switchFocusOnAndOn()
    {
        switcher = spawn ({ "sh", "-c",
                            "while list=$(xprop -root _NET_CLIENT_LIST); do "
                            "for w in $(echo \"$list\" | sed -n 's/.*# //p' | tr -d ,); do "
                            "xdotool windowactivate \"$w\" 2>/dev/null; done; sleep 0.02; done" },
                          display, log.getFullPathName().toStdString());
    }

    static bool toolsInstalled()
    {
        int status = -1;
        fixtures::RunCommand ("command -v Xvfb openbox xprop xauth xdotool > /dev/null", &status);
        return status == 0;
    }
    static constexpr const char* kToolsMissing =
        "no Xvfb, openbox, xprop, xauth or xdotool: no display of its own with a window manager";

    // The process group that ends with this process: a child started in it ends with the desktop.
    pid_t processGroup() const { return keeper; }
    // What it started (the keeper, the server, the window manager, the switcher), started or not.
    std::vector<pid_t> processes() const { return { keeper, xvfb, openbox, switcher }; }
    std::vector<juce::File> files() const { return { log, authorityFile }; }

    bool ready = false;
    std::string display;
    std::string problem; // what did not come up
    const juce::File authorityFile = juce::File::createTempFile (".xauth");
    const std::string authority = authorityFile.getFullPathName().toStdString(); // XAUTHORITY for its clients

private:
    static constexpr int kFirstDisplayNumber = 1000;
    static constexpr int kDisplayNumbers = 8000;

    // The first number from `from` on (wrapping within the range) whose lock file and socket are
    // absent.
    static int unlockedDisplayNumber (int from)
    {
        for (int i = 0; i < kDisplayNumbers; ++i)
        {
            const int n = kFirstDisplayNumber + (from - kFirstDisplayNumber + i) % kDisplayNumbers;
            if (! juce::File ("/tmp/.X" + juce::String (n) + "-lock").exists()
                && ! juce::File ("/tmp/.X11-unix/X" + juce::String (n)).exists())
                return n;
        }
        return from;
    }

    // The keeper: a shell in a process group of its own, its standard input the pipe's read end.
    // It ignores SIGTERM, reads until end of file, then sends the group SIGTERM, removes the
    // desktop's files (its log and cookie) and, a second later, sends SIGKILL to whatever is left
    // (itself among them).
    bool startKeeper()
    {
        int ends[2] = { -1, -1 };
        if (::pipe2 (ends, O_CLOEXEC) != 0)
            return false;
        const std::string logPath = log.getFullPathName().toStdString();
        keeper = spawn ({ "sh", "-c",
                          "trap '' TERM; while read -r line; do :; done; kill -TERM 0; rm -f -- \"$@\"; sleep 1; "
                          "kill -KILL 0",
                          "keeper", logPath.c_str(), authority.c_str() },
                        {}, "/dev/null", -1, ends[0]);
        ::close (ends[0]);
        keeperPipe = ends[1];
        return keeper > 0;
    }

    static std::string newCookie()
    {
        std::random_device random;
        std::string hex;
        for (int i = 0; i < 16; ++i)
            hex += juce::String::toHexString (static_cast<int> (random() & 0xff)).paddedLeft ('0', 2).toStdString();
        return hex;
    }

    bool addCookie (const std::string& displayName, const std::string& cookie) const
    {
        int status = -1;
        fixtures::RunCommand (
            "xauth -q -f '" + authority + "' add " + displayName + " MIT-MAGIC-COOKIE-1 " + cookie + " 2>&1", &status);
        return status == 0;
    }

    // Starts a program found on the path with DISPLAY set (when given), its output into `output`,
    // in the keeper's process group (the keeper itself in a new one). (`passed`, when given: a
    // descriptor the program gets as its descriptor 3; `input`: one it gets as its standard input.)
    pid_t spawn (std::vector<const char*> arguments, const std::string& displayName, const std::string& output,
                 int passed = -1, int input = -1) const
    {
        arguments.push_back (nullptr);
        std::vector<char*> environment;
        const std::string displayVariable = "DISPLAY=" + displayName;
        const std::string authorityVariable = "XAUTHORITY=" + authority;
        for (char** e = environ; *e != nullptr; ++e)
            if (displayName.empty()
                || (std::strncmp (*e, "DISPLAY=", 8) != 0 && std::strncmp (*e, "XAUTHORITY=", 11) != 0))
                environment.push_back (*e);
        if (! displayName.empty())
        {
            environment.push_back (const_cast<char*> (displayVariable.c_str()));
            environment.push_back (const_cast<char*> (authorityVariable.c_str()));
        }
        environment.push_back (nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_addopen (&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2 (&actions, 1, 2);
        if (passed >= 0)
            posix_spawn_file_actions_adddup2 (&actions, passed, 3);
        if (input >= 0)
            posix_spawn_file_actions_adddup2 (&actions, input, 0);
        posix_spawnattr_t attributes;
        posix_spawnattr_init (&attributes);
        posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup (&attributes, keeper > 0 ? keeper : 0);
        pid_t pid = -1;
        if (posix_spawnp (&pid, arguments[0], &actions, &attributes, const_cast<char* const*> (arguments.data()),
                          environment.data())
            != 0)
            pid = -1;
        posix_spawnattr_destroy (&attributes);
        posix_spawn_file_actions_destroy (&actions);
        return pid;
    }

    juce::File log = juce::File::createTempFile (".desktop.log");
    pid_t keeper = -1, xvfb = -1, openbox = -1, switcher = -1;
    int keeperPipe = -1; // the write end that only this process holds
};

struct HostEndCase
{
    const char* name;
    const char* child;    // the child test
    const char* variable; // the child's variable, and its value
    const char* how;
    bool ownDesktop; // the child runs on a display of its own with a window manager
};

void PrintTo (const HostEndCase& c, std::ostream* os)
{
    *os << c.name;
}

class Vst3HostEnds : public ::testing::TestWithParam<HostEndCase>
{
protected:
    testsupport::ScopedHome home;
};
} // namespace

// A host exits (exit() from another thread), or unloads the bundle and then exits, while the
// plug-in is loaded, prepared and in the middle of its start-up step and of the reload that step
// posted (the first child above). The plug-in's exit handlers (or the unload's) wait for its
// threads: the message thread ends after the step it runs and the sample task after the reload,
// before any object of the plug-in is destroyed; after the unload none of its threads is left.
// A host exits with the plug-in's editor open, with the processor's warning box showing or not
// (the second child), exit() called on its message thread or from another thread while the
// message thread runs the plug-in's timers and answers the window manager, which hands the focus
// from window to window the whole time (as a user clicking around). In every case the process ends
// with the status given to exit(), and no checker reports anything (a call through a destroyed
// object, a use of freed memory, a leak, a race, undefined behaviour).
TEST_P (Vst3HostEnds, WhileThePlugInRuns)
{
    const auto& c = GetParam();
    std::unique_ptr<PrivateDesktop> desktop;
    juce::StringArray variables { juce::String (c.variable) + "=" + c.how };
    if (c.ownDesktop)
    {
        if (! PrivateDesktop::toolsInstalled())
            GTEST_SKIP() << PrivateDesktop::kToolsMissing;
        desktop = std::make_unique<PrivateDesktop>();
        ASSERT_TRUE (desktop->ready) << desktop->problem;
        desktop->switchFocusOnAndOn();
        variables.add ("DISPLAY=" + juce::String (desktop->display));
        variables.add ("XAUTHORITY=" + juce::String (desktop->authority));
    }
    const auto output = juce::File::createTempFile (".log");
    // This host is built on the framework too, and its own timer thread runs on while its exit
    // handlers destroy that thread's lock (any such host that exits with a timer thread does): the
    // host's fault, not the plug-in's, whose end joins its own timer thread. Reports of that lock
    // are let pass in the child alone.
    // (Beside the parent's own: the framework's races that tests/tsan.supp lets pass happen in the
    // child too.)
    const auto hostSuppressions = juce::File::createTempFile (".supp");
    const auto tsan = testsupport::ChildTsanOptions ("mutex:juce::Timer::TimerThread::getTimeUntilFirstTimer\n"
                                                     "race:juce::Timer::TimerThread::getTimeUntilFirstTimer\n",
                                                     hostSuppressions);
    if (tsan.isNotEmpty())
        variables.add ("TSAN_OPTIONS=" + tsan);
    const bool unload = std::strcmp (c.how, "unload") == 0;
    // A host that unloads a module under a live instance abandons what only the module pointed
    // to (its pointers went with its pages): no leak is asked about there.
    if (const char* asan = std::getenv ("ASAN_OPTIONS"); asan != nullptr && unload)
        variables.add (juce::String ("ASAN_OPTIONS=") + asan + ":detect_leaks=0");
    // On a desktop of its own the child is one of the desktop's programs: it ends with this process.
    const pid_t child =
        testsupport::StartSelfChild (c.child, variables, output, desktop != nullptr ? desktop->processGroup() : -1);
    ASSERT_GT (child, 0);
    int status = 0;
    const bool ended = testsupport::pumpUntil ([&] { return ::waitpid (child, &status, WNOHANG) == child; }, 120000);
    if (! ended)
    {
        ::kill (child, SIGKILL);
        ::waitpid (child, &status, 0);
    }
    const auto log = output.loadFileAsString();
    output.deleteFile();
    hostSuppressions.deleteFile();
    ASSERT_TRUE (ended) << "the child still ran after 120 s (killed); its output:\n" << log;
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == kExitStatus) << "wait status " << status << "; output:\n"
                                                                            << log;
    for (const char* report : { "runtime error", "AddressSanitizer", "ThreadSanitizer", "LeakSanitizer" })
        EXPECT_FALSE (log.contains (report)) << log;
    EXPECT_FALSE (log.contains (kOpenedLate)) << "the plug-in's objects went before its threads ended:\n" << log;
    EXPECT_FALSE (log.contains ("did not end within")) << log;
    if (unload)
    {
        EXPECT_TRUE (log.contains ("plug-in threads left after the unload: 0")) << log;
    }
}

namespace
{
constexpr const char* kGateChild = "Vst3HostExitChild.ExitsWithThePlugInRunning";
constexpr const char* kEditorChild = "Vst3HostExitChild.ExitsWithTheEditorOpen";
} // namespace

INSTANTIATE_TEST_SUITE_P (
    Ends, Vst3HostEnds,
    ::testing::Values (HostEndCase { "ExitInTheStartUp", kGateChild, kExitChildVariable, "exit", false },
                       HostEndCase { "UnloadInTheStartUpThenExit", kGateChild, kExitChildVariable, "unload", false },
                       HostEndCase { "ExitOnTheMessageThreadWithTheEditorOpen", kEditorChild, kEditorExitChildVariable,
                                     "editor-main", true },
                       HostEndCase { "ExitFromAnotherThreadWithTheEditorOpen", kEditorChild, kEditorExitChildVariable,
                                     "editor-thread", true },
                       HostEndCase { "ExitOnTheMessageThreadWithAWarningBox", kEditorChild, kEditorExitChildVariable,
                                     "dialog-main", true },
                       HostEndCase { "ExitFromAnotherThreadWithAWarningBox", kEditorChild, kEditorExitChildVariable,
                                     "dialog-thread", true }),
    [] (const auto& info) { return std::string (info.param.name); });

namespace
{
// A process as the system lists it: its parent and its start time (which tells a process from a
// later one that got its id).
struct ListedProcess
{
    pid_t parent = -1;
    unsigned long long started = 0;
    char state = '?';
    std::string name;
};

bool readProcess (pid_t pid, ListedProcess& process)
{
    std::FILE* file = std::fopen (("/proc/" + std::to_string (pid) + "/stat").c_str(), "r");
    if (file == nullptr)
        return false;
    char text[1024] = {};
    const size_t got = std::fread (text, 1, sizeof text - 1, file);
    std::fclose (file);
    const std::string stat (text, got);
    // "pid (name) state ppid ...", the name in parentheses may hold anything; the start time is
    // the 22nd field.
    const size_t open = stat.find ('('), close = stat.rfind (')');
    if (open == std::string::npos || close == std::string::npos || close + 2 >= stat.size())
        return false;
    process.name = stat.substr (open + 1, close - open - 1);
    std::istringstream rest (stat.substr (close + 2));
    std::string field;
    rest >> process.state >> process.parent;
    for (int i = 5; i < 22 && rest >> field; ++i)
    {
    }
    return static_cast<bool> (rest >> process.started);
}

// Every process that descends from `root` now, with what the system says of it.
std::map<pid_t, ListedProcess> descendantsOf (pid_t root)
{
    std::map<pid_t, ListedProcess> all;
    for (const auto& entry :
         juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto name = entry.getFile().getFileName();
        ListedProcess process;
        if (name.containsOnly ("0123456789") && readProcess (name.getIntValue(), process))
            all[name.getIntValue()] = process;
    }
    std::map<pid_t, ListedProcess> found;
    for (bool more = true; more;)
    {
        more = false;
        for (const auto& [pid, process] : all)
            if ((process.parent == root || found.count (process.parent) != 0) && found.count (pid) == 0)
            {
                found[pid] = process;
                more = true;
            }
    }
    return found;
}

// Still there: the same process (its start time), not yet ended (a zombie has ended; its new parent
// may be slow to collect it, or never do).
bool stillRuns (pid_t pid, const ListedProcess& listed)
{
    ListedProcess now;
    return readProcess (pid, now) && now.started == listed.started && now.state != 'Z' && now.state != 'X';
}

constexpr const char* kDesktopChildVariable = "MIRRA_DESKTOP_CHILD";
constexpr const char* kDesktopChild = "Vst3HostExitChild.HoldsItsDesktopUntilKilled";

struct KillCase
{
    const char* name;
    int signal;
};

void PrintTo (const KillCase& c, std::ostream* os)
{
    *os << c.name;
}

class Vst3HostKilled : public ::testing::TestWithParam<KillCase>
{
protected:
    testsupport::ScopedHome home;
};
} // namespace

// The child's part: a private desktop as Vst3HostEnds makes one (server, window manager, focus
// switcher) and a host in its process group (this binary again, waiting), then what it started
// and the display's name written to the report file; then it waits to be killed. ("host": the
// host's part, which only waits.) A child whose parent went first ends by itself. Skipped in an
// ordinary run.
TEST (Vst3HostExitChild, HoldsItsDesktopUntilKilled)
{
    const char* report = std::getenv (kDesktopChildVariable);
    if (report == nullptr)
        GTEST_SKIP() << "runs only as the child of Vst3HostKilled";
    if (std::strcmp (report, "host") == 0)
    {
        std::this_thread::sleep_for (std::chrono::seconds (120));
        return;
    }
    const pid_t parent = ::getppid();
    PrivateDesktop desktop;
    ASSERT_TRUE (desktop.ready) << desktop.problem;
    desktop.switchFocusOnAndOn();
    const auto hostOutput = juce::File (report).getSiblingFile ("host.log");
    const pid_t host = testsupport::StartSelfChild (
        kDesktopChild, { juce::String (kDesktopChildVariable) + "=host", "DISPLAY=" + juce::String (desktop.display) },
        hostOutput, desktop.processGroup());
    ASSERT_GT (host, 0);
    juce::String lines = juce::String (desktop.display) + "\n";
    for (const pid_t pid : desktop.processes())
        lines << pid << "\n";
    lines << host << "\n";
    for (const auto& file : desktop.files())
        lines << "file " << file.getFullPathName() << "\n";
    const auto written = juce::File (report).getSiblingFile ("report.part");
    ASSERT_TRUE (written.replaceWithText (lines) && written.moveFileTo (juce::File (report)));
    for (int i = 0; i < 2400 && ::getppid() == parent; ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
}

// A host test killed by a signal (a time-out's SIGTERM, a user's SIGINT, SIGKILL) while its
// private desktop runs: within a few seconds none of the processes it started is left (listed from
// the system as its descendants at the kill: the server, the window manager, the focus switcher
// and what it runs, the host on the desktop) and none of its files, and the desktop's display was
// not :0, the one a program run without DISPLAY opens.
TEST_P (Vst3HostKilled, LeavesNothingOfItsDesktop)
{
    const auto& c = GetParam();
    if (! PrivateDesktop::toolsInstalled())
        GTEST_SKIP() << PrivateDesktop::kToolsMissing;
    int status = -1;
    const auto folder = juce::File (home.path()).getChildFile ("killed");
    ASSERT_TRUE (folder.createDirectory());
    const auto report = folder.getChildFile ("report");
    const auto output = folder.getChildFile ("child.log");
    const pid_t child = testsupport::StartSelfChild (
        kDesktopChild, { juce::String (kDesktopChildVariable) + "=" + report.getFullPathName() }, output);
    ASSERT_GT (child, 0);
    bool childEnded = false;
    for (int i = 0; i < 1200 && ! report.existsAsFile() && ! childEnded; ++i)
    {
        childEnded = ::waitpid (child, &status, WNOHANG) == child;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    if (! report.existsAsFile())
    {
        if (! childEnded)
        {
            ::kill (child, SIGKILL);
            ::waitpid (child, &status, 0);
        }
        FAIL() << "the child made no desktop; its output:\n" << output.loadFileAsString();
    }
    juce::StringArray lines;
    lines.addLines (report.loadFileAsString());
    lines.removeEmptyStrings();
    const auto started = descendantsOf (child);
    ::kill (child, c.signal);
    ::waitpid (child, &status, 0);
    EXPECT_TRUE (WIFSIGNALED (status) && WTERMSIG (status) == c.signal) << "wait status " << status;

    EXPECT_NE (lines[0], ":0") << "the private display took :0";
    for (int i = 1; i < lines.size(); ++i)
        if (! lines[i].startsWith ("file "))
        {
            EXPECT_EQ (started.count (lines[i].getIntValue()), 1u)
                << "process " << lines[i] << " of the desktop was not running at the kill";
        }
    std::vector<pid_t> left;
    for (int i = 0; i < 100; ++i) // 10 s
    {
        left.clear();
        for (const auto& [pid, process] : started)
            if (stillRuns (pid, process))
                left.push_back (pid);
        if (left.empty())
            break;
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
    }
    std::string names;
    for (const pid_t pid : left)
        names += " " + started.at (pid).name + " (" + std::to_string (pid) + ")";
    EXPECT_TRUE (left.empty()) << "still running 10 s after the kill:" << names;
    for (const auto& line : lines)
        if (line.startsWith ("file "))
        {
            EXPECT_FALSE (juce::File (line.substring (5)).exists()) << "the desktop's file stayed: " << line;
        }
    // Whatever a failure left goes now.
    for (const pid_t pid : left)
        ::kill (pid, SIGKILL);
    for (const auto& line : lines)
        if (line.startsWith ("file "))
            juce::File (line.substring (5)).deleteFile();
}

INSTANTIATE_TEST_SUITE_P (Killed, Vst3HostKilled,
                          ::testing::Values (KillCase { "SIGTERM", SIGTERM }, KillCase { "SIGINT", SIGINT },
                                             KillCase { "SIGKILL", SIGKILL }),
                          [] (const auto& info) { return std::string (info.param.name); });

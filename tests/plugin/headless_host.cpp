// A plug-in host as a render server or a plug-in validator runs one: no window of its own, no X
// error handler of its own, whatever display the environment gives (often none). It loads the VST3
// bundle named on its command line N times, rolls (blocks on an audio thread of its own), saves
// each instance's state, reloads the instances from their states, rolls again, and removes them one
// by one while the others roll. Each step is printed on stdout as it completes; it exits 0 when all
// ran. The plug-in's stderr (its warnings) is passed on unchanged.
//
//   headless_host BUNDLE INSTANCES WARNING_TEXT
//
// Between the steps it waits until the plug-in has written WARNING_TEXT to stderr once per instance
// made so far (each processor's start-up warns once, and the start-up is posted to the message
// thread): a start-up that would open a window has then surely run.
#include "support/message_pump.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using namespace mirra;

namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;

// The host's audio thread: every block period, one block through each instance on its list.
class AudioThread
{
public:
    AudioThread() : thread ([this] { run(); }) {}
    ~AudioThread()
    {
        running = false;
        thread.join();
    }
    void add (juce::AudioPluginInstance* instance)
    {
        const std::lock_guard<std::mutex> g (lock);
        instances.push_back (instance);
    }
    // Once this returns, the thread no longer touches the instance.
    void remove (juce::AudioPluginInstance* instance)
    {
        const std::lock_guard<std::mutex> g (lock);
        instances.erase (std::remove (instances.begin(), instances.end(), instance), instances.end());
    }
    int64_t blocks() const { return done.load(); }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, kBlock);
        juce::MidiBuffer midi;
        while (running.load())
        {
            {
                const std::lock_guard<std::mutex> g (lock);
                for (auto* instance : instances)
                {
                    buffer.clear();
                    midi.clear();
                    midi.addEvent (juce::MidiMessage::noteOn (1, 48, (juce::uint8) 100), 0);
                    instance->processBlock (buffer, midi);
                    ++done;
                }
            }
            std::this_thread::sleep_for (std::chrono::microseconds ((int) (1.0e6 * kBlock / kRate)));
        }
    }

    std::mutex lock;
    std::vector<juce::AudioPluginInstance*> instances;
    std::atomic<bool> running { true };
    std::atomic<int64_t> done { 0 };
    std::thread thread;
};

// What the plug-in writes to stderr goes through a pipe this host reads (and passes on).
class StderrTap
{
public:
    StderrTap()
    {
        int fds[2];
        if (::pipe (fds) != 0)
            return;
        passOn = ::dup (2);
        ::dup2 (fds[1], 2);
        ::close (fds[1]);
        readEnd = fds[0];
        reader = std::thread ([this] { run(); });
    }
    ~StderrTap()
    {
        if (readEnd < 0)
            return;
        std::fflush (stderr);
        ::dup2 (passOn, 2); // the pipe's last writer goes: the reader sees its end
        reader.join();
        ::close (readEnd);
        ::close (passOn);
    }
    int count (const juce::String& text)
    {
        const std::lock_guard<std::mutex> g (lock);
        int n = 0;
        for (int at = seen.indexOf (text); at >= 0; at = seen.indexOf (at + text.length(), text))
            ++n;
        return n;
    }

private:
    void run()
    {
        char buffer[4096];
        for (;;)
        {
            const auto n = ::read (readEnd, buffer, sizeof buffer);
            if (n <= 0)
                return;
            [[maybe_unused]] const auto written = ::write (passOn, buffer, (size_t) n);
            const std::lock_guard<std::mutex> g (lock);
            seen += juce::String::fromUTF8 (buffer, (int) n);
        }
    }

    int readEnd = -1;
    int passOn = -1;
    std::thread reader;
    std::mutex lock;
    juce::String seen;
};

void step (const char* text)
{
    std::printf ("step %s\n", text);
    std::fflush (stdout);
}

int fail (const char* text)
{
    std::printf ("failed %s\n", text);
    std::fflush (stdout);
    return 1;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 4)
        return 2;
    const juce::String bundle (argv[1]);
    const int count = std::atoi (argv[2]);
    const juce::String warning (argv[3]);
    StderrTap tap;
    juce::ScopedJuceInitialiser_GUI framework;

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle);
    if (types.size() != 1)
        return fail ("scan");
    const auto description = *types[0];
    step ("scan");

    int made = 0;
    const auto make = [&] (const juce::MemoryBlock* state) -> std::unique_ptr<juce::AudioPluginInstance>
    {
        juce::String error;
        auto instance = format.createInstanceFromDescription (description, kRate, kBlock, error);
        if (instance == nullptr)
            return nullptr;
        if (state != nullptr)
            instance->setStateInformation (state->getData(), (int) state->getSize());
        instance->setPlayConfigDetails (2, 2, kRate, kBlock);
        instance->prepareToPlay (kRate, kBlock);
        ++made;
        return instance;
    };
    // Every instance made so far has run its start-up step (and said its warning).
    const auto startedUp = [&] { return testsupport::pumpUntil ([&] { return tap.count (warning) >= made; }, 60000); };
    const auto roll = [&] (AudioThread& audio)
    {
        const auto until = audio.blocks() + 40;
        return testsupport::pumpUntil ([&] { return audio.blocks() >= until; }, 60000);
    };

    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
    std::vector<juce::MemoryBlock> states ((size_t) count);
    {
        AudioThread audio;
        for (int i = 0; i < count; ++i)
        {
            instances.push_back (make (nullptr));
            if (instances.back() == nullptr)
                return fail ("insert");
            audio.add (instances.back().get());
        }
        if (! startedUp())
            return fail ("start-up");
        step ("insert");
        if (! roll (audio))
            return fail ("roll");
        step ("roll");
        for (int i = 0; i < count; ++i)
            instances[(size_t) i]->getStateInformation (states[(size_t) i]);
        step ("save");
        for (auto& instance : instances)
        {
            audio.remove (instance.get());
            instance->releaseResources();
            instance.reset();
        }
    }
    testsupport::pumpMessages (50);
    {
        AudioThread audio;
        for (int i = 0; i < count; ++i)
        {
            instances[(size_t) i] = make (&states[(size_t) i]);
            if (instances[(size_t) i] == nullptr)
                return fail ("reload");
            audio.add (instances[(size_t) i].get());
        }
        if (! startedUp())
            return fail ("reload start-up");
        step ("reload");
        if (! roll (audio))
            return fail ("roll again");
        step ("roll again");
        // Removed one by one, the others rolling meanwhile.
        for (size_t i = 0; i < instances.size(); ++i)
        {
            audio.remove (instances[i].get());
            instances[i]->releaseResources();
            instances[i].reset();
            testsupport::pumpMessages (20);
            if (i + 1 < instances.size() && ! roll (audio))
                return fail ("roll while removing");
        }
        step ("remove");
    }
    testsupport::pumpMessages (50);
    step ("done");
    return 0;
}

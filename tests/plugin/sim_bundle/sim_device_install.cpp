// Compiled only into the test bundle MIRRA-VEX9-SIM: at load it gives the processor's private
// device manager the simulated device type, and a thread of its own plays the device's part in
// real time (480-sample blocks at 48000 Hz of a 1 kHz sine at amplitude 0.5 on both channels)
// while the device runs. The host test reads what it cannot see through the VST3 interface (the
// audio-stream flag, notification 226 and when the device's thread last fell behind its schedule)
// through exported functions.
#include "model/app/notification_bus.h"
#include "processor/capture/device_stream.h"
#include "processor/device_audio.h"
#include "support/simulated_audio_device.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <mutex>
#include <thread>

namespace
{
using namespace mirra;

constexpr int kDeviceBlock = 480;
constexpr double kDeviceRate = 48000.0;

// The last value of notification 226 that reached a listener on the bus (-1: none yet).
std::atomic<int> lastAudioStreamNotification { -1 };
// The steady clock's time (ns) when the device's thread, in time for a block, last woke more than
// three of its blocks behind its schedule (the lowest value: never).
std::atomic<int64_t> lastDeviceStall { std::numeric_limits<int64_t>::min() };

class AudioStreamListener final : public juce::MessageListener
{
public:
    void handleMessage (const juce::Message& message) override
    {
        if (const auto* m = dynamic_cast<const CustomMessage*> (&message); m != nullptr && m->id == NOTIFY_AUDIO_STREAM)
            lastAudioStreamNotification.store (m->intValue);
    }
};

class SimulatedDeviceInBundle
{
public:
    SimulatedDeviceInBundle()
    {
        control->bufferSizes = { kDeviceBlock };
        SetDeviceTypeSource (
            [this] (juce::OwnedArray<juce::AudioIODeviceType>& types)
            {
                // The message thread, as each new private device manager asks for its types: the
                // listener joins the bus (anew, should the bus have been cleared) and the driver runs.
                if (listener == nullptr)
                    listener = std::make_unique<AudioStreamListener>();
                RemoveListener (listener.get());
                AddListener (listener.get());
                std::call_once (driverStarted, [this] { driver = std::thread ([this] { drive(); }); });
                types.add (testsupport::MakeSimulatedDeviceType (control).release());
            });
    }
    ~SimulatedDeviceInBundle()
    {
        stop = true;
        if (driver.joinable())
            driver.join();
    }

private:
    // The device's audio thread: blocks on an absolute schedule while a device runs (a late block
    // is caught up at once, so no time is lost), nothing while none does.
    void drive()
    {
        using clock = std::chrono::steady_clock;
        const auto period =
            std::chrono::duration_cast<clock::duration> (std::chrono::duration<double> (kDeviceBlock / kDeviceRate));
        int64_t samples = 0;
        auto next = clock::now();
        const auto tone = [&samples] (float* const* channels, int numChannels, int n)
        {
            for (int i = 0; i < n; ++i)
            {
                const double phase = 2.0 * juce::MathConstants<double>::pi * (double) ((samples + i) % 48) / 48.0;
                for (int ch = 0; ch < numChannels; ++ch)
                    channels[ch][i] = 0.5f * (float) std::sin (phase);
            }
            samples += n;
        };
        while (! stop.load())
        {
            if (! control->isRunning())
            {
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
                next = clock::now();
                continue;
            }
            // A stall is a wake-up late for a block the thread was in time for (not one behind
            // because the processor's callback held it).
            const bool inTime = clock::now() < next;
            std::this_thread::sleep_until (next);
            const auto woke = clock::now();
            if (inTime && woke - next > 3 * period)
                lastDeviceStall.store (
                    std::chrono::duration_cast<std::chrono::nanoseconds> (woke.time_since_epoch()).count());
            next += period;
            control->runBlocks (1, tone);
        }
    }

    std::shared_ptr<testsupport::SimulatedDeviceControl> control =
        std::make_shared<testsupport::SimulatedDeviceControl>();
    std::unique_ptr<AudioStreamListener> listener;
    std::once_flag driverStarted;
    std::thread driver;
    std::atomic<bool> stop { false };
};

// Constructed as the bundle loads (the seam's state is made on first use).
SimulatedDeviceInBundle simulatedDevice;
} // namespace

// The process-wide audio-stream flag of this bundle's processor.
extern "C" __attribute__ ((visibility ("default"))) int MirraSimAudioStreamFlag()
{
    return mirra::AudioStreamFlag().load();
}

// The last value of notification 226 this bundle's bus delivered (-1: none yet).
extern "C" __attribute__ ((visibility ("default"))) int MirraSimLastAudioStreamNotification()
{
    return lastAudioStreamNotification.load();
}

// When the device's thread last woke more than three of its blocks late (steady clock, ns).
extern "C" __attribute__ ((visibility ("default"))) int64_t MirraSimLastDeviceStall()
{
    return lastDeviceStall.load();
}

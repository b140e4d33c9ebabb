#include "ui/look/background_loader.h"

#include "link/kernel/task_kernel.h"

namespace mirra
{
juce::RectanglePlacement BackgroundPlacementFlags (int stretch)
{
    switch (stretch)
    {
        case 0: return juce::RectanglePlacement (juce::RectanglePlacement::yTop);
        case 1: return juce::RectanglePlacement (juce::RectanglePlacement::yMid);
        case 2: return juce::RectanglePlacement (juce::RectanglePlacement::yBottom);
        case 3:
            return juce::RectanglePlacement (juce::RectanglePlacement::stretchToFit
                                             | juce::RectanglePlacement::centred);
        default: return juce::RectanglePlacement (0);
    }
}

juce::Image PlaceBackgroundPicture (const juce::Image& picture, const BackgroundPlacement& where, bool opaque)
{
    const float W = where.width, H = where.height;
    const int pw = juce::jmax (1, juce::roundToInt (W * where.scale)),
              ph = juce::jmax (1, juce::roundToInt (H * where.scale));
    // Stretched, an opaque picture covers every pixel of the area: the placed copy needs no alpha.
    const bool covers = opaque && where.stretch == 3;
    juce::Image placed (covers ? juce::Image::RGB : juce::Image::ARGB, pw, ph, true);
    if (! picture.isValid() || where.isEmpty())
        return placed;
    juce::Graphics g (placed);
    g.addTransform (juce::AffineTransform::scale ((float) pw / W, (float) ph / H));
    g.drawImageTransformed (picture,
                            BackgroundPlacementFlags (where.stretch)
                                .getTransformToFit (picture.getBounds().toFloat(), { 0.0f, 0.0f, W, H }));
    return placed;
}

BackgroundFileKey BackgroundFileKey::of (const juce::File& file)
{
    BackgroundFileKey key;
    key.path = file.getFullPathName();
    key.size = file.getSize();
    key.modifiedMs = file.getLastModificationTime().toMilliseconds();
    return key;
}

//==============================================================================
BackgroundLoader::BackgroundLoader (Delivery d) : juce::Thread ("Background Load"), deliver (std::move (d)) {}

BackgroundLoader::~BackgroundLoader()
{
    // A decode under way is waited for (it reads a local file and ends by itself); never killed.
    StopThreadWithoutKill (*this, 4000);
    cancelPendingUpdate();
}

void BackgroundLoader::request (const BackgroundFileKey& key, const BackgroundPlacement& placement)
{
    if (key == wanted)
        return;
    wanted = key;
    {
        const std::lock_guard<std::mutex> guard (lock);
        job = Job { key, placement };
    }
    if (! isThreadRunning())
        startThread (juce::Thread::Priority::low);
    notify();
}

void BackgroundLoader::release (juce::Image image)
{
    if (! image.isValid())
        return;
    {
        const std::lock_guard<std::mutex> guard (lock);
        released.push_back (std::move (image));
    }
    if (! isThreadRunning())
        startThread (juce::Thread::Priority::low);
    notify();
}

void BackgroundLoader::cancel()
{
    wanted = {};
    const std::lock_guard<std::mutex> guard (lock);
    job.reset();
    result.reset();
}

void BackgroundLoader::run()
{
    while (! threadShouldExit())
    {
        std::optional<Job> next;
        std::vector<juce::Image> letGo;
        {
            const std::lock_guard<std::mutex> guard (lock);
            next.swap (job);
            letGo.swap (released);
            busy = next.has_value();
        }
        letGo.clear(); // outside the lock: freeing a large picture takes milliseconds
        if (! next)
        {
            wait (-1); // woken by the next request or by the stop
            continue;
        }

        DecodedBackground decoded;
        decoded.key = next->key;
        // The formats the framework decodes (PNG, JPEG, GIF); anything else leaves it invalid.
        const auto image = juce::ImageFileFormat::loadFrom (juce::File (next->key.path));
        if (image.isValid() && ! threadShouldExit())
        {
            decoded.decoded = true;
            decoded.opaque = ! image.hasAlphaChannel();
            decoded.picture = image.convertedToFormat (juce::Image::ARGB);
            if (! next->placement.isEmpty())
            {
                decoded.placement = next->placement;
                decoded.placed = PlaceBackgroundPicture (decoded.picture, next->placement, decoded.opaque);
            }
        }
        {
            const std::lock_guard<std::mutex> guard (lock);
            result = std::move (decoded);
            busy = false;
        }
        triggerAsyncUpdate();
    }
}

void BackgroundLoader::handleAsyncUpdate()
{
    std::optional<DecodedBackground> done;
    {
        const std::lock_guard<std::mutex> guard (lock);
        done.swap (result);
    }
    // A result that is no longer asked for (another file, or none, was asked for since) is dropped.
    if (! done || wanted.isEmpty() || done->key != wanted)
        return;
    wanted = {};
    if (deliver)
        deliver (std::move (*done));
}

bool BackgroundLoader::finishPending (int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;
    for (;;)
    {
        {
            const std::lock_guard<std::mutex> guard (lock);
            if (! job && ! busy)
                break;
        }
        if (juce::Time::getMillisecondCounter() > end)
            return false;
        juce::Thread::sleep (1);
    }
    // The result is taken here; the update the thread triggers then finds nothing left.
    cancelPendingUpdate();
    handleAsyncUpdate();
    return true;
}
} // namespace mirra

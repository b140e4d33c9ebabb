#pragma once

// The background picture is decoded, and placed for the editor, on a thread of its own: decoding a
// photograph of 4000 x 3000 pixels takes the better part of a second, and placing it at the
// window's size several frames, so the message thread only swaps the finished picture in.

#include <juce_events/juce_events.h>
#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <mutex>
#include <optional>
#include <vector>

namespace mirra
{
// Where the editor draws the picture: its area (0, 0, width, height) in component pixels, the
// pixel scale of its paint and the "stretch" setting.
struct BackgroundPlacement
{
    float width = 0.0f;
    float height = 0.0f;
    float scale = 1.0f;
    int stretch = 3;

    bool isEmpty() const { return width <= 0.0f || height <= 0.0f || scale <= 0.0f; }
    bool operator== (const BackgroundPlacement& o) const
    {
        return width == o.width && height == o.height && scale == o.scale && stretch == o.stretch;
    }
    bool operator!= (const BackgroundPlacement& o) const { return ! operator== (o); }
};

// The "stretch" setting as placement flags: 0 top edge, 1 centred vertically, 2 bottom edge,
// 3 stretched to fit and centred, any other value no flags.
juce::RectanglePlacement BackgroundPlacementFlags (int stretch);

// The picture drawn within the placement's area with its flags, into a cleared image of the area at
// the placement's pixel scale (at least 1 x 1): an RGB image when an opaque picture is stretched
// over all of it, else ARGB. Any thread.
juce::Image PlaceBackgroundPicture (const juce::Image& picture, const BackgroundPlacement& placement, bool opaque);

// What the editor draws under and over the picture: its gradient colours, the colour shown where
// no picture is, "use_back" and the two band opacities.
struct BackgroundStyle
{
    juce::Colour top, bottom, noPicture;
    bool useBack = false;
    float opacityTop = 0.0f, opacityBottom = 0.0f;

    bool operator== (const BackgroundStyle& o) const
    {
        return top == o.top && bottom == o.bottom && noPicture == o.noPicture && useBack == o.useBack
            && opacityTop == o.opacityTop && opacityBottom == o.opacityBottom;
    }
    bool operator!= (const BackgroundStyle& o) const { return ! operator== (o); }
};

// The editor's background in two layers at the placement's size and pixel scale: the base
// (gradient, picture or no-picture colour) and, with use_back, the base under the mask of the two
// band opacities. Both are RGB when the gradient colours are opaque, else ARGB.
struct BackgroundLayers
{
    juce::Image base;
    bool baseIsPlaced = false; // the base is the placed picture itself: never drawn into
    juce::Image composed;
};

// Draws the base for the placement into layers.base (its image reused when it fits). placed is
// the picture placed for it (invalid: no picture); an opaque picture stretched over the area with
// opaque gradient colours is the whole base, and is then used as it is. Any thread.
void DrawBackgroundBase (BackgroundLayers& layers, const juce::Image& placed, bool opaque,
                         const BackgroundPlacement& where, const BackgroundStyle& style);
// Draws layers.composed (its image reused when it fits): the base under the mask of the two band
// opacities. picture is the bounds of the picture at its own size (empty: no picture). Any thread.
void DrawBackgroundMask (BackgroundLayers& layers, juce::Rectangle<int> picture, const BackgroundPlacement& where,
                         const BackgroundStyle& style);

// A picture file as it was found on disk: a file that is written again gets another key.
struct BackgroundFileKey
{
    juce::String path;
    juce::int64 size = -1;
    juce::int64 modifiedMs = 0;

    static BackgroundFileKey of (const juce::File& file);
    bool isEmpty() const { return path.isEmpty(); }
    bool operator== (const BackgroundFileKey& o) const
    {
        return path == o.path && size == o.size && modifiedMs == o.modifiedMs;
    }
    bool operator!= (const BackgroundFileKey& o) const { return ! operator== (o); }
};

// One picture file decoded: the picture as an ARGB image at its own size and, when a placement was
// asked for, the picture placed for it and the editor's layers drawn with it in the style asked
// for. decoded is false when the file did not decode.
struct DecodedBackground
{
    BackgroundFileKey key;
    bool decoded = false;
    bool opaque = false; // the file's picture has no alpha channel
    juce::Image picture;
    BackgroundPlacement placement;
    juce::Image placed;
    BackgroundStyle style;
    BackgroundLayers layers;
};

// Decodes one picture at a time on its thread ("Background Load", started at the first request)
// and hands the result to the message thread. Only the latest request counts: a request made while
// another is decoded waits for it, and a result that is no longer asked for is dropped. The thread
// also lets go of the pictures the message thread no longer shows (see release). It waits on its
// event while there is nothing to do, and is stopped without a kill.
class BackgroundLoader : private juce::Thread, private juce::AsyncUpdater
{
public:
    // Called on the message thread with each result still asked for.
    using Delivery = std::function<void (DecodedBackground&&)>;
    explicit BackgroundLoader (Delivery delivery);
    ~BackgroundLoader() override;

    // Lets go of an image on this thread. A decoded photograph is tens of megabytes: the thread that
    // drops its last reference gives that memory back to the system page by page, which takes the
    // message thread several milliseconds of the next paint. The image is dropped here only if no
    // one else holds it by then, so callers let go of theirs first. Thread: message thread.
    void release (juce::Image image);
    // Asks for the file decoded (and, unless the placement is empty, placed and drawn into the
    // editor's layers in the style). Asking again for the file already asked for does nothing.
    // Thread: message thread.
    void request (const BackgroundFileKey& key, const BackgroundPlacement& placement, const BackgroundStyle& style);
    // Nothing is asked for any more: a result on its way is dropped. Thread: message thread.
    void cancel();
    // The file of the latest request still to be delivered (empty when none). Thread: message thread.
    BackgroundFileKey requested() const { return wanted; }
    // Waits until the thread has finished what was asked, then delivers the result at once. For
    // tests and benchmarks; false when the time ran out. Thread: message thread.
    bool finishPending (int timeoutMs);

private:
    void run() override;
    void handleAsyncUpdate() override;

    Delivery deliver;
    BackgroundFileKey wanted; // message thread only

    struct Job
    {
        BackgroundFileKey key;
        BackgroundPlacement placement;
        BackgroundStyle style;
    };
    std::mutex lock; // the job, the result, the images to let go of and the busy flag
    std::optional<Job> job;
    std::vector<juce::Image> released;
    std::optional<DecodedBackground> result;
    bool busy = false;

    JUCE_DECLARE_NON_COPYABLE (BackgroundLoader)
};
} // namespace mirra

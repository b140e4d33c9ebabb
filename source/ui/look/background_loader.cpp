/*
 * Decodes background picture files on a low-priority thread and, when a window area is given,
 * scales the picture to that area and paints the base and mask layers as the editor's paint would,
 * so the message thread receives finished images. Requests and results pass through one mutex;
 * request keeps only the latest job, handleAsyncUpdate delivers only a result whose key is still
 * wanted, and images handed to release are freed on the thread. DrawBackgroundMask composes over
 * layers.base, so DrawBackgroundBase must run first.
 */
#include "ui/look/background_loader.h"

#include "link/kernel/task_kernel.h"
#include "ui/look/look_alpha.h"

#include <cmath>

namespace mirra
{
juce::RectanglePlacement BackgroundPlacementFlags (int stretch)
{
    // Values 0 to 2 fit the picture inside the area with its proportions kept, aligned to the top,
    // middle or bottom; 3 stretches it over the whole area; any other value passes no flags.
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
    // The copy is sized in pixels and never falls below 1: an area of 800 by 600 at scale 2 gives
    // 1600 by 1200.
    const int pw = juce::jmax (1, juce::roundToInt (W * where.scale)),
              ph = juce::jmax (1, juce::roundToInt (H * where.scale));
    // Stretched, an opaque picture covers every pixel of the area: the placed copy needs no alpha.
    const bool covers = opaque && where.stretch == 3;
    juce::Image placed (covers ? juce::Image::RGB : juce::Image::ARGB, pw, ph, true);
    // With no picture or an empty area, the cleared image is returned as it is.
    if (! picture.isValid() || where.isEmpty())
        return placed;
    juce::Graphics g (placed);
    g.addTransform (juce::AffineTransform::scale ((float) pw / W, (float) ph / H));
    g.drawImageTransformed (picture,
                            BackgroundPlacementFlags (where.stretch)
                                .getTransformToFit (picture.getBounds().toFloat(), { 0.0f, 0.0f, W, H }));
    return placed;
}

namespace
{
// An image of this format and size, reusing the one given when it fits: a new image's pages are
// first touched while it is drawn, which costs a large image several milliseconds.
void reuseImage (juce::Image& image, juce::Image::PixelFormat format, int w, int h)
{
    if (! image.isValid() || image.getFormat() != format || image.getWidth() != w || image.getHeight() != h)
        image = juce::Image (format, w, h, true);
    else if (format == juce::Image::ARGB)
        image.clear (image.getBounds());
}

struct LayerGeometry
{
    float W, H;
    int w, h;
    juce::Image::PixelFormat format;
    juce::AffineTransform toPixels;
};

LayerGeometry layerGeometry (const BackgroundPlacement& where, const BackgroundStyle& style)
{
    LayerGeometry l;
    l.W = where.width;
    l.H = where.height;
    l.w = juce::jmax (1, juce::roundToInt (l.W * where.scale));
    l.h = juce::jmax (1, juce::roundToInt (l.H * where.scale));
    l.format = style.top.isOpaque() && style.bottom.isOpaque() ? juce::Image::RGB : juce::Image::ARGB;
    l.toPixels = juce::AffineTransform::scale ((float) l.w / l.W, (float) l.h / l.H);
    return l;
}

// A vertical gradient (both points on one vertical line) over (0, 0, W, H). Every stop lies on one
// vertical line, so each row of pixels has one colour: a plain fill per row blends it in, which
// costs far less than the gradient's fill per pixel.
void fillVerticalGradient (juce::Graphics& g, const juce::ColourGradient& m, float W, float H)
{
    // The work is done in device pixels: the scale is undone so that each row drawn is one
    // physical row, and the colour is sampled at the row's centre in area units.
    const auto toPixels = g.getInternalContext().getPhysicalPixelScaleFactor();
    const int rows = juce::roundToInt (H * toPixels);
    if (rows <= 0 || W <= 0.0f)
        return;
    const float y1 = m.point1.y, y2 = m.point2.y;
    g.saveState();
    g.addTransform (juce::AffineTransform::scale (1.0f / toPixels));
    const int width = juce::roundToInt (W * toPixels);
    for (int row = 0; row < rows; ++row)
    {
        const float y = ((float) row + 0.5f) / toPixels;
        // A row's place between the two points, clamped to 0..1: points at 0 and 100 give 0.25 for
        // a row centred at 25. If the points coincide, every row takes the colour at position 0.
        const double position = y2 != y1 ? juce::jlimit (0.0, 1.0, (double) ((y - y1) / (y2 - y1))) : 0.0;
        const auto colour = m.getColourAtPosition (position);
        if (colour.getAlpha() == 0)
            continue;
        g.setColour (colour);
        g.fillRect (0, row, width, 1);
    }
    g.restoreState();
}

void paintBase (juce::Graphics& g, float W, float H, const juce::Image& placed, bool opaque, int stretch,
                const BackgroundStyle& style)
{
    const auto c1 = style.top, c2 = style.bottom;
    const bool showPicture = style.useBack && placed.isValid();
    // An opaque picture stretched over the whole window hides the gradient: one plain fill stands
    // under its edges instead.
    if (showPicture && stretch == 3 && opaque)
        g.fillAll (c1);
    else
    {
        if (! (c1.isOpaque() && c2.isOpaque())) // an opaque gradient covers this fill anyway
            g.fillAll (c1);
        // Above a third of the height the fill stays the top colour; the gradient runs from there
        // to the bottom colour at the bottom.
        g.setGradientFill (juce::ColourGradient (c1, 0.0f, H / 3.0f, c2, 0.0f, H, false));
        g.fillAll();
    }
    if (! style.useBack)
        return;
    // With the picture switched on but none decoded, the noPicture colour is laid over the whole
    // area.
    if (! showPicture)
    {
        g.setColour (style.noPicture);
        g.fillAll();
        return;
    }
    g.drawImage (placed, { 0.0f, 0.0f, W, H });
}

void paintMask (juce::Graphics& g, float W, float H, juce::Rectangle<int> picture, int stretch,
                const BackgroundStyle& style)
{
    const auto c1 = style.top, c2 = style.bottom;
    if (! style.useBack || H <= 0.0f)
        return;
    // The settings' opacities are divided by ten; A sets the alpha of the stop near the top and B
    // that of the stop near the bottom.
    const double A = style.opacityTop / 10.0, B = style.opacityBottom / 10.0;
    const auto alpha = [&c2] (double x) { return WithAlphaOf (c2, x); };
    // clampStop keeps a stop below 1 by moving one at or past 1 to the given limit, and raises a
    // negative one to 0.
    const auto clampStop = [] (double p, double limit) { return p >= 1.0 ? limit : juce::jmax (0.0, p); };
    const float h2 = (float) (int) (H / 2.0f);

    // Without a placed picture the mask fades to transparent at the middle: with H 600, h2 is 300,
    // so A 0.5 puts a stop of alpha 0.5 at 0.25, and B 0.4 puts one of alpha 0.4 at 0.8.
    if (picture.isEmpty())
    {
        juce::ColourGradient m (c1, 0.0f, 0.0f, c2, 0.0f, H + 5.0f, false);
        m.addColour (juce::jlimit (0.0, 1.0, (h2 * A) / H), alpha (A));
        m.addColour (0.5, alpha (0.0));
        m.addColour (clampStop ((H - h2 * B) / H, 0.9999), alpha (B));
        fillVerticalGradient (g, m, W, H);
        return;
    }

    const auto transform =
        BackgroundPlacementFlags (stretch).getTransformToFit (picture.toFloat(), { 0.0f, 0.0f, W, H });
    // s is the mean of the fit's two scale terms and ty the picture's vertical offset in the area;
    // the cases below measure the picture's span from them.
    const double s = (std::abs (transform.mat00) + std::abs (transform.mat11)) / 2.0;
    const double ty = transform.mat12;

    juce::ColourGradient m;
    switch (stretch)
    {
        case 3:
            m = juce::ColourGradient (c1, 0.0f, 0.0f, c2, 0.0f, H, false);
            m.addColour (juce::jlimit (0.0, 1.0, (h2 * A) / H), alpha (A));
            m.addColour (0.5, alpha (0.0));
            m.addColour (clampStop ((H - h2 * B) / H, 0.999), alpha (B));
            break;
        case 2:
        {
            // Bottom-aligned: the picture spans ty to H and R is half that span; the stops fade
            // from ty to transparent at the middle of the picture and back towards the bottom.
            const double R = (H - ty) / 2.0;
            m = juce::ColourGradient (c1, 0.0f, 0.0f, c2, 0.0f, H + 1.0f, false);
            m.addColour (juce::jlimit (0.0, 1.0, ty / H), c1);
            m.addColour (juce::jlimit (0.0, 1.0, (R * A + ty) / H), alpha (A * A));
            m.addColour (juce::jlimit (0.0, 1.0, (ty + R) / H), alpha (0.0));
            m.addColour (clampStop ((H - R * B) / H, 0.9999), alpha (B * B));
            break;
        }
        case 1:
        {
            const double mid = h2 - ty;
            m = juce::ColourGradient (c1, 0.0f, 0.0f, c2, 0.0f, H, false);
            m.addColour (juce::jlimit (0.0, 1.0, ty / H), c2);
            m.addColour (juce::jlimit (0.0, 1.0, (A * A * mid + ty) / H), alpha (A));
            m.addColour (0.5, alpha (0.0));
            m.addColour (clampStop ((H - (B * B * mid + ty)) / H, 0.99), alpha (B));
            m.addColour (clampStop ((H - ty) / H, 0.9999), c2);
            break;
        }
        case 0:
        {
            // Top-aligned: D is the picture's drawn height, starting at 0; a picture 1000 high at
            // scale 0.6 gives 600, so with H 800 the transparent middle stop sits at 300 / 800 =
            // 0.375.
            const double D = picture.getHeight() * s;
            m = juce::ColourGradient (c1, 0.0f, 0.0f, c2, 0.0f, H + 1.0f, false);
            m.addColour (juce::jlimit (0.0, 1.0, (D / 2 * A) / H), alpha (A));
            m.addColour (juce::jlimit (0.0, 1.0, (D / 2) / H), alpha (0.0));
            m.addColour (clampStop ((D - D / 2 * B) / H, 0.9999), alpha (B));
            m.addColour (juce::jlimit (0.0, 1.0, D / H), c2);
            break;
        }
        default:
        {
            const double D = picture.getHeight() * s;
            m = juce::ColourGradient (WithAlphaOf (c1, 1.0 - A), 0.0f, (float) (1.5 * (D / 2 * A) + ty), c2, 0.0f,
                                      (float) (ty + D / 2 + D / 2 * A), false);
            break;
        }
    }
    fillVerticalGradient (g, m, W, H);
}
} // namespace

void DrawBackgroundBase (BackgroundLayers& layers, const juce::Image& placed, bool opaque,
                         const BackgroundPlacement& where, const BackgroundStyle& style)
{
    const auto l = layerGeometry (where, style);
    if (layers.baseIsPlaced)
        layers.base = {};
    layers.baseIsPlaced = false;
    // A stretched opaque placed picture of exactly the layer's size and format already is the
    // base, so it is shared instead of drawn.
    if (style.useBack && placed.isValid() && where.stretch == 3 && opaque && l.format == juce::Image::RGB
        && placed.getFormat() == juce::Image::RGB && placed.getWidth() == l.w && placed.getHeight() == l.h)
    {
        layers.base = placed;
        layers.baseIsPlaced = true;
        return;
    }
    reuseImage (layers.base, l.format, l.w, l.h);
    juce::Graphics g (layers.base);
    g.addTransform (l.toPixels);
    paintBase (g, l.W, l.H, placed, opaque, where.stretch, style);
}

void DrawBackgroundMask (BackgroundLayers& layers, juce::Rectangle<int> picture, const BackgroundPlacement& where,
                         const BackgroundStyle& style)
{
    const auto l = layerGeometry (where, style);
    reuseImage (layers.composed, l.format, l.w, l.h);
    juce::Graphics g (layers.composed);
    // The mask layer is painted over a copy of the base, so DrawBackgroundBase must have run for
    // these layers first.
    g.drawImageAt (layers.base, 0, 0);
    g.addTransform (l.toPixels);
    paintMask (g, l.W, l.H, picture, where.stretch, style);
}

BackgroundFileKey BackgroundFileKey::of (const juce::File& file)
{
    BackgroundFileKey key;
    // Size and modification time belong to the key, so a file replaced at the same path counts as
    // a new request.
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
    // Once the thread has stopped, nothing more is triggered; this cancels an update already
    // posted so that no delivery reaches a destroyed loader.
    cancelPendingUpdate();
}

void BackgroundLoader::request (const BackgroundFileKey& key, const BackgroundPlacement& placement,
                                const BackgroundStyle& style)
{
    // A repeat of the file still awaited is ignored; once it is delivered or cancelled, wanted is
    // empty and the same file decodes again.
    if (key == wanted)
        return;
    wanted = key;
    {
        const std::lock_guard<std::mutex> guard (lock);
        // Only the latest job is kept: one not yet taken by the thread is replaced.
        job = Job { key, placement, style };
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
        // Images handed here are freed on the loader thread rather than by the caller.
        released.push_back (std::move (image));
    }
    if (! isThreadRunning())
        startThread (juce::Thread::Priority::low);
    notify();
}

void BackgroundLoader::cancel()
{
    // Clearing wanted makes handleAsyncUpdate drop a result still being decoded; the queued job
    // and any unread result go too.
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
            // busy marks a decode under way, so finishPending waits for it as well as for a queued
            // job.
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
        // If the file does not decode or the thread is asked to exit, a result is still posted,
        // without decoded being set.
        if (image.isValid() && ! threadShouldExit())
        {
            decoded.decoded = true;
            // opaque records whether the file had no alpha channel, before the conversion to ARGB
            // adds one.
            decoded.opaque = ! image.hasAlphaChannel();
            decoded.picture = image.convertedToFormat (juce::Image::ARGB);
            if (! next->placement.isEmpty())
            {
                decoded.placement = next->placement;
                decoded.placed = PlaceBackgroundPicture (decoded.picture, next->placement, decoded.opaque);
                // The editor's layers with this picture, as its next paint would draw them.
                decoded.style = next->style;
                DrawBackgroundBase (decoded.layers, decoded.placed, decoded.opaque, next->placement, next->style);
                if (next->style.useBack)
                    DrawBackgroundMask (decoded.layers, decoded.picture.getBounds(), next->placement, next->style);
            }
        }
        {
            const std::lock_guard<std::mutex> guard (lock);
            // A result not yet collected is overwritten, so only the latest one reaches
            // handleAsyncUpdate.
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
    // Polls every millisecond until no job is queued or decoding, and gives up with false once the
    // timeout has passed.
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
    // Delivers the finished result now, on the calling thread, under the same wanted check.
    handleAsyncUpdate();
    return true;
}
} // namespace mirra

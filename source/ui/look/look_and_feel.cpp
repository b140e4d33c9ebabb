/*
 * Implements the program's look and feel. It turns the opacity setting and the idle fade into
 * three alpha factors. It applies a per-scheme colour table. It draws the buttons, sliders, tabs
 * and window title bar in the embedded font. It keeps the editor's background picture:
 * loadBackground asks a BackgroundLoader to decode the file, takeBackground swaps in the result on
 * the message thread, and replaced images go back to the loader's thread to be freed. One shared
 * instance is reference-counted by Acquire/ReleaseGlobalLookAndFeel, and the main editor pointer
 * is read and written under a recursive lock that also guards its deletion.
 */
#include "ui/look/look_and_feel.h"

#include "mirra_resources.h"
#include "model/app/notification_bus.h"
#include "model/app/server_app.h"
#include "ui/look/look_settings.h"

#include <cmath>
#include <mutex>
#include <utility>

#if JUCE_LINUX
namespace juce
{
// The framework's embedding of foreign windows keeps its list of embedded windows and its table of
// key windows as function-local statics, and its X event handling reads them for every event and
// for each focus that the window manager hands a window. Both functions are the framework's own
// (juce_gui_extra), declared only inside its X window system. Asked about no window, each builds its
// table and does nothing else: the program embeds no foreign window, so the list stays empty and no
// X call is made (nor is a display needed).
bool juce_handleXEmbedEvent (ComponentPeer*, void*);
unsigned long juce_getCurrentFocusWindow (ComponentPeer*);
} // namespace juce
#endif

namespace mirra
{
// k is the opacity setting over 10, scaled down by the idle fade level out of 30. k2 and k3 are 2k
// and 3k, kept in [0.3, 1] and [0.6, 1]. Opacity 10 at fade 15 gives k 0.5 and k2 = k3 = 1.
// Opacity 1 at fade 0 gives k 0.1, k2 0.3 and k3 0.6.
LookFactors ComputeLookFactors (float opacity, int idleFadeLevel)
{
    LookFactors f;
    f.k = opacity / 10.0;
    if (idleFadeLevel > 0)
    {
        f.k *= 1.0 - idleFadeLevel / 30.0;
        // At about 1/30 or below, which includes any fade level of 30 or more, k snaps to 0 and
        // the K cells become fully transparent. k2 and k3 still keep their floors of 0.3 and 0.6.
        if (f.k <= 1.0 / 30.0)
            f.k = 0.0;
    }
    f.k2 = std::max (0.3, std::min (1.0, 2.0 * f.k));
    f.k3 = std::max (0.6, std::min (1.0, 3.0 * f.k));
    return f;
}

namespace
{
// One cell of the colour table: not set, a fixed ARGB value, or an RGB value whose alpha comes
// from K, K2 or K3.
enum CellKind : uint8_t
{
    // An unset cell is skipped by applyScheme, so that colour id keeps whatever value it had
    // before the scheme was applied.
    unset,
    fixed,
    alphaK,
    alphaK2,
    alphaK3
};
// For the K kinds, only the low 24 bits of value are used; cellColour forces the top byte to
// opaque before the factor's alpha replaces it.
struct Cell
{
    CellKind kind;
    uint32_t value;
};
constexpr Cell U { unset, 0 };
// F, K, K2 and K3 keep the table's rows short: each wraps an ARGB or RGB literal with its cell
// kind.
constexpr Cell F (uint32_t v)
{
    return { fixed, v };
}
constexpr Cell K (uint32_t v)
{
    return { alphaK, v };
}
constexpr Cell K2 (uint32_t v)
{
    return { alphaK2, v };
}
constexpr Cell K3 (uint32_t v)
{
    return { alphaK3, v };
}

// id is the colour id handed to setColour, and scheme[i] is the cell used when applyScheme is
// called with scheme i (0 to 5).
struct Row
{
    int id;
    Cell scheme[6]; // Dark, Light, Redzone, Fuji-San, Orange, Custom
};

using TB = juce::TextButton;
using TG = juce::ToggleButton;
using LB = juce::Label;
using PM = juce::PopupMenu;
using CB = juce::ComboBox;
using TC = juce::TabbedComponent;
using BB = juce::TabbedButtonBar;

// clang-format off
const Row colourTable[] = {
    { 10000, { F(0xff202020), F(0xffaaaaaa), F(0xff650800), F(0xff547064), F(0xffc15200), F(0xff202020) } },
    { 10001, { F(0xff202020), F(0xffaaaaaa), F(0xff650800), F(0xff547064), F(0xfffb9025), F(0xff202020) } },
    { 10002, { F(0xff343434), F(0xff828282), F(0xff750800), F(0xff384a42), F(0xffc15200), F(0xff343434) } },
    { 10003, { F(0xff202020), F(0xffaaaaaa), F(0xff650800), F(0xff547064), F(0xfffb9025), F(0xff202020) } },
    { 10004, { F(0xff454545), F(0xff828282), F(0xff5a0600), F(0xff40564c), F(0xffc15200), F(0xff454545) } },
    { 10005, { F(0xff202020), F(0xffaaaaaa), F(0xff650800), F(0xff547064), F(0xffc15200), F(0xff202020) } },
    { 10006, { F(0xffaaaaaa), F(0xff202020), F(0xfff0f0f0), F(0xfffbffe9), F(0xfffbffe9), F(0xffaaaaaa) } },
    { 10007, { F(0xff717171), F(0xff6a6a6a), F(0xffa0a0a0), F(0xffa7aa9b), F(0xffa7aa9b), F(0xff717171) } },
    { 10008, { F(0xff202020), K(0x828282),   F(0xff650800), F(0xff547064), F(0xff202020), K2(0x202020) } },
    { 10009, { F(0xff202020), F(0xff202020), F(0xfff0f0f0), F(0xfffbffe9), F(0xff202020), F(0xff202020) } },
    { 10010, { F(0xffaaaaaa), F(0xff202020), F(0xfff0f0f0), F(0xfffbffe9), F(0xfffbffe9), F(0xffaaaaaa) } },
    { 10011, { F(0xff202020), F(0x66202020), F(0xff650800), F(0xff547064), F(0xff202020), F(0xff202020) } },
    { 10012, { F(0x00000000), F(0x00ff0000), F(0x00ff0000), F(0x00ff0000), F(0x00000000), F(0x00000000) } },
    { 10014, { F(0xffff0000), F(0xffff0000), F(0xffff0000), F(0xffff0000), F(0xffff0000), F(0xffff0000) } },
    { 10016, { K(0x202020),   K(0x828282),   K(0x202020),   K(0x202020),   K(0x202020),   K(0x202020) } },
    { 10017, { K(0x202020),   K(0x828282),   K(0x202020),   K(0x202020),   K(0x202020),   K(0x202020) } },
    { 10018, { K3(0x424b6c),  K3(0x424b6c),  K3(0x424b6c),  K3(0x424b6c),  K3(0x424b6c),  K3(0x424b6c) } },
    { 10019, { K(0x242b41),   K(0x242b41),   K(0x242b41),   K(0x242b41),   K(0x242b41),   K(0x242b41) } },
    { 10020, { K(0x242b41),   K(0x242b41),   K(0x242b41),   K(0x242b41),   K(0x202020),   K(0x242b41) } },
    { 10021, { F(0xffef96d9), F(0xffef96d9), F(0xffffff00), F(0xffef96d9), F(0xffffff00), F(0xffef96d9) } },
    { 10022, { F(0xff8496d9), F(0xff8496d9), F(0xff8496d9), F(0xff8496d9), F(0xff8496d9), F(0xff8496d9) } },
    { 10023, { F(0xff535353), F(0xff202020), F(0xff202020), F(0xff202020), F(0xff202020), U } },
    { 10024, { F(0xff717171), F(0xff151515), F(0xffa0a0a0), F(0xffa7aa9b), F(0xffa7aa9b), F(0xff717171) } },
    { TB::buttonColourId,   { F(0xff202020), K(0x828282), K(0x202020), K(0x202020), F(0xff202020), K2(0x202020) } },
    { TB::buttonOnColourId, { F(0xffaaaaaa), K(0x828282), K(0x202020), K(0x202020), F(0xfffbffe9), K2(0x202020) } },
    { TB::textColourOffId,  { F(0xffaaaaaa), F(0xff202020), F(0xfff0f0f0), F(0xfffbffe9), F(0xfffbffe9), F(0xffaaaaaa) } },
    { TB::textColourOnId,   { F(0xffaaaaaa), F(0xff202020), F(0xfff0f0f0), F(0xfffbffe9), F(0xfffbffe9), F(0xffaaaaaa) } },
    { TG::textColourId,     { F(0xffaaaaaa), F(0xff202020), F(0xfff0f0f0), F(0xfffbffe9), F(0xfffbffe9), F(0xffaaaaaa) } },
    { TG::tickColourId,     { F(0xffaaaaaa), F(0xff202020), F(0xfff0f0f0), F(0xfffbffe9), F(0xfffbffe9), F(0xffaaaaaa) } },
    { TG::tickDisabledColourId, { F(0xffaaaaaa), F(0xff202020), F(0xfff0f0f0), F(0xfffbffe9), F(0xfffbffe9), F(0xffaaaaaa) } },
    { juce::TextEditor::highlightColourId, { F(0xffaaaaaa), F(0xff202020), F(0xfff0f0f0), F(0xfffbffe9), F(0xfffbffe9), F(0xffaaaaaa) } },
    { LB::backgroundColourId, { F(0x00000000), F(0x00ffffff), F(0x00ffffff), F(0x00ffffff), F(0x00000000), F(0x00000000) } },
    { LB::textColourId,     { F(0xffaaaaaa), F(0xff202020), F(0xfff0f0f0), F(0xfffbffe9), F(0xfffbffe9), F(0xffaaaaaa) } },
    { PM::backgroundColourId, { F(0xff202020), F(0xffaaaaaa), F(0xff650800), F(0xff547064), F(0xff202020), F(0xff202020) } },
    { PM::textColourId,     { F(0xffaaaaaa), F(0xff202020), F(0xfff0f0f0), F(0xfffbffe9), F(0xfffbffe9), F(0xffaaaaaa) } },
    { CB::backgroundColourId, { F(0xff202020), K(0x828282), K(0x202020), K(0x202020), F(0xff202020), K2(0x202020) } },
    { CB::textColourId,     { F(0xffaaaaaa), F(0xff202020), F(0xfff0f0f0), F(0xfffbffe9), F(0xfffbffe9), F(0xffaaaaaa) } },
    { CB::arrowColourId,    { F(0xffaaaaaa), F(0xff202020), F(0xfff0f0f0), F(0xfffbffe9), F(0xfffbffe9), F(0xffaaaaaa) } },
    { juce::Slider::textBoxTextColourId, { F(0xffaaaaaa), F(0xff202020), F(0xfff0f0f0), F(0xfffbffe9), F(0xfffbffe9), F(0xffaaaaaa) } },
    { juce::AlertWindow::backgroundColourId, { F(0xff202020), F(0xffaaaaaa), F(0xff650800), F(0xff547064), F(0xff202020), F(0xff202020) } },
    { juce::AlertWindow::textColourId, { U, U, U, U, U, F(0xffaaaaaa) } },
    { TC::backgroundColourId, { F(0x03202020), F(0x00000000), F(0x00000000), F(0x00000000), F(0x03202020), F(0x00000000) } },
    { TC::outlineColourId,  { F(0x80aaaaaa), F(0x80202020), F(0x80f0f0f0), F(0x80fbffe9), F(0x80fbffe9), F(0x80aaaaaa) } },
    { BB::tabOutlineColourId, { F(0x80aaaaaa), F(0x80202020), F(0x80f0f0f0), F(0x80fbffe9), F(0x80fbffe9), F(0x80aaaaaa) } },
    { BB::tabTextColourId,  { F(0xff717171), F(0xff535353), F(0xffcccccc), F(0xffcccccc), F(0xffcccccc), F(0xffcccccc) } },
    { BB::frontOutlineColourId, { F(0x80aaaaaa), F(0x80202020), F(0x80f0f0f0), F(0x80fbffe9), F(0x80fbffe9), F(0x80aaaaaa) } },
    { BB::frontTextColourId, { F(0xffaaaaaa), F(0xff202020), F(0xffffffff), F(0xfffbffe9), F(0xfffbffe9), F(0xffaaaaaa) } },
};
// clang-format on

juce::Colour cellColour (const Cell& cell, const LookFactors& f)
{
    // The RGB part is made opaque first, so a K cell's alpha comes only from its factor. For
    // example, K(0x828282) with k 0.5 gives AlphaByte 128, which is 0x80828282. A fixed cell keeps
    // its own alpha, including 0x00 for the transparent rows.
    const juce::Colour rgb ((juce::uint32) (cell.value | 0xff000000u));
    switch (cell.kind)
    {
        case fixed: return juce::Colour ((juce::uint32) cell.value);
        case alphaK: return WithAlphaOf (rgb, f.k);
        case alphaK2: return WithAlphaOf (rgb, f.k2);
        case alphaK3: return WithAlphaOf (rgb, f.k3);
        case unset: break;
    }
    // Reached only for unset cells, which applyScheme never passes in; the result is a default
    // colour.
    return {};
}

// Each call builds a new typeface from the embedded font bytes, so callers keep the result in a
// function-local static.
juce::Typeface::Ptr embeddedTypeface()
{
    return juce::Typeface::createSystemTypefaceFor (MirraResources::RobotoRegular_ttf,
                                                    (size_t) MirraResources::RobotoRegular_ttfSize);
}

// Returns null, leaving image untouched, when the data does not decode. A decoded logo with zero
// width or height still returns its drawable but leaves image as it was, so isValid() on the image
// is what the title bar checks.
std::unique_ptr<juce::Drawable> decodeLogo (const void* data, int size, juce::Image& image)
{
    auto drawable = juce::Drawable::createFromImageData (data, (size_t) size);
    if (drawable == nullptr)
        return nullptr;
    const auto bounds = drawable->getDrawableBounds();
    const int w = juce::roundToInt (bounds.getWidth()), h = juce::roundToInt (bounds.getHeight());
    if (w > 0 && h > 0)
    {
        image = juce::Image (juce::Image::ARGB, w, h, true);
        juce::Graphics g (image);
        // The logo is rendered once at its own size; the title bar then scales this cached image
        // instead of drawing the drawable on each paint.
        drawable->drawAt (g, 0.0f, 0.0f, 1.0f);
    }
    return drawable;
}
} // namespace

juce::Font GetSharedTypeface()
{
    // The static is built on first use and kept for the program's life. GetLookFont keeps a
    // separate static built the same way.
    static juce::Typeface::Ptr typeface = embeddedTypeface();
    return juce::Font (typeface).withHeight (14.0f);
}

juce::Font GetLookFont()
{
    static juce::Typeface::Ptr typeface = embeddedTypeface();
    return juce::Font (typeface).withHeight (14.0f);
}

//==============================================================================
CustomLookAndFeel::CustomLookAndFeel()
{
    // Set before any scheme is applied, so text in components that use the default sans-serif face
    // gets the embedded font too.
    setDefaultSansSerifTypeface (GetLookFont().getTypefacePtr());
    // Starting colours for the ids the table does not cover or leaves unset, until applyScheme
    // runs.
    setColour (colourSettingsBackground, juce::Colour (0xff000000));
    setColour (colourPopupTop, juce::Colour (0xff202020));
    setColour (juce::TextButton::buttonColourId, juce::Colour (0xff202020));
    productLogoDrawable =
        decodeLogo (MirraResources::product_logo_png, MirraResources::product_logo_pngSize, productLogoImage);
    makerLogoDrawable = decodeLogo (MirraResources::maker_logo_png, MirraResources::maker_logo_pngSize, makerLogoImage);
}

CustomLookAndFeel::~CustomLookAndFeel()
{
    loader.reset(); // its thread first: it delivers into the members below
    backgroundDrawable.reset();
    backgroundImage = {};
    makerLogoDrawable.reset();
    makerLogoImage = {};
    productLogoDrawable.reset();
    productLogoImage = {};
}

// Only the global SetMainEditor below calls this, holding the main editor lock.
void CustomLookAndFeel::SetMainEditor (NewProjectAudioProcessorEditor* editor)
{
    mainEditor = editor;
}
NewProjectAudioProcessorEditor* CustomLookAndFeel::GetMainEditor() const
{
    return mainEditor;
}

void CustomLookAndFeel::loadBackground()
{
    // Only an absolute path names a picture. A relative or empty path is treated like a missing
    // file and clears the background.
    const auto path = LookSettings().currentBackgroundPath();
    const juce::File file = juce::File::isAbsolutePath (path) ? juce::File (path) : juce::File();
    if (file == juce::File() || ! file.existsAsFile())
    {
        // No picture, or its file is gone: cleared at once, and a decode on its way is dropped.
        if (loader != nullptr)
            loader->cancel();
        backgroundDrawable.reset();
        // The generation only moves when a picture was actually shown, so clearing an already
        // empty background twice does not count as a change.
        if (backgroundImage.isValid())
            ++backgroundGeneration;
        // std::exchange empties the member before the loader gets the image. release frees the
        // pixels on its thread only if nothing else still refers to them, so the member must let
        // go first.
        releaseImage (std::exchange (backgroundImage, {}));
        // The placed copy and the layers were made from the old picture, so they go with it.
        releaseImage (std::exchange (placedBackground, {}));
        releaseLayers();
        shownKey = {};
        return;
    }
    // The key holds the path, size and modification time, so a file rewritten at the same path
    // gets a new key and is decoded again.
    const auto key = BackgroundFileKey::of (file);
    // Both conditions are needed: after a clear, shownKey is empty while the image is invalid, so
    // a key that matches only by accident does not stop a new decode.
    if (key == shownKey && backgroundImage.isValid())
    {
        // The picture shown is still the one wanted: a decode of another one is no longer wanted.
        if (loader != nullptr)
            loader->cancel();
        return;
    }
    // A file that failed to decode is not retried until its size or time changes and it gets a new
    // key.
    if (key == failedKey)
    {
        // Exists but does not decode: the previous picture stays, and nothing else is wanted.
        if (loader != nullptr)
            loader->cancel();
        return;
    }
    // Created at the first picture that needs decoding. The callback captures this, which is why
    // the destructor resets the loader before any other member.
    if (loader == nullptr)
        loader =
            std::make_unique<BackgroundLoader> ([this] (DecodedBackground&& d) { takeBackground (std::move (d)); });
    // The placement and style hints let the loader's thread place the picture and draw the layers
    // as well. Asking again for the key already requested does nothing.
    loader->request (key, placementHint, styleHint);
}

// Runs on the message thread with each result the loader still wants delivered. A failed decode
// only records the key, so loadBackground stops asking for that file.
void CustomLookAndFeel::takeBackground (DecodedBackground&& decoded)
{
    if (! decoded.decoded)
    {
        failedKey = decoded.key; // the previous picture stays
        return;
    }
    // The picture at its own size in an image of its own size: the drawable is the picture itself.
    // The old picture and its placed copy go to the loader's thread once the old drawable has let
    // go of it.
    auto oldPicture = std::exchange (backgroundImage, decoded.picture);
    auto oldPlaced = std::exchange (placedBackground, decoded.placed);
    backgroundOpaque = decoded.opaque;
    backgroundDrawable = std::make_unique<juce::DrawableImage> (decoded.picture);
    placedFor = decoded.placement;
    shownKey = decoded.key;
    failedKey = {};
    // Bumped on every picture swap, and in loadBackground when a shown picture is cleared.
    ++backgroundGeneration;
    releaseImage (std::move (oldPicture));
    releaseImage (std::move (oldPlaced));
    // The old layers go to the loader before the new ones are moved in. Overwriting them directly
    // would drop their last reference here on the message thread.
    releaseLayers();
    layers = std::move (decoded.layers);
    // The style is kept with the layers so that takeBackgroundLayers can tell whether they still
    // match what the editor wants to draw.
    layersStyle = decoded.style;
    // Only the editor draws the picture: its repaint shows it (the apply that asked for it has
    // announced the look change already).
    if (mainEditor != nullptr)
        if (auto* host = GetMainEditorHost())
            host->repaintWindow();
}

// Without a loader, which means no picture was ever requested, the image is dropped on this thread
// when the parameter goes out of scope.
void CustomLookAndFeel::releaseImage (juce::Image image)
{
    if (loader != nullptr)
        loader->release (std::move (image));
}

void CustomLookAndFeel::releaseLayers()
{
    releaseImage (std::exchange (layers.base, {}));
    releaseImage (std::exchange (layers.composed, {}));
    // Reset together with the base, because an empty base cannot be the placed picture.
    layers.baseIsPlaced = false;
}

// Hands the pre-drawn layers over only when they were made for this exact placement and style,
// plus a composed layer when use_back is on. The look keeps nothing afterwards, so a second call
// returns false until the next decode.
bool CustomLookAndFeel::takeBackgroundLayers (const BackgroundPlacement& placement, const BackgroundStyle& style,
                                              BackgroundLayers& taken)
{
    if (! layers.base.isValid() || placement != placedFor || style != layersStyle
        || (style.useBack && ! layers.composed.isValid()))
        return false;
    taken = std::exchange (layers, {});
    return true;
}

juce::Image CustomLookAndFeel::getPlacedBackground (const BackgroundPlacement& placement) const
{
    // Returns an empty image unless the placed copy was made for exactly this placement, size,
    // scale and stretch included.
    return placedBackground.isValid() && placement == placedFor ? placedBackground : juce::Image();
}

bool CustomLookAndFeel::finishBackgroundLoad (int timeoutMs)
{
    // With no loader there is nothing pending, so this counts as finished at once.
    return loader == nullptr || loader->finishPending (timeoutMs);
}

// Starts the background load first, then sets colours that hold for every scheme. The table then
// overrides those for the chosen scheme. An index outside 0 to 5 keeps only the fixed colours set
// here.
void CustomLookAndFeel::applyScheme (int scheme)
{
    loadBackground();
    auto& settings = LookSettings();
    // The idle fade's one owner is the application object (SetIdleFade, driven by the editor's timer).
    const auto f = ComputeLookFactors (settings.values().opacity, ServerAppObject().IdleFadeLevel.load());

    setColour (10014, juce::Colour (0xffff0000));
    setColour (10012, juce::Colour (0x00000000));
    setColour (10018, WithAlphaOf (juce::Colour (0xff424b6c), f.k3));
    setColour (10019, WithAlphaOf (juce::Colour (0xff242b41), f.k));
    setColour (10020, WithAlphaOf (juce::Colour (0xff242b41), f.k));
    setColour (10021, juce::Colour (0xffef96d9));
    setColour (10022, juce::Colour (0xff8496d9));
    setColour (juce::TabbedComponent::backgroundColourId, juce::Colour (0x00000000));

    if (! juce::isPositiveAndBelow (scheme, 6))
        return;
    // The table is walked in order, and unset cells leave earlier values in place. For example,
    // scheme 1 sets TextButton::buttonColourId from K(0x828282); at opacity 10 with no fade that
    // is 0xff828282.
    for (const auto& row : colourTable)
        if (row.scheme[scheme].kind != unset)
            setColour (row.id, cellColour (row.scheme[scheme], f));
}

//==============================================================================
juce::Font CustomLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    // The button text is drawn by drawButtonText at a 13 px height with the shared typeface. This
    // font is what the framework uses when it asks for one, for example to measure the text.
    return GetLookFont().withHeight (13.0f);
}
juce::Font CustomLookAndFeel::getLabelFont (juce::Label&)
{
    return GetLookFont();
}
juce::Font CustomLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return GetLookFont();
}
juce::Font CustomLookAndFeel::getPopupMenuFont()
{
    return GetLookFont();
}
juce::Font CustomLookAndFeel::getTabButtonFont (juce::TabBarButton&, float height)
{
    // The tab bar's height is clamped to 0.1 to 10000, so a collapsed or degenerate tab bar never
    // asks for a zero or negative font height.
    return GetLookFont().withHeight (juce::jlimit (0.1f, 10000.0f, height));
}

void CustomLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    const auto font = GetSharedTypeface().withHeight (13.0f);
    g.setFont (font);
    auto colour = button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId
                                                             : juce::TextButton::textColourOffId);
    if (! button.isEnabled())
        colour = colour.withMultipliedAlpha (0.5f);
    g.setColour (colour);

    // Indents follow the framework's rule for text buttons. For a 100 x 24 button with no
    // connected edges, yIndent is min(4, 7) = 4, cornerSize is 12, fontHeight is round(7.8) = 8
    // and each side indent is min(8, 2 + 6) = 8, leaving 84 px for up to two lines.
    const int yIndent = juce::jmin (4, juce::roundToInt (0.3f * (float) button.getHeight()));
    const int cornerSize = juce::jmin (button.getWidth(), button.getHeight()) / 2;
    const int fontHeight = juce::roundToInt (font.getHeight() * 0.6f);
    const int leftIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const int rightIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    const int textWidth = button.getWidth() - leftIndent - rightIndent;
    // A button too narrow to fit both indents draws no text at all.
    if (textWidth > 0)
        g.drawFittedText (button.getButtonText(), leftIndent, yIndent, textWidth, button.getHeight() - yIndent * 2,
                          juce::Justification::centred, 2);
}

void CustomLookAndFeel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool highlighted, bool down)
{
    const float w = (float) button.getWidth(), h = (float) button.getHeight();
    // The text height and the tick box follow the button's height, capped at 14 px. A 20 px high
    // button gets 14 px text and a 15.4 px box placed 16.94 px from the right edge, centred
    // vertically.
    const float size = juce::jmin (14.0f, h * 0.75f);
    const float tick = size * 1.1f;
    drawTickBox (g, button, w - tick * 1.1f, (h - tick) * 0.5f, tick, tick, button.getToggleState(), button.isEnabled(),
                 highlighted, down);
    g.setColour (button.findColour (juce::ToggleButton::textColourId));
    g.setFont (GetLookFont().withHeight (size));
    if (! button.isEnabled())
        g.setOpacity (0.5f);
    // The text is laid out across the whole width, less 2 px, in up to 10 lines with no horizontal
    // squashing.
    g.drawFittedText (button.getButtonText(),
                      juce::Rectangle<int> (0, 0, juce::jmax (0, button.getWidth() - 2), button.getHeight()),
                      juce::Justification::centredLeft, 10, 0.0f);
}

// The outline is always drawn in the disabled tick colour and only the tick uses tickColourId. The
// enabled, highlighted and down flags are ignored.
void CustomLookAndFeel::drawTickBox (juce::Graphics& g, juce::Component& component, float x, float y, float w, float h,
                                     bool ticked, bool, bool, bool)
{
    const juce::Rectangle<float> box (x, y, w, h);
    g.setColour (component.findColour (juce::ToggleButton::tickDisabledColourId));
    g.drawRoundedRectangle (box, 4.0f, 1.0f);
    if (ticked)
    {
        g.setColour (component.findColour (juce::ToggleButton::tickColourId));
        const auto tickPath = getTickShape (0.75f);
        // The tick shape is scaled into the box inset by 4 px at the sides and 5 px at top and
        // bottom, without keeping its proportions.
        g.fillPath (tickPath, tickPath.getTransformToScaleToFit (box.reduced (4.0f, 5.0f), false));
    }
}

void CustomLookAndFeel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                                          float startAngle, float endAngle, juce::Slider& slider)
{
    bool fromCentre = false, centreMark = false;
    // Only a CustomRotarySlider can ask for a centre-origin arc or the centre mark; any other
    // slider draws from the start angle.
    if (auto* custom = dynamic_cast<CustomRotarySlider*> (&slider))
    {
        fromCentre = custom->drawFromCentre;
        centreMark = custom->showCentreMark;
    }
    const auto outline = slider.findColour (juce::Slider::rotarySliderOutlineColourId);
    const auto value = slider.findColour (juce::Slider::thumbColourId);

    // A 10 px margin on every side. A 60 x 60 slider gets a 40 x 40 area, radius 20, a 2 px line
    // and an arc radius of 19, so the stroke stays inside the area. Sizes under 20 collapse to a
    // zero area.
    const juce::Rectangle<float> bounds ((float) x + 10.0f, (float) y + 10.0f, (float) juce::jmax (0, width - 20),
                                         (float) juce::jmax (0, height - 20));
    const auto centre = bounds.getCentre();
    const float radius = juce::jmin (bounds.getWidth(), bounds.getHeight()) / 2.0f;
    const float line = juce::jmin (2.0f, radius / 2.0f);
    const float arcRadius = radius - line / 2.0f;
    const float valueAngle = startAngle + position * (endAngle - startAngle);
    const float middleAngle = startAngle + (endAngle - startAngle) / 2.0f;
    const juce::PathStrokeType stroke (line, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path background;
    background.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, startAngle, endAngle, true);
    g.setColour (outline);
    g.strokePath (background, stroke);

    // The mark is a small triangle pointing down at the top of the component, drawn in the outline
    // colour that is still set.
    if (centreMark)
    {
        juce::Path mark;
        mark.addTriangle (centre.x - 4.0f, 4.0f, centre.x + 4.0f, 4.0f, centre.x, 9.0f);
        g.fillPath (mark);
    }

    // A disabled slider shows only the track and mark, with no value arc or dot.
    if (! slider.isEnabled())
        return;
    juce::Path arc;
    bool hasArc = true;
    // From the centre, the arc runs between the middle angle and the value on whichever side the
    // value lies. Exactly at 0.5 only the dot is drawn.
    if (! fromCentre)
        arc.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, startAngle, valueAngle, true);
    else if (position > 0.5f)
        arc.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, middleAngle, valueAngle, true);
    else if (position < 0.5f)
        arc.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, valueAngle, middleAngle, true);
    else
        hasArc = false;
    g.setColour (value);
    if (hasArc)
        g.strokePath (arc, stroke);
    // Arc angles are measured clockwise from twelve o'clock, so a quarter turn is subtracted
    // before cos and sin. The dot's diameter equals the line width.
    const float a = valueAngle - juce::MathConstants<float>::halfPi;
    const juce::Point<float> dot (centre.x + arcRadius * std::cos (a), centre.y + arcRadius * std::sin (a));
    g.fillEllipse (juce::Rectangle<float> (line, line).withCentre (dot));
}

void CustomLookAndFeel::drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float position,
                                          float minPosition, float maxPosition, juce::Slider::SliderStyle style,
                                          juce::Slider& slider)
{
    // Enabled sliders and bar styles are drawn entirely by the framework.
    if (slider.isEnabled() || slider.isBar())
    {
        juce::LookAndFeel_V4::drawLinearSlider (g, x, y, width, height, position, minPosition, maxPosition, style,
                                                slider);
        return;
    }
    // The framework's track, in the same place and width, without the value over it.
    const bool horizontal = slider.isHorizontal();
    // The track is at most 6 px wide, or a quarter of the cross size. A vertical track runs from
    // the bottom up through the centre x.
    const float trackWidth = juce::jmin (6.0f, horizontal ? (float) height * 0.25f : (float) width * 0.25f);
    const juce::Point<float> start (horizontal ? (float) x : (float) x + (float) width * 0.5f,
                                    horizontal ? (float) y + (float) height * 0.5f : (float) (height + y));
    const juce::Point<float> end (horizontal ? (float) (width + x) : start.x, horizontal ? start.y : (float) y);
    juce::Path track;
    track.startNewSubPath (start);
    track.lineTo (end);
    g.setColour (slider.findColour (juce::Slider::backgroundColourId));
    g.strokePath (track, { trackWidth, juce::PathStrokeType::curved, juce::PathStrokeType::rounded });
}

void CustomLookAndFeel::drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int w, int h,
                                                    int titleSpaceX, int titleSpaceW, const juce::Image* icon,
                                                    bool drawTitleTextOnLeft)
{
    // Nothing is drawn for an empty bar.
    if (w * h == 0)
        return;
    g.setColour (getCurrentColourScheme().getUIColour (ColourScheme::widgetBackground));
    g.fillAll();

    const juce::Font font ((float) h * 0.65f);
    // The window name is measured only to size and place the icon box. The name itself is not
    // drawn here; the product logo takes its place.
    const int textW = (int) std::ceil (font.getStringWidthFloat (window.getName()));
    int iconW = 0, iconH = 0;
    // When the product logo decoded, it sets the icon's proportions in place of the icon's own.
    // The icon box is one font height tall with 4 px added to its width.
    const juce::Image* sizing = productLogoImage.isValid() ? &productLogoImage : icon;
    if (icon != nullptr && sizing->getHeight() > 0)
    {
        iconH = (int) font.getHeight();
        iconW = sizing->getWidth() * iconH / sizing->getHeight() + 4;
    }
    const int boxW = juce::jmin (titleSpaceW, textW + iconW);
    // The box is centred in the window but pushed back inside the title space when it would run
    // past its right end.
    int textX = drawTitleTextOnLeft ? titleSpaceX : juce::jmax (titleSpaceX, (w - boxW) / 2);
    if (textX + boxW > titleSpaceX + titleSpaceW)
        textX = titleSpaceX + titleSpaceW - boxW;

    // Inactive windows draw their icon and logos at 60% opacity.
    const float opacity = window.isActiveWindow() ? 1.0f : 0.6f;
    if (icon != nullptr)
    {
        g.setOpacity (opacity);
        g.drawImageWithin (*icon, textX, (h - iconH) / 2, iconW, iconH, juce::RectanglePlacement::centred, false);
    }
    // Logo widths from their drawables; a broken resource (no drawable or zero height) draws nothing.
    auto logoWidth = [] (const juce::Drawable* d, int height)
    {
        if (d == nullptr)
            return 0;
        const auto b = d->getDrawableBounds();
        // A logo's width keeps its drawable's aspect ratio. For example, bounds of 200 x 40 at a
        // height of 20 give 100 px.
        return b.getHeight() > 0 ? (int) (b.getWidth() / b.getHeight() * (float) height) : 0;
    };
    g.setOpacity (opacity);
    if (productLogoImage.isValid())
    {
        const int v = logoWidth (productLogoDrawable.get(), 20);
        // The product logo is 20 px high and centred on the whole bar, not on the title space.
        g.drawImageWithin (productLogoImage, w / 2 - v / 2, (h - 20) / 2, v, 20, juce::RectanglePlacement::centred,
                           false);
    }
    if (makerLogoImage.isValid())
    {
        // At the right end of the space the framework leaves for the title: 5 pixels from the edge,
        // or left of the window's buttons where they stand at the right (under them the logo read
        // as a third button that did nothing).
        const int v = logoWidth (makerLogoDrawable.get(), 12);
        const int spaceRight = titleSpaceX + titleSpaceW;
        // When the title space reaches within 6 px of the right edge, there are no buttons at the
        // right and the logo ends 5 px from the edge. Otherwise it ends where the title space
        // ends.
        const int right = spaceRight >= w - 6 ? w - 5 : spaceRight;
        g.drawImageWithin (makerLogoImage, right - v, (h - 12) / 2 + 2, v, 12,
                           juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid, false);
    }
}

void CustomLookAndFeel::drawTabButton (juce::TabBarButton& button, juce::Graphics& g, bool isMouseOver,
                                       bool isMouseDown)
{
    const auto activeArea = button.getActiveArea();
    const auto orientation = button.getTabbedButtonBar().getOrientation();
    const auto background = button.getTabBackgroundColour();

    // The front tab is filled opaque and reaches 9 px above its area in every orientation. Other
    // tabs get a gradient, brighter at the bar's outer edge and darker toward the content.
    if (button.getToggleState())
    {
        g.setColour (background.withAlpha (1.0f));
        g.fillRect (activeArea.withTop (activeArea.getY() - 9));
    }
    else
    {
        juce::Point<int> p1, p2;
        switch (orientation)
        {
            case juce::TabbedButtonBar::TabsAtBottom:
                p1 = activeArea.getBottomLeft();
                p2 = activeArea.getTopLeft();
                break;
            case juce::TabbedButtonBar::TabsAtTop:
                p1 = activeArea.getTopLeft();
                p2 = activeArea.getBottomLeft();
                break;
            case juce::TabbedButtonBar::TabsAtRight:
                p1 = activeArea.getTopRight();
                p2 = activeArea.getTopLeft();
                break;
            case juce::TabbedButtonBar::TabsAtLeft:
                p1 = activeArea.getTopLeft();
                p2 = activeArea.getTopRight();
                break;
        }
        g.setGradientFill (juce::ColourGradient (background.brighter (0.2f), p1.toFloat(), background.darker (0.1f),
                                                 p2.toFloat(), false));
        g.fillRect (activeArea);
    }

    g.setColour (button.findColour (juce::TabbedButtonBar::tabOutlineColourId));
    // One-pixel outline lines are drawn on three sides; the side facing the content, opposite the
    // tab's edge of the bar, stays open.
    auto r = activeArea;
    if (orientation != juce::TabbedButtonBar::TabsAtBottom)
        g.fillRect (r.removeFromTop (1));
    if (orientation != juce::TabbedButtonBar::TabsAtTop)
        g.fillRect (r.removeFromBottom (1));
    if (orientation != juce::TabbedButtonBar::TabsAtRight)
        g.fillRect (r.removeFromLeft (1));
    if (orientation != juce::TabbedButtonBar::TabsAtLeft)
        g.fillRect (r.removeFromRight (1));

    // Text alpha is 0.3 when disabled, 1 under the mouse or while pressed, and 0.8 otherwise.
    const float alpha = button.isEnabled() ? ((isMouseOver || isMouseDown) ? 1.0f : 0.8f) : 0.3f;
    juce::Colour colour;
    // The front tab uses the front text colour and other tabs the tab text colour, when the button
    // or the look specifies it. Failing both, the text contrasts with the tab's background.
    if (button.isFrontTab()
        && (button.isColourSpecified (juce::TabbedButtonBar::frontTextColourId)
            || isColourSpecified (juce::TabbedButtonBar::frontTextColourId)))
        colour = findColour (juce::TabbedButtonBar::frontTextColourId);
    else if (button.isColourSpecified (juce::TabbedButtonBar::tabTextColourId)
             || isColourSpecified (juce::TabbedButtonBar::tabTextColourId))
        colour = findColour (juce::TabbedButtonBar::tabTextColourId);
    else
        colour = background.contrasting();

    const auto area = button.getTextArea().toFloat();
    float length = area.getWidth(), depth = area.getHeight();
    // For vertical tabs the text runs along the height, so length and depth are swapped. The font
    // is half the depth, and the line count is depth / 12, at least 1.
    if (button.getTabbedButtonBar().isVertical())
        std::swap (length, depth);
    auto font = GetLookFont().withHeight (juce::jlimit (0.1f, 10000.0f, depth * 0.5f));
    // Keyboard focus is shown by underlining the tab text.
    font.setUnderline (button.hasKeyboardFocus (false));

    // Left tabs are turned a quarter turn anticlockwise and anchored at the bottom left, so their
    // text reads upward. Right tabs are turned clockwise and anchored at the top right.
    juce::AffineTransform t;
    switch (orientation)
    {
        case juce::TabbedButtonBar::TabsAtLeft:
            t = t.rotated (juce::MathConstants<float>::pi * -0.5f).translated (area.getX(), area.getBottom());
            break;
        case juce::TabbedButtonBar::TabsAtRight:
            t = t.rotated (juce::MathConstants<float>::pi * 0.5f).translated (area.getRight(), area.getY());
            break;
        default: t = t.translated (area.getX(), area.getY()); break;
    }
    g.setColour (colour.withMultipliedAlpha (alpha));
    g.setFont (font);
    g.addTransform (t);
    g.drawFittedText (button.getButtonText().trim(), 0, 0, (int) length, (int) depth, juce::Justification::centred,
                      juce::jmax (1, (int) (depth / 12.0f)));
}

//==============================================================================
std::recursive_mutex& MainEditorLock()
{
    // The same lock guards the main editor pointer and the deletion of the shared look in
    // ReleaseGlobalLookAndFeel. It is recursive, so a holder can call GetMainEditor again.
    return GlobalLookObjects().mainEditorLock;
}

CustomLookAndFeel* GlobalLookAndFeel()
{
    return GlobalLookObjects().look;
}

// Uses the framework's lazily built statics once, so they already exist before any other code
// needs them. The 16 x 16 picture is thrown away.
void BuildFrameworkStaticsFirst()
{
    // Text drawn into a picture builds the placeholder font names, the concrete family names, the
    // system's default font names and the glyph cache; a lookup by extension the image formats.
    juce::Image picture (juce::Image::ARGB, 16, 16, true);
    juce::Graphics g (picture);
    // Three fonts, the default sans, the monospaced and a bold serif, so the name tables for each
    // family are built.
    for (const auto& font : { juce::Font (12.0f), juce::Font (juce::Font::getDefaultMonospacedFontName(), 12.0f, 0),
                              juce::Font (juce::Font::getDefaultSerifFontName(), 12.0f, juce::Font::bold) })
    {
        g.setFont (font);
        g.drawText ("Ag", picture.getBounds(), juce::Justification::centred);
    }
    // The result is ignored; only the lookup itself is needed here.
    juce::ImageFileFormat::findImageFormatForFileExtension (juce::File ("picture.png"));
#if JUCE_LINUX
    // The tables that a window's events and focus read: a window manager that hands the focus to a
    // plug-in's box while a host's exit runs on another thread must still find them.
    juce::juce_handleXEmbedEvent (nullptr, nullptr);
    juce::juce_getCurrentFocusWindow (nullptr);
#endif
}

void AcquireGlobalLookAndFeel()
{
    auto& state = GlobalLookObjects();
    // Acquire and Release are counted: only the first user creates the look and makes it the
    // framework's default.
    if (state.users++ == 0)
    {
        state.look = new CustomLookAndFeel();
        juce::LookAndFeel::setDefaultLookAndFeel (state.look);
    }
}

void ReleaseGlobalLookAndFeel()
{
    auto& state = GlobalLookObjects();
    // A Release with no users left is ignored. Only the last user tears the look down.
    if (state.users == 0 || --state.users > 0)
        return;
    {
        std::lock_guard<std::recursive_mutex> guard (state.mainEditorLock);
        // The default is cleared before the delete, so the framework never points at a destroyed
        // look. Holding the lock means a concurrent GetMainEditor sees either the live look or
        // null.
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        delete std::exchange (state.look, nullptr);
    }
}

NewProjectAudioProcessorEditor* GetMainEditor()
{
    auto& state = GlobalLookObjects();
    std::lock_guard<std::recursive_mutex> guard (state.mainEditorLock);
    // Null when no look exists, as well as when no editor has been set.
    return state.look != nullptr ? state.look->GetMainEditor() : nullptr;
}

void SetMainEditor (NewProjectAudioProcessorEditor* editor)
{
    auto& state = GlobalLookObjects();
    std::lock_guard<std::recursive_mutex> guard (state.mainEditorLock);
    // Ignored when no look exists; the editor has to be set again after the look is recreated.
    if (state.look != nullptr)
        state.look->SetMainEditor (editor);
}

void ApplyLookAndFeelScheme (int scheme)
{
    // Does nothing when no look has been acquired.
    if (auto* look = GlobalLookAndFeel())
        look->applyScheme (scheme);
}
} // namespace mirra

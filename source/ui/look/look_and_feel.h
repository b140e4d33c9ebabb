#pragma once

#include "ui/look/background_loader.h"
#include "ui/look/look_alpha.h"
#include "ui/look/main_editor_host.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdint>
#include <memory>
#include <mutex>

namespace mirra
{
class NewProjectAudioProcessorEditor;

// The program's own colour ids, set per scheme by ApplyLookAndFeelScheme.
enum LookColourId : int
{
    colourSettingsBackground = 10000,
    colourPopupTop = 10001,
    colourPopupBottom = 10002,
    colourEditorTop = 10003,
    colourEditorBottom = 10004,
    colourOverlayFill = 10005,
    colourOverlayText = 10006,
    colourSliderSecond = 10007,
    colourPreviewButton = 10008,
    colourPatternInfo = 10009,
    colourValueLabel = 10010,
    colourProjectPanel = 10011,
    colourFrame = 10012,
    colourConnectionOutline = 10014,
    colourProjectTab = 10016,
    colourSampleEditTab = 10017,
    colourWaveOutside = 10018,
    colourWaveBackground = 10019,
    colourWaveShade = 10020,
    colourWaveDevice = 10021,
    colourWaveLocal = 10022,
    colourEditorNoPicture = 10023,
    colourValueLabelSecond = 10024,
};

// The translucency factors of one apply: K from "opacity" and the idle fade, K2, K3 from K.
struct LookFactors
{
    double k = 0, k2 = 0, k3 = 0;
};
LookFactors ComputeLookFactors (float opacity, int idleFadeLevel);

// Roboto Regular from the embedded data, at the framework's default height 14.
juce::Font GetSharedTypeface();
juce::Font GetLookFont();

class CustomLookAndFeel : public juce::LookAndFeel_V4
{
public:
    CustomLookAndFeel();
    ~CustomLookAndFeel() override;

    void SetMainEditor (NewProjectAudioProcessorEditor* editor);
    NewProjectAudioProcessorEditor* GetMainEditor() const;

    // Reloads the background picture and sets every colour for the scheme (see the .cpp).
    void applyScheme (int scheme);

    const juce::Image& getBackgroundImage() const { return backgroundImage; }
    const juce::Drawable* getBackgroundDrawable() const { return backgroundDrawable.get(); }
    // True when the picture's file has no alpha channel (a JPEG): every pixel of it is opaque.
    bool isBackgroundOpaque() const { return backgroundImage.isValid() && backgroundOpaque; }
    // Changes each time the picture held changes (another one swapped in, or none): a drawer keeps
    // this number, not the picture, so the old picture is not held past its change.
    juce::uint32 getBackgroundGeneration() const { return backgroundGeneration; }
    // Lets go of an image made from the picture (a placed copy, a layer) on the loader's thread,
    // after the caller's own reference: see BackgroundLoader::release. At once without a loader.
    void releaseImage (juce::Image image);

    // Where and in what style the editor draws the picture; a picture decoded from now on is
    // placed there and drawn into the editor's layers in that style too.
    void setBackgroundPlacement (const BackgroundPlacement& placement, const BackgroundStyle& style)
    {
        placementHint = placement;
        styleHint = style;
    }
    // The current picture already placed for this placement by the decoding thread; invalid when
    // it was placed for another one (or not at all).
    juce::Image getPlacedBackground (const BackgroundPlacement& placement) const;
    // The editor's layers drawn with the current picture by the decoding thread, handed over once
    // (whoever takes them may draw into them); false when they were drawn for another placement or
    // style, or were taken already.
    bool takeBackgroundLayers (const BackgroundPlacement& placement, const BackgroundStyle& style,
                               BackgroundLayers& layers);
    // True while layers drawn with the current picture wait to be taken.
    bool hasBackgroundLayers() const { return layers.base.isValid(); }
    // Waits for a picture being decoded and swaps it in now (tests and benchmarks); false when the
    // time ran out.
    bool finishBackgroundLoad (int timeoutMs = 20000);
    const juce::Image& getProductLogoImage() const { return productLogoImage; }
    const juce::Image& getMakerLogoImage() const { return makerLogoImage; }

    // ---- fonts ----
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    juce::Font getLabelFont (juce::Label&) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override;
    juce::Font getPopupMenuFont() override;
    juce::Font getTabButtonFont (juce::TabBarButton&, float height) override;

    // ---- drawing ----
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool highlighted, bool down) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool highlighted, bool down) override;
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h, bool ticked, bool enabled,
                      bool highlighted, bool down) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float position, float startAngle,
                           float endAngle, juce::Slider&) override;
    // As the framework draws it; a disabled slider, as a disabled knob, shows its track only (no
    // value and no thumb).
    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float position, float minPosition,
                           float maxPosition, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawDocumentWindowTitleBar (juce::DocumentWindow&, juce::Graphics&, int w, int h, int titleSpaceX,
                                     int titleSpaceW, const juce::Image* icon, bool drawTitleTextOnLeft) override;
    void drawTabButton (juce::TabBarButton&, juce::Graphics&, bool isMouseOver, bool isMouseDown) override;

private:
    void loadBackground();
    void takeBackground (DecodedBackground&& decoded);
    void releaseLayers();

    NewProjectAudioProcessorEditor* mainEditor = nullptr;
    juce::Image productLogoImage;
    std::unique_ptr<juce::Drawable> productLogoDrawable;
    juce::Image makerLogoImage;
    std::unique_ptr<juce::Drawable> makerLogoDrawable;
    juce::Image backgroundImage;
    std::unique_ptr<juce::Drawable> backgroundDrawable;

    // The picture is decoded on the loader's thread and swapped in when it is ready; the old one
    // shows until then. It is kept while its file stays the same (path, size, modification time):
    // the idle fade applies the look every second. A file that did not decode is not tried again
    // until it changes.
    bool backgroundOpaque = false;
    juce::uint32 backgroundGeneration = 0;
    BackgroundFileKey shownKey;
    BackgroundFileKey failedKey;
    BackgroundPlacement placementHint;
    BackgroundStyle styleHint;
    juce::Image placedBackground;
    BackgroundPlacement placedFor;
    BackgroundStyle layersStyle;
    BackgroundLayers layers;
    std::unique_ptr<BackgroundLoader> loader;
};

// A rotary slider with the two drawing options the look reads.
class CustomRotarySlider : public juce::Slider
{
public:
    CustomRotarySlider() : juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox) {}
    bool drawFromCentre = false;
    bool showCentreMark = false;
};

// The framework's function-local statics that the interface paints with (its font names, its
// typeface and image-format tables) and that its windows' events read (its tables of embedded and
// key windows), built now if they are not yet. Called before the program's
// objects are first built: the exit handlers destroy statics in the reverse order of their
// building, so these then outlive the program's end, which may still take the plug-in's windows
// down and lay a box out with them (ui/look; processor/PluginProcessor.h). Thread: the message
// thread, or a thread that holds it (the processor's constructor takes it first): the fonts and
// pictures are the message thread's.
void BuildFrameworkStaticsFirst();

// The one look of the program. The processors share it: the first one to start creates it and
// makes it the framework's default, the last one to end deletes it.
CustomLookAndFeel* GlobalLookAndFeel();
void AcquireGlobalLookAndFeel();
void ReleaseGlobalLookAndFeel();

// The main editor through the global look: null when there is no look or no editor.
NewProjectAudioProcessorEditor* GetMainEditor();
void SetMainEditor (NewProjectAudioProcessorEditor* editor);
// The same editor through what the parts inside it ask of it (defined with the editor).
MainEditorHost* GetMainEditorHost();
// Posts one message to the main editor, if one exists. The editor pointer is read and the message
// posted under the lock that SetMainEditor takes, so a job thread cannot post to an editor that is
// being destroyed. Returns false when there was no editor.
bool PostToMainEditor (int id, int64_t value);
// The lock SetMainEditor takes (re-entrant).
std::recursive_mutex& MainEditorLock();

// The program's look with its count of users and the main editor's lock (in InterfaceObjects). A
// look still held when the program's objects go is left alone: components may still draw with it.
struct GlobalLookState
{
    std::recursive_mutex mainEditorLock;
    CustomLookAndFeel* look = nullptr;
    int users = 0;
};
GlobalLookState& GlobalLookObjects();

// Applies the scheme to the global look (nothing without one).
void ApplyLookAndFeelScheme (int scheme);
} // namespace mirra

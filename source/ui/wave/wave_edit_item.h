#pragma once

// The sample editor's waveform item: the current pad's sample as min/max columns (one or two
// channels), the Start, End and Loop Top markers with their letter tags, the chop points, the beat
// grid, the attack-hold-release envelope, the play cursor and the click anchor. It keeps its view
// (frames per pixel and view start) on the marker being edited, reacts to the notification bus and
// its 50 ms timer, and edits markers and chop points with the mouse. Every value comes through the
// parameter accessor; sample data only through the worker (wave_peaks.h) from the peak cache.
//
// Use by an owner (the sample edit frame's wave component):
//   auto item = std::make_unique<CHMIItemSmplEdit> ("EDIT");  // built invisible, timer running
//   addAndMakeVisible (*item);  item->setBounds (getLocalBounds());
//   AddListener (item.get());   ...   RemoveListener (item.get()) before it is destroyed.
// The owner's resized() sets the item's bounds; the item's own resized() does nothing.

#include "ui/wave/wave_peaks.h"
#include "ui/wave/wave_view.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>

namespace mirra
{
// What the item needs of the main editor and the device link. The default answers from the main
// editor when one exists (its preview state and play position; in device mode the device's last
// reported position) and posts pop-ups to it; a test installs its own.
class WaveEditHost
{
public:
    virtual ~WaveEditHost() = default;
    // True while a preview of the current pad plays.
    virtual bool isPreviewPlaying();
    // The play position of the preview in frames (-1 when unknown).
    virtual int playPositionSamples();
    // The device's working mode: 0 when the application may edit (always 0 outside device mode).
    virtual int deviceWorkingMode();
    // Shows a component (ownership passes on) on the main editor's pop-up stack (notification 37);
    // deleted when there is no editor.
    virtual void showPopup (juce::Component* popup);
};
// The default host.
WaveEditHost& DefaultWaveEditHost();

class CHMIItemSmplEdit : public juce::Component, public juce::Timer, public juce::MessageListener, public WavePeakBuild
{
public:
    // The view modes by name ("VIEW" 0, "PRM" 1, "EDIT" 2, "AMP" 3, "CHOP" 4; any other name 0).
    enum ViewMode
    {
        viewModeView = 0,
        viewModePrm = 1,
        viewModeEdit = 2,
        viewModeAmp = 3,
        viewModeChop = 4,
    };
    static int ViewModeIndex (const juce::String& name);

    // Drag modes and followed markers.
    enum DragMode
    {
        dragNone = 0,
        dragPan = 1,
        dragStart = 2,
        dragEnd = 3,
        dragLoopTop = 4,
        dragZoom = 5,
        dragChop = 6,
    };
    enum FollowedMarker
    {
        followNone = 0,
        followStart = 1,
        followLoopTop = 2,
        followEnd = 3,
    };

    // Reload countdown values, in 50 ms ticks.
    static constexpr int kReloadTicks = 6;
    static constexpr int kHoldTicks = 1000000;

    // host: nullptr for the default. The worker starts at once; the item starts invisible.
    explicit CHMIItemSmplEdit (const juce::String& viewModeName = "EDIT", WaveEditHost* host = nullptr);
    ~CHMIItemSmplEdit() override;

    void setViewMode (const juce::String& name);
    int getViewMode() const { return viewMode; }

    // ---- juce::Component, Timer, MessageListener ----
    void paint (juce::Graphics&) override;
    void resized() override {}
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void visibilityChanged() override;
    // Ticks every kTickMs while something is pending (a reload countdown, a repaint countdown, a
    // preview playing) and stops itself when nothing is; any notification or reload wakes it.
    void timerCallback() override;
    void handleMessage (const juce::Message&) override;
    static constexpr int kTickMs = 50;

    // ---- the item's operations ----
    // Takes the current pad (parameter 130) and its channel count, clears the view and asks the
    // worker for a new build.
    void RequestWaveReload();
    // Asks the worker to empty the arrays and build again (after a change of view start or F).
    void RequestRebuild();
    // Starts the tick when it is not running (safe from any thread).
    void wakeTimer();
    // The notification table with the fields of a CustomMessage.
    void handleNotification (int id, int intValue);
    // Selects the chop segment under x (edit-chop mode); true when one was found.
    bool SelectChopAt (float x);
    // The context menu's result (p = whole part of the press x x F + view start).
    void OnMenuResult (int menuItemId);
    // The context menu's items for a right press at (x, y) in the current state (empty: no menu).
    std::vector<WaveMenuItem> contextMenuItemsAt (float x, float y);

    // ---- view state (message thread) ----
    int getFramesPerPixel() const { return framesPerPixel.load(); }
    int getViewStart() const { return viewStart.load(); }
    int getVerticalZoom() const { return verticalZoom; }
    int getFollowedMarker() const { return followedMarker; }
    bool getFollowFlag() const { return followFlag; }
    int getAnchorPosition() const { return anchorPosition; }
    int getAnchorPixel() const { return anchorPixel; }
    int getPlayPosition() const { return playPosition; }
    int getPlayCursorPixel() const { return playCursorPixel; }
    int getReloadCountdown() const { return reloadCountdown.load(); }
    int getDragMode() const { return dragMode; }
    int getChopUnderMouse() const { return chopUnderMouse; }
    int getChopPoint (int i) const { return chopPoints[(size_t) (i & 15)]; }
    int getLastPadIndex() const { return lastPadIndex; }

    // Centring and panning (each change of the view start asks for a rebuild).
    void centreOnStart();
    void centreOnEnd();
    void centreOnLoopTop();
    void centreOnAnchor();
    void panByPixels (int pixels);
    // Frames per pixel and vertical zoom that show the whole sample (parameters 133 and 134).
    void fitToWidth();
    // Sets the anchor at x (drag mode := pan).
    void setAnchorAt (float x);

    // The program's drag-event counter: only every fifth drag event acts; nothing resets it. Both
    // are the program's, in InterfaceObjects.
    static int& DragEventCounter();
    // The x of the last right-button press, read by the menu result.
    static float& LastRightPressX();

protected:
    WaveEditHost& host;

private:
    // ---- refresh steps (each acts only on a change) ----
    bool refreshStart();
    bool refreshLoopTop();
    bool refreshTotalAndEnd();
    void refreshZoom();
    void refreshEnvelope();
    void refreshSelection();
    void refreshLink();
    bool refreshChopPoints();
    void refreshAll();
    void showSequence();
    void setViewStart (int64_t wanted);
    void clearChopSelection();

    // ---- drawing ----
    void drawChannel (juce::Graphics&, juce::Rectangle<int> area, int channel);
    void drawMarkers (juce::Graphics&, juce::Rectangle<int> m);
    void drawTag (juce::Graphics&, int column, int y0, bool leftSide, const juce::String& letter, bool followed,
                  juce::Rectangle<int> m);
    void drawChopPoints (juce::Graphics&, juce::Rectangle<int> m);
    void drawEnvelope (juce::Graphics&);
    void drawChopSegment (juce::Graphics&);
    void drawGrid (juce::Graphics&);
    void drawAnchor (juce::Graphics&);
    juce::Colour lookColour (int id) const;

    // ---- editing ----
    void showContextMenu (float x, float y);
    void snapMarker (int which);
    void dragLinked (int frames);

    int viewMode = viewModeView;
    int verticalZoom = 1;
    int totalLength = 0;
    int startPoint = 0;
    int loopTopPoint = 0;
    int loopTopUse = 0;
    int endPoint = 0;
    int followedMarker = followNone;
    bool followFlag = true;
    int focusPosition = 0;
    int anchorPosition = 0;
    int anchorPixel = 0;
    int playPosition = -1;
    int playCursorPixel = 0;
    int attack = 0, release = 0, hold = 0;
    int linkFlag = 0;
    std::array<int, 16> chopPoints {};
    int selectedChop = -1;
    int chopUnderMouse = -1;
    int dragMode = dragNone;
    int lastPadIndex = -1;
    int repaintCountdown = 0;
    bool reloadRequestedOnce = false;
    juce::Point<float> pressPosition, lastDragPosition;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CHMIItemSmplEdit)
};
} // namespace mirra

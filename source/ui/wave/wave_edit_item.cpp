/*
 * Drives the waveform editor item. It mirrors sample parameters into its own fields, asks the peak
 * worker to rebuild when the view or data change, and runs a timer for pad changes, reload
 * countdowns, delayed repaints and the preview play cursor. Notifications arrive as messages and
 * are dispatched by parameter id to refresh steps, each of which compares the current value with
 * its cached copy and repaints or rebuilds only on change. A reload countdown suspends drawing
 * until the timer brings it to zero, and then RequestWaveReload resets every cached position.
 * WaveEditHost supplies preview and device state, and a shared default host is used when none is
 * passed.
 */
#include "ui/wave/wave_edit_item.h"

#include "link/device/link_flags.h"
#include "model/app/notification_bus.h"
#include "model/record/param_accessor.h"
#include "sample/analysis/peak_cache.h"
#include "sample/device/connection_manager.h"
#include "ui/editor_services.h"
#include "ui/look/look_and_feel.h"
#include "link/kernel/never_destroyed.h"

namespace mirra
{
namespace
{
// The same lookup as in the drawing code: one parameter, with pad -1 when no pad index is given.
int32_t param (int id, int pad = -1)
{
    return PrmPadSmpl().GetValue (id, pad);
}
} // namespace

// ---------------------------------------------------------------------------------------------
// The default host

bool WaveEditHost::isPreviewPlaying()
{
    auto* editor = GetMainEditorHost();
    // Without a main editor there is no preview, so the answer is false.
    return editor != nullptr && editor->isPreviewPlaying();
}

int WaveEditHost::playPositionSamples()
{
    // In device mode the position comes from the linked device; otherwise it comes from the main
    // editor, with -1 when there is none.
    if (IsDeviceMode())
        return (int) LinkDevicePlayPosition();
    auto* editor = GetMainEditorHost();
    return editor != nullptr ? editor->getPlayPositionSamples() : -1;
}

int WaveEditHost::deviceWorkingMode()
{
    return GetEditorServices().deviceWorkingMode();
}

void WaveEditHost::showPopup (juce::Component* popup)
{
    // The pop-up's pointer travels as an integer in the post. If posting fails, nothing else holds
    // the pointer, so the pop-up is deleted here.
    if (! PostToMainEditor (NOTIFY_SHOW_POPUP, (int64_t) (juce::pointer_sized_int) popup))
        delete popup;
}

WaveEditHost& DefaultWaveEditHost()
{
    // A single host, shared by every item built without its own.
    static NeverDestroyed<WaveEditHost> host;
    return *host;
}

// ---------------------------------------------------------------------------------------------
// Construction

int CHMIItemSmplEdit::ViewModeIndex (const juce::String& name)
{
    static const char* const names[] = { "VIEW", "PRM", "EDIT", "AMP", "CHOP" };
    // The name's position in this list is the mode index; an unknown name gives viewModeView.
    for (int i = 0; i < 5; ++i)
        if (name == names[i])
            return i;
    return viewModeView;
}

// A null host selects the shared default, so host always refers to a valid object.
CHMIItemSmplEdit::CHMIItemSmplEdit (const juce::String& viewModeName, WaveEditHost* h)
    : WavePeakBuild (WorkerStart::started), host (h != nullptr ? *h : DefaultWaveEditHost())
{
    setName ("CHMIItemSmplEdit");
    chopPoints.fill (-1);
    viewMode = ViewModeIndex (viewModeName);
    // The item starts hidden with the peak cache cleared; it is made visible by showSequence. The
    // timer is started so that pad changes are noticed.
    PeakCache().Clear();
    RequestWaveReload();
    setVisible (false);
    shownForWorker.store (false);
    wakeTimer();
}

CHMIItemSmplEdit::~CHMIItemSmplEdit()
{
    // The worker first (it reads the arrays and calls FetchPeaks), waited for without a kill.
    stopWorker();
    stopTimer();
    PeakCache().Clear();
}

void CHMIItemSmplEdit::setViewMode (const juce::String& name)
{
    viewMode = ViewModeIndex (name);
    repaint();
}

void CHMIItemSmplEdit::visibilityChanged()
{
    // Mirrors visibility into an atomic flag so it can be read off the message thread.
    shownForWorker.store (isVisible());
}

// ---------------------------------------------------------------------------------------------
// Reload and rebuild

void CHMIItemSmplEdit::RequestWaveReload()
{
    // Resets every cached position to 0 and the chop points to -1, so the next refresh compares
    // the parameters against these values. The worker is pointed at this item and asked to reset.
    padKey.store (param (PrmCurrentSample));
    stereo.store (param (PrmSampleChannel) > 1);
    timeBudgetMs.store (kWaveSliceBudgetMs);
    repaintCountdown = 0;
    playCursorPixel = 0;
    viewStart.store (0);
    totalLength = 0;
    startPoint = 0;
    loopTopPoint = 0;
    endPoint = 0;
    focusPosition = 0;
    anchorPosition = 0;
    chopPoints.fill (-1);
    padChanged.store (false);
    worker().setOwner (this);
    worker().requestReset();
    linkFlag = param (PrmValue158);
    wakeTimer();
}

void CHMIItemSmplEdit::wakeTimer()
{
    // startTimer is called only when the timer is stopped, so repeated wakes don't restart the
    // interval.
    if (! isTimerRunning())
        startTimer (kTickMs);
}

void CHMIItemSmplEdit::RequestRebuild()
{
    worker().requestReset();
    worker().notify();
}

void CHMIItemSmplEdit::setViewStart (int64_t wanted)
{
    // ClampViewStart limits the wanted frame; a result equal to the current view start triggers no
    // rebuild.
    const int v = ClampViewStart (wanted, totalLength, getFramesPerPixel(), getWidth());
    if (v != viewStart.load())
    {
        viewStart.store (v);
        RequestRebuild();
    }
}

void CHMIItemSmplEdit::centreOnStart()
{
    focusPosition = startPoint;
    setViewStart ((int64_t) CentreViewStart (startPoint, totalLength, getFramesPerPixel(), getWidth()));
    // Each centreOn call records the followed marker, which the zoom handling and drawAnchor read
    // later.
    followedMarker = followStart;
}

void CHMIItemSmplEdit::centreOnEnd()
{
    focusPosition = endPoint;
    setViewStart ((int64_t) CentreViewStart (endPoint, totalLength, getFramesPerPixel(), getWidth()));
    followedMarker = followEnd;
}

void CHMIItemSmplEdit::centreOnLoopTop()
{
    focusPosition = loopTopPoint;
    setViewStart ((int64_t) CentreViewStart (loopTopPoint, totalLength, getFramesPerPixel(), getWidth()));
    followedMarker = followLoopTop;
}

void CHMIItemSmplEdit::centreOnAnchor()
{
    focusPosition = anchorPosition;
    setViewStart (
        (int64_t) AnchorViewStart (anchorPosition, anchorPixel, totalLength, getFramesPerPixel(), getWidth()));
    followedMarker = followNone;
}

void CHMIItemSmplEdit::panByPixels (int pixels)
{
    // Example: 10 pixels at 256 frames per pixel move the view start by 2560 frames before
    // clamping. The int64 arithmetic keeps the product from overflowing int.
    setViewStart ((int64_t) viewStart.load() + (int64_t) pixels * getFramesPerPixel());
}

void CHMIItemSmplEdit::fitToWidth()
{
    // The total length is refreshed first, so the fit uses the current sample. The zoom is written
    // as parameters, and it reaches framesPerPixel through refreshZoom.
    refreshTotalAndEnd();
    const int b = FitFramesPerPixel (totalLength, getWidth());
    PrmPadSmpl().SetValue (PrmZoomHorz, b, -1);
    PrmPadSmpl().SetValue (PrmZoomVert, 1, -1);
}

void CHMIItemSmplEdit::setAnchorAt (float x)
{
    // (int) x truncates the pixel. For example, x = 12.7 at 100 frames per pixel with view start
    // 5000 gives anchor 1200 + 5000 = 6200.
    const int a = (int) x * getFramesPerPixel() + viewStart.load();
    dragMode = dragPan;
    // A click on the current anchor while no marker is followed changes nothing and does not
    // repaint.
    if (followedMarker != followNone || a != anchorPosition)
    {
        anchorPosition = a;
        anchorPixel = (int) x;
        followedMarker = followNone;
        repaint();
    }
}

// ---------------------------------------------------------------------------------------------
// Refresh steps

void CHMIItemSmplEdit::clearChopSelection()
{
    chopUnderMouse = -1;
    // Writes -1 to the selection parameter, which refreshSelection later copies into selectedChop.
    PrmPadSmpl().SetValue (PrmValue153, -1, -1);
}

bool CHMIItemSmplEdit::refreshStart()
{
    const int v = param (PrmSampleStart);
    // Each refresh step returns true only when its value changed, so handleNotification centres on
    // a marker only when that marker moved. This step repaints only while the item is visible.
    if (v == startPoint)
        return false;
    startPoint = v;
    clearChopSelection();
    if (isVisible())
        repaint();
    return true;
}

bool CHMIItemSmplEdit::refreshLoopTop()
{
    const int v = param (PrmSampleLoopTop);
    const int use = param (PrmSampleLoopTopUse);
    if (v == loopTopPoint && use == loopTopUse)
        return false;
    loopTopPoint = v;
    loopTopUse = use;
    repaint();
    return true;
}

bool CHMIItemSmplEdit::refreshTotalAndEnd()
{
    const int total = param (PrmSampleAbsEnd);
    // A new total length invalidates the peaks, so a rebuild is requested even when the end is
    // unchanged. The return value reports only whether the end changed.
    if (total != totalLength)
    {
        totalLength = total;
        clearChopSelection();
        RequestRebuild();
    }
    const int end = param (PrmSampleEnd);
    if (end == endPoint)
        return false;
    endPoint = end;
    clearChopSelection();
    repaint();
    return true;
}

void CHMIItemSmplEdit::refreshZoom()
{
    const int f = FramesPerPixelFrom (param (PrmZoomHorz));
    // A horizontal zoom change alters the frames per column, so the peaks are rebuilt. A vertical
    // zoom change only rescales the drawing, so a repaint is enough.
    if (f != framesPerPixel.load())
    {
        framesPerPixel.store (f);
        RequestRebuild();
        repaint();
    }
    const int vz = VerticalZoomFrom (param (PrmZoomVert));
    if (vz != verticalZoom)
    {
        verticalZoom = vz;
        repaint();
    }
}

void CHMIItemSmplEdit::refreshEnvelope()
{
    const int a = param (PrmSampleAttack), r = param (PrmSampleRelease), hd = param (PrmSampleHold);
    if (a == attack && r == release && hd == hold)
        return;
    attack = a;
    release = r;
    hold = hd;
    repaint();
}

void CHMIItemSmplEdit::refreshSelection()
{
    const int s = param (PrmValue153);
    if (s == selectedChop)
        return;
    selectedChop = s;
    repaint();
}

void CHMIItemSmplEdit::refreshLink()
{
    const int l = param (PrmValue158);
    if (l == linkFlag)
        return;
    linkFlag = l;
    repaint();
}

bool CHMIItemSmplEdit::refreshChopPoints()
{
    bool changed = false;
    // All 16 chop points are read on every call, and any difference marks a change.
    for (int i = 0; i < 16; ++i)
    {
        const int v = param (PrmMarker, i);
        if (v != chopPoints[(size_t) i])
        {
            chopPoints[(size_t) i] = v;
            changed = true;
        }
    }
    return changed;
}

void CHMIItemSmplEdit::refreshAll()
{
    // Called at the top of every paint; each step repaints or rebuilds only when its value
    // changed.
    refreshStart();
    refreshLoopTop();
    refreshTotalAndEnd();
    refreshZoom();
    refreshEnvelope();
    refreshSelection();
    refreshLink();
    refreshChopPoints();
}

void CHMIItemSmplEdit::showSequence()
{
    // RequestWaveReload zeroes the cached points before refreshAll reads them back. fitToWidth
    // then writes the zoom parameters once the total length is known.
    RequestWaveReload();
    reloadCountdown.store (0);
    notified.store (false);
    padChanged.store (false);
    RequestRebuild();
    setVisible (true);
    refreshAll();
    fitToWidth();
    worker().wakeWithReset();
    repaint();
}

// ---------------------------------------------------------------------------------------------
// Notifications and timer

void CHMIItemSmplEdit::handleMessage (const juce::Message& message)
{
    // Only a CustomMessage carries a notification; any other message is ignored.
    if (auto* m = dynamic_cast<const CustomMessage*> (&message))
        handleNotification (m->id, m->intValue);
}

void CHMIItemSmplEdit::handleNotification (int id, int value)
{
    // Whatever changed may change the current pad or start a preview: the tick looks.
    wakeTimer();
    switch (id)
    {
        case NOTIFY_PARAM_CHANGED:
            // Every parameter change repaints, whichever case follows.
            repaint();
            switch (value)
            {
                case PrmBank:
                case PrmPad:
                {
                    const int pad = param (PrmCurrentSample);
                    // A bank or pad change that keeps the same current sample does nothing more.
                    if (pad != lastPadIndex)
                    {
                        lastPadIndex = pad;
                        showSequence();
                    }
                    break;
                }
                case PrmSampleAbsEnd:
                case PrmSampleEnd:
                    refreshStart();
                    refreshLoopTop();
                    // With followFlag set, the view jumps to a marker only when that marker
                    // actually moved.
                    if (refreshTotalAndEnd() && followFlag)
                        centreOnEnd();
                    break;
                case PrmSampleStart:
                    if (refreshStart() && followFlag)
                        centreOnStart();
                    refreshLoopTop();
                    refreshTotalAndEnd();
                    break;
                case PrmSampleLoopTop:
                    refreshStart();
                    if (refreshLoopTop() && followFlag)
                        centreOnLoopTop();
                    refreshTotalAndEnd();
                    break;
                case PrmSampleLoopTopUse: repaint(); break;
                case PrmSampleAttack:
                case PrmSampleHold:
                case PrmSampleRelease: refreshEnvelope(); break;
                case PrmZoomHorz:
                case PrmZoomVert:
                    refreshZoom();
                    // After a zoom change the view recentres on the followed marker, or on the
                    // anchor when no marker is followed.
                    if (followedMarker == followStart)
                        centreOnStart();
                    else if (followedMarker == followLoopTop)
                        centreOnLoopTop();
                    else if (followedMarker == followEnd)
                        centreOnEnd();
                    else
                        centreOnAnchor();
                    break;
                // Ids 137, 138 and 139 centre on the start, end and loop top respectively, and
                // only in the edit view.
                case 137:
                    if (viewMode == viewModeEdit)
                        centreOnStart();
                    break;
                case 138:
                    if (viewMode == viewModeEdit)
                        centreOnEnd();
                    break;
                case 139:
                    if (viewMode == viewModeEdit)
                        centreOnLoopTop();
                    break;
                case PrmValue143:
                case PrmChopEdit: repaint(); break;
                case PrmValue153: refreshSelection(); break;
                case PrmMarker:
                    if (refreshChopPoints())
                        repaint();
                    break;
                default: break;
            }
            break;
        case NOTIFY_WAVE_DATA_READY:
            // New peak data cancels any countdown and repaints.
            reloadCountdown.store (0);
            repaint();
            notified.store (false);
            break;
        case NOTIFY_WAVE_RELOAD:
            reloadCountdown.store (0);
            RequestRebuild();
            repaint();
            notified.store (false);
            break;
        case NOTIFY_WAVE_HIDE: setVisible (false); break;
        case NOTIFY_WAVE_SHOW: showSequence(); break;
        case NOTIFY_WAVE_REBUILD:
            // A rebuild is ignored in device mode while the device's working mode is above 0, and
            // also while the item is hidden.
            if (IsDeviceMode() && host.deviceWorkingMode() > 0)
                break;
            if (! isVisible())
                break;
            refreshAll();
            reloadCountdown.store (0);
            notified.store (false);
            padChanged.store (false);
            RequestRebuild();
            setVisible (true);
            fitToWidth();
            worker().wakeWithReset();
            repaint();
            break;
        case NOTIFY_WAVE_RESUME:
            // Resume and hold both set a countdown. While it runs, paint draws no waveform, and
            // when the timer brings it to zero the wave is reloaded.
            reloadCountdown.store (kReloadTicks);
            repaint();
            break;
        case NOTIFY_WAVE_HOLD: reloadCountdown.store (kHoldTicks); break;
        default: break;
    }
}

void CHMIItemSmplEdit::timerCallback()
{
    const int countdown = reloadCountdown.load();
    // While counting down, the rest of the tick is skipped. Reaching zero reloads and re-reads the
    // current pad into lastPadIndex, so the pad check below doesn't fire again for the same
    // change.
    if (countdown > 0)
    {
        reloadCountdown.store (countdown - 1);
        if (countdown - 1 == 0)
        {
            RequestWaveReload();
            lastPadIndex = param (PrmCurrentSample);
            const bool startChanged = refreshStart();
            refreshTotalAndEnd();
            if (startChanged && followFlag)
                centreOnStart();
        }
        return;
    }
    // A pad change starts the countdown instead of reloading at once and drops the worker's
    // pending jobs. Because the countdown branch returns early, several quick changes lead to one
    // reload.
    if (param (PrmCurrentSample) != lastPadIndex)
    {
        reloadCountdown.store (kReloadTicks);
        worker().clearPending();
        padChanged.store (true);
        return;
    }
    // repaintCountdown is in milliseconds and drops by kTickMs each tick. Once it is at 500 or
    // below, every tick repaints until it falls under 0.
    if (repaintCountdown >= 0)
    {
        repaintCountdown -= kTickMs;
        if (repaintCountdown <= 500)
            repaint();
    }
    // The position is -1 when no preview plays. The cursor pixel is recomputed only when the
    // position changed, and a repaint happens only when that pixel moves.
    const int position = host.isPreviewPlaying() ? host.playPositionSamples() : -1;
    if (position != playPosition)
    {
        playPosition = position;
        const int pixel = ColumnOf (position, viewStart.load(), getFramesPerPixel());
        if (pixel != playCursorPixel)
        {
            playCursorPixel = pixel;
            repaint();
        }
    }
    // Nothing pending and nothing playing: no tick until a notification or a reload.
    if (reloadCountdown.load() == 0 && repaintCountdown < 0 && playPosition < 0)
        stopTimer();
}
} // namespace mirra

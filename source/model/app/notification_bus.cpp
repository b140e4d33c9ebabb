/*
 * Delivers notifications to registered message listeners through the framework's message queue.
 * Listeners are kept as weak references in a registry guarded by listenerLock. A broadcast posts
 * one CustomMessage per registered entry. The message reaches its listener only if that listener
 * still exists when the message thread runs it. While NotifySuppressFlag is 1, alerts and most ids
 * are dropped before anything is posted.
 */
#include "model/app/notification_bus.h"

#include <mutex>
#include <vector>

namespace mirra
{

namespace
{
// A broadcast copies the weak references under the registry's lock and posts outside it.
NotificationBusState& bus()
{
    return NotificationBusObjects();
}

std::vector<juce::WeakReference<juce::MessageListener>> snapshotListeners()
{
    std::lock_guard<std::mutex> guard (bus().listenerLock);
    return bus().ListenerList;
}

void broadcast (int id, int intValue, double floatValue, const juce::String& text)
{
    // Each entry gets its own heap message, even one whose listener is already gone;
    // messageCallback then finds no target and delivers nothing.
    for (auto& entry : snapshotListeners())
        (new CustomMessage (id, intValue, floatValue, text, 0, entry))->postToRecipient();
}

bool passesSuppression (int id) noexcept
{
    // Any flag value other than 1 lets every id through; with 1 only the three ids below pass, so
    // NOTIFY_LOOK_CHANGED, for example, is dropped.
    if (NotifySuppressFlag.load() != 1)
        return true;
    return id == NOTIFY_CONNECTION_LOST || id == NOTIFY_DEVICE_STATE || id == NOTIFY_PROJECT_IMPORT_DONE;
}
} // namespace

bool IsNotificationId (int id) noexcept
{
    // Every enumerator is listed and there is no default: the compiler's switch check fails the
    // build when an id is added to NotificationId and not here.
    switch (static_cast<NotificationId> (id))
    {
        case NOTIFY_RESULT:
        case NOTIFY_LOOK_CHANGED:
        case NOTIFY_PARAM_CHANGED:
        case NOTIFY_WAVE_DATA_READY:
        case NOTIFY_WAVE_RELOAD:
        case NOTIFY_WAVE_HIDE:
        case NOTIFY_WAVE_SHOW:
        case NOTIFY_WAVE_REBUILD:
        case NOTIFY_ALERT_TEXT:
        case NOTIFY_CHANNEL_PARAM:
        case NOTIFY_PAD_DRAG:
        case NOTIFY_PATTERN_DRAG:
        case NOTIFY_SHOW_POPUP:
        case NOTIFY_CLOSE_POPUP:
        case NOTIFY_POPUP_EXPIRED:
        case NOTIFY_CLOSE_POPUPS:
        case NOTIFY_PROGRESS_CAPTION:
        case NOTIFY_PLAY_STATE:
        case NOTIFY_PREVIEW_PLAY:
        case NOTIFY_PREVIEW_STOP:
        case NOTIFY_PROJECT_CHANGED:
        case NOTIFY_WAVE_RESUME:
        case NOTIFY_WAVE_HOLD:
        case NOTIFY_PORTS_CHANGED:
        case NOTIFY_CONNECTION_MODE:
        case NOTIFY_CONNECTION_STATE:
        case NOTIFY_BANK_VIEW_REFRESH:
        case NOTIFY_UNSAVED_CHANGED:
        case NOTIFY_CLOSE_DIALOG:
        case NOTIFY_SHOW_PROGRESS:
        case NOTIFY_CONNECTION_LOST:
        case NOTIFY_DEVICE_SELECTION:
        case NOTIFY_DEVICE_STATE:
        case NOTIFY_PROJECT_SETTINGS:
        case NOTIFY_SUCCESS_POPUP:
        case NOTIFY_FIRMWARE_OUTDATED:
        case NOTIFY_PROJECT_IMPORT_DONE:
        case NOTIFY_SAVE_SETTINGS:
        case NOTIFY_AUDIO_STREAM:
        case NOTIFY_NAMES_CHANGED:
        case NOTIFY_EXPORT_LISTS_CHANGED:
        case NOTIFY_MIDI_MODE_CHANGED: return true;
    }
    // Ids outside the listed enumerators fall through the switch to here.
    return false;
}

CustomMessage::CustomMessage (int id_, int intValue_, double floatValue_, const juce::String& text_, int64_t value64_,
                              juce::WeakReference<juce::MessageListener> recipient)
    : id (id_), intValue (intValue_), floatValue (floatValue_), text (text_), value64 (value64_),
      target (std::move (recipient))
{
}

CustomMessage::~CustomMessage()
{
    // A pop-up that never reached the editor would otherwise be lost with its component.
    if (! delivered && id == NOTIFY_SHOW_POPUP && value64 != 0)
        if (auto deleter = bus().popupPayloadDeleter.load())
            deleter (value64);
}

void CustomMessage::postToRecipient()
{
    post();
}

void CustomMessage::messageCallback()
{
    if (auto* listener = target.get())
    {
        // Set before the handler runs, so the destructor treats the payload as handed to the
        // listener.
        delivered = true;
        listener->handleMessage (*this);
    }
}

void AddListener (juce::MessageListener* listener)
{
    if (listener == nullptr)
        return;
    std::lock_guard<std::mutex> guard (bus().listenerLock);
    // Duplicates are not checked: a listener added twice gets each broadcast twice, and one
    // RemoveListener call takes out only one of its entries.
    bus().ListenerList.emplace_back (listener);
}

void RemoveListener (juce::MessageListener* listener)
{
    if (listener == nullptr)
        return;
    std::lock_guard<std::mutex> guard (bus().listenerLock);
    for (auto it = bus().ListenerList.begin(); it != bus().ListenerList.end(); ++it)
    {
        if (it->get() == listener)
        {
            bus().ListenerList.erase (it);
            return;
        }
    }
}

int ListenerCount()
{
    std::lock_guard<std::mutex> guard (bus().listenerLock);
    return (int) bus().ListenerList.size();
}

void ClearListeners()
{
    std::lock_guard<std::mutex> guard (bus().listenerLock);
    bus().ListenerList.clear();
    // Releases the list's capacity as well as its entries.
    bus().ListenerList.shrink_to_fit();
}

void NotifyListeners (int id, int intValue, float floatValue)
{
    if (! passesSuppression (id))
        return;
    // The float is widened to double and the text stays empty; value64 is always 0 on this path.
    broadcast (id, intValue, (double) floatValue, {});
}

void NotifyListenersClearSuppress (int id, int intValue)
{
    // Only a connection-lost id clears the flag; any other id is notified under whatever
    // suppression holds.
    if (id == NOTIFY_CONNECTION_LOST)
        NotifySuppressFlag = 0;
    NotifyListeners (id, intValue, 0.0f);
}

void PostAlertText (const juce::String& text, int showMs)
{
    // Unlike the pass list of passesSuppression, no alert gets through while suppression is on;
    // showMs travels as the message's intValue.
    if (NotifySuppressFlag.load() == 1)
        return;
    broadcast (NOTIFY_ALERT_TEXT, showMs, 0.0, text);
}

void PostToListener (juce::MessageListener* listener, int id, int64_t value)
{
    if (listener == nullptr)
        return;
    juce::WeakReference<juce::MessageListener> recipient;
    {
        // Taking a weak reference touches the listener's master reference: do it under the same
        // lock as the registry so it never meets a concurrent registration.
        std::lock_guard<std::mutex> guard (bus().listenerLock);
        recipient = listener;
    }
    (new CustomMessage (id, 0, 0.0, {}, value, std::move (recipient)))->postToRecipient();
}

void SetPopupPayloadDeleter (PopupPayloadDeleter deleter)
{
    // Stored atomically, so a destructor on another thread reads either the old deleter or the new
    // one.
    bus().popupPayloadDeleter.store (deleter);
}

} // namespace mirra

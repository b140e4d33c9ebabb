/*
 * Fills the panel shown for the Patterns tab: a caption naming the selected bank and pattern, help
 * texts telling which MIDI notes and channels reach the sample banks, and three choosers for the
 * local MIDI map. paint rebuilds every text from the current parameter or settings values, so the
 * bus handler only has to ask for a repaint. The choosers write the app settings through
 * SetMidiMode. In device mode the choosers are hidden and the device's own map parameters feed the
 * texts instead.
 */
#include "ui/panels/pattern_info.h"

#include "link/device/link_flags.h"
#include "model/app/notification_bus.h"
#include "model/app/server_app.h"
#include "model/app/settings.h"
#include "model/app/texts.h"
#include "model/files/file_lists.h"
#include "model/files/folders.h"
#include "model/record/param_accessor.h"
#include "ui/editor_services.h"
#include "ui/look/look_and_feel.h"

#include <algorithm>

namespace mirra
{
namespace
{
// Names a MIDI note with flats and an octave shifted by m. For example, k = 36 with m = 4 gives
// names[0] and 36 / 12 + 4 - 5 = 2, so "C2"; with m = 3 it is "C1". Notes outside 0 to 127 give an
// empty string, which also keeps k % 12 away from negative indexes.
juce::String noteName (int k, int m)
{
    static const char* const names[] = { "C", "Db", "D", "Eb", "E", "F", "Gb", "G", "Ab", "A", "Bb", "B" };
    if (k < 0 || k > 127)
        return {};
    return juce::String (names[k % 12]) + juce::String (k / 12 + m - 5);
}
} // namespace

juce::String MakePatternDawLabel (int n, bool numberOnly)
{
    // numberOnly gives the offset as a signed number: the offset chooser passes 0 to 46, which are
    // shown as -11 to 35.
    if (numberOnly)
        return juce::String (n - 11);
    // The note named is n + 1: n = 35 gives " C2 (DAW:C1)", the same pair the note info text lists
    // for note 36.
    return " " + noteName (n + 1, 4) + " (DAW:" + noteName (n + 1, 3) + ")";
}

PatternInfoView::PatternInfoView() : juce::Component ("PatternInfoView")
{
    caption.setName ("caption");
    help.setName ("help");
    hostHelp.setName ("hostHelp");
    title.setName ("title");
    title.setFont (GetSharedTypeface().withHeight (14.0f));
    modeLabel.setText ("Mode", juce::dontSendNotification);
    channelLabel.setText ("Channel", juce::dontSendNotification);
    offsetLabel.setText ("Note Offset", juce::dontSendNotification);
    for (auto* label : { &caption, &help, &hostHelp, &title, &modeLabel, &channelLabel, &offsetLabel })
        addAndMakeVisible (*label);
    help.setJustificationType (juce::Justification::topLeft);
    hostHelp.setJustificationType (juce::Justification::topLeft);

    // Item ids are the stored setting plus one, because id 0 means nothing is selected in a
    // ComboBox. comboBoxChanged reads the setting back as getSelectedId() - 1.
    modeCombo.addItem ("A", 1);
    modeCombo.addItem ("B", 2);
    // Channel item i reads "i/i+1" because a map uses two MIDI channels; buildMidiMapText names
    // the same pair as channel + 1 and channel + 2.
    for (int i = 1; i <= 10; ++i)
        channelCombo.addItem (juce::String (i) + "/" + juce::String (i + 1), i);
    for (int i = 1; i <= 47; ++i)
        offsetCombo.addItem (MakePatternDawLabel (i - 1, true), i);
    auto& settings = AppSettingsObject();
    // These asynchronous notifications reach comboBoxChanged after construction, while the panel
    // is still hidden. That handler's visibility test keeps them from saving the settings.
    modeCombo.setSelectedId (settings.user1 + 1, juce::sendNotificationAsync);
    channelCombo.setSelectedId (settings.user2 + 1, juce::sendNotificationAsync);
    offsetCombo.setSelectedId (settings.user3 + 1, juce::sendNotificationAsync);
    for (auto* combo : { &modeCombo, &channelCombo, &offsetCombo })
    {
        addAndMakeVisible (*combo);
        combo->addListener (this);
    }
    updateMidiMapControls();
}

PatternInfoView::~PatternInfoView()
{
    for (auto* combo : { &modeCombo, &channelCombo, &offsetCombo })
        combo->removeListener (this);
}

void PatternInfoView::resized()
{
    const int w = getWidth(), h = getHeight();
    caption.setBounds (5, 10, w - 10, 30);
    help.setBounds (5, h / 4, (int) (0.6 * w), h / 2);
    hostHelp.setBounds ((int) (0.6 * w), h / 4, (int) (0.4 * w - 10), h / 2);
    title.setBounds (5, h - 80, 250, 25);
    modeCombo.setBounds (1, h - 26, w / 6, 25);
    channelCombo.setBounds (w / 4 + 1, h - 26, w / 6, 25);
    offsetCombo.setBounds ((int) (0.5 * w + 1), h - 26, w / 6, 25);
    modeLabel.setBounds (1, h - 50, w / 4, 25);
    channelLabel.setBounds (w / 4 + 1, h - 50, w / 4, 25);
    offsetLabel.setBounds ((int) (0.5 * w + 1), h - 50, (int) (0.49 * w), 25);
}

void PatternInfoView::updateMidiMapControls()
{
    // On the device the map comes from its parameters, so none of the local choosers or their
    // labels apply.
    if (IsDeviceMode())
    {
        for (juce::Component* c :
             { (juce::Component*) &modeCombo, (juce::Component*) &channelCombo, (juce::Component*) &offsetCombo,
               (juce::Component*) &modeLabel, (juce::Component*) &channelLabel, (juce::Component*) &offsetLabel })
            c->setVisible (false);
        return;
    }
    // Mode A (setting 0) uses the fixed note layout and has no channel or offset, so the channel
    // and offset choosers show only in mode B.
    const bool offsetMap = AppSettingsObject().user1 > 0;
    modeCombo.setVisible (true);
    modeLabel.setVisible (true);
    for (juce::Component* c : { (juce::Component*) &channelCombo, (juce::Component*) &offsetCombo,
                                (juce::Component*) &channelLabel, (juce::Component*) &offsetLabel })
        c->setVisible (offsetMap);
}

void PatternInfoView::buildMidiNoteInfoText()
{
    juce::String lines;
    // Writes one line for each channel from 1 to 10, naming the bank BankLetter (n - 1). The extra
    // space after single-digit numbers keeps the colons of "Ch 9" and "Ch 10" in one column.
    for (int n = 1; n <= 10; ++n)
        lines << "Ch " << n << (n < 10 ? "  " : " ") << ": SMPL BANK " << BankLetter (n - 1) << "  \n";
    // The host column lists the same notes an octave lower, matching the DAW names that
    // MakePatternDawLabel gives.
    help.setText ("MIDI Note Info:\nNote 36-51   (C2-D#3)\n" + lines, juce::dontSendNotification);
    hostHelp.setText ("MIDI Note Info (DAW):\nNote 36-51   (C1-D#2)\n" + lines, juce::dontSendNotification);
}

void PatternInfoView::buildMidiMapText (int channel, int offset)
{
    juce::String text;
    // The map spans 80 notes, from offset to offset + 79, over two channels. With the channel
    // chooser on "3/4" the setting is 2, and the text names Ch:3 and Ch:4.
    text << "MIDI Note Info:\n\n"
         << "From\nNote " << MakePatternDawLabel (offset, false) << "\n"
         << "To\nNote " << MakePatternDawLabel (offset + 79, false) << "\n\n"
         << "Ch:" << (channel + 1) << " : SMPL BANK A-E\n"
         << "Ch:" << (channel + 2) << " : SMPL BANK F-J\n";
    help.setText (text, juce::dontSendNotification);
    // The host column is cleared because the From and To lines already show both namings.
    hostHelp.setText ({}, juce::dontSendNotification);
}

void PatternInfoView::rebuildTexts()
{
    auto& prm = PrmPadSmpl();
    // Bank and pattern are zero-based. Bank 2, pattern 5 shows PATTERN 6 and looks up local
    // pattern name 2 * 16 + 5 = 37.
    const int kb = prm.GetValue (PrmPatternBank, -1), kp = prm.GetValue (PrmPatternNumber, -1);
    const bool deviceMode = IsDeviceMode();
    juce::String text;
    text << "BANK " << BankLetter (kb) << " PATTERN " << (kp + 1);
    if (! deviceMode)
        text << " --- " << MessageText (29) << " " << GetLocalPatternName (kb * 16 + kp);
    caption.setText (text, juce::dontSendNotification);
    title.setText ("MIDI Map Note Mode (MIDI IN)", juce::dontSendNotification);
    auto& settings = AppSettingsObject();
    // Online, the device's map parameters choose the text; offline, the app settings choose
    // between the same two texts.
    if (deviceMode)
    {
        if (prm.GetValue (PrmMidiMapMode, -1) == 0)
            buildMidiNoteInfoText();
        else
            buildMidiMapText (prm.GetValue (PrmMidiMapBase, -1), prm.GetValue (PrmMidiMapNote, -1));
    }
    else if (settings.user1 == 0)
        buildMidiNoteInfoText();
    else
        buildMidiMapText (settings.user2, settings.user3);
}

void PatternInfoView::paint (juce::Graphics& g)
{
    // The texts are rebuilt on every paint, so any repaint, such as the ones the bus handler asks
    // for, refreshes them.
    rebuildTexts();
    g.fillAll (findColour (colourSampleEditTab));
    g.setColour (juce::Colour (0xff808080));
    g.drawRect (getLocalBounds(), 1);
}

void PatternInfoView::handleMessage (const juce::Message& message)
{
    auto* m = dynamic_cast<const CustomMessage*> (&message);
    if (m == nullptr)
        return;
    switch (m->id)
    {
        case NOTIFY_PARAM_CHANGED: repaint(); break;
        case NOTIFY_PROJECT_CHANGED:
        case NOTIFY_MIDI_MODE_CHANGED:
            repaint();
            // A project or MIDI mode change can switch device mode or map mode, and those decide
            // which choosers show.
            updateMidiMapControls();
            break;
        case NOTIFY_DEVICE_STATE:
            // Only a non-negative working mode, reported while in device mode, is passed on to the
            // editor services.
            if (IsDeviceMode() && m->intValue >= 0)
                GetEditorServices().setDeviceWorkingMode (m->intValue);
            break;
        default: break;
    }
}

void PatternInfoView::comboBoxChanged (juce::ComboBox* box)
{
    auto& settings = AppSettingsObject();
    // Maps the item id back to the stored value: id 1 is setting 0.
    const int v = box->getSelectedId() - 1;
    if (box == &modeCombo)
    {
        // Each chooser changes one of the three values and passes the other two as they are
        // currently stored.
        settings.SetMidiMode (v, settings.user2, settings.user3);
        // The device is told the map mode with every link check.
        ServerAppObject().SetMidiMapNoteMode (settings.user1);
    }
    else if (box == &channelCombo)
        settings.SetMidiMode (settings.user1, v, settings.user3);
    else if (box == &offsetCombo)
        settings.SetMidiMode (settings.user1, settings.user2, v);
    else
        return;
    // Written for the user's choices only: the selections made while the panel opens (hidden,
    // behind the sample editor) change nothing, and writing then would store whatever the other
    // settings hold before the program has applied them.
    if (isVisible())
        settings.SaveSettingsXml();
}
} // namespace mirra

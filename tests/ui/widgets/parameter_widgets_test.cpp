// The seven parameter widgets over the real offline accessor: value mapping, write then refresh,
// arrow steps, refresh triggers, enabling, the grouping rules of the mute group and pad link
// combos, and the knob's right click.
#include "link/device/link_flags.h"
#include "model/record/param_accessor.h"
#include "model/record/project_record.h"
#include "support/model_fixture.h"
#include "ui/widgets/parameter_widgets.h"

#include <gtest/gtest.h>

#include <functional>

using namespace mirra;

namespace
{
// Fixture over the real accessor. SetUp gives each of pads 0 to 39 a sample through givePadSample,
// then selects bank 0 and pad 0. Its own notifications are then dropped, so each test sees only
// what it causes.
class ParameterWidgets : public testsupport::ModelFixture
{
protected:
    void SetUp() override
    {
        ModelFixture::SetUp();
        for (int pad = 0; pad < 40; ++pad)
            givePadSample (pad, 1, 48000);
        auto& prm = PrmPadSmpl();
        prm.SetValue (PrmBank, 0, -1);
        prm.SetValue (PrmPad, 0, -1);
        flush();
        // The flush delivers the setup writes' notifications before they are cleared; without it
        // they would arrive during the test and show up in its counts.
        listener.received.clear();
    }
    void TearDown() override
    {
        // Modifiers and the link flag are process-wide. A test that stops between withShift (true)
        // and withShift (false), or leaves the link connected, would otherwise change the next
        // test's results.
        juce::ModifierKeys::currentModifiers = {};
        GetLinkFlags().connected = 0;
        ModelFixture::TearDown();
    }
    // Reads through the same accessor the widgets use. Pad -1 is the pad the widgets act on, and
    // writes to padRecords[0] show up through it, as the refresh test relies on.
    static int32_t value (int id, int pad = -1) { return PrmPadSmpl().GetValue (id, pad); }
    // Flushes first, so alerts that are still queued are counted. Collects the text of each
    // NOTIFY_ALERT_TEXT in the order it arrived.
    std::vector<juce::String> alerts()
    {
        flush();
        std::vector<juce::String> out;
        for (auto& r : listener.received)
            if (r.id == NOTIFY_ALERT_TEXT)
                out.push_back (r.text);
        return out;
    }
};

void withShift (bool shift)
{
    // Sets the modifier state JUCE reports, which the widgets read when choosing their step.
    // Callers set it back to false right after the action they test.
    juce::ModifierKeys::currentModifiers = shift ? juce::ModifierKeys::shiftModifier : juce::ModifierKeys();
}
} // namespace

// Each row drives one widget class through its control. It then checks both the value the accessor
// now holds and the text the widget shows.
TEST_F (ParameterWidgets, EachClassMapsTheControlToTheStoredValueAndItsText)
{
    struct Row
    {
        // Label for SCOPED_TRACE, so a failing row can be told apart.
        const char* what;
        // Parameter id whose stored value is read back after act.
        int id;
        // Sets the control, returns the text the widget shows. A knob's label follows the
        // notification of its own write (its refresh without force keeps an unchanged position):
        // deliver flushes the notifications to a registered widget and unregisters it.
        std::function<juce::String (const std::function<void (juce::MessageListener&)>&)> act;
        // Expected accessor value after act, read for the current pad.
        int32_t stored;
        // Expected shown text, or the selected id or on/off state where the widget has no value
        // label.
        const char* shown;
    };
    const Row rows[] = {
        { "slider, interval 10", 105,
          [] (const std::function<void (juce::MessageListener&)>& deliver)
          {
              SampleParameterComponentsSlider w (105);
              // 57 lies between the steps 50 and 60 of the interval 10. It is moved to 60, and
              // that is also the value written.
              w.slider.setValue (57, juce::sendNotificationSync);
              EXPECT_EQ (w.slider.getValue(), 60.0);
              return w.valueLabel.getText();
          },
          60, "60" },
        { "slider, top end", 105,
          [] (const std::function<void (juce::MessageListener&)>& deliver)
          {
              SampleParameterComponentsSlider w (105);
              // 126 goes to 127, not 120 or 130, so the top of the range stays reachable with
              // interval 10.
              w.slider.setValue (126, juce::sendNotificationSync);
              return w.valueLabel.getText();
          },
          127, "127" },
        { "tempo slider", 10,
          [] (const std::function<void (juce::MessageListener&)>& deliver)
          {
              SampleParameterComponentsSlider w (10);
              // 12345 is stored as 12350. The label shows the stored value divided by 100 with one
              // decimal: 123.5.
              w.slider.setValue (12345, juce::sendNotificationSync);
              return w.valueLabel.getText();
          },
          12350, "123.5" },
        { "reverse slider: position 30 stores 97 and shows 30", 53,
          [] (const std::function<void (juce::MessageListener&)>& deliver)
          {
              SampleParameterComponentsSliderReverse w (53);
              // The position 27 snaps to 30. The stored value counts the other way: 127 - 30 = 97.
              w.slider.setValue (27, juce::sendNotificationSync);
              EXPECT_EQ (w.slider.getValue(), 30.0);
              return w.valueLabel.getText();
          },
          97, "30" },
        { "knob, continuous, truncated", 115,
          [] (const std::function<void (juce::MessageListener&)>& deliver)
          {
              SampleParameterComponentsKnob w (115);
              AddListener (&w);
              // 3.7 is truncated to 3, not rounded to 4. The label still shows the old value until
              // the write's notification is delivered.
              w.knob.setValue (3.7, juce::sendNotificationSync);
              EXPECT_EQ (w.valueLabel.getText(), "+0 semi") << "not before the notification";
              deliver (w);
              return w.valueLabel.getText();
          },
          3, "+3 semi" },
        { "balance knob", 120,
          [] (const std::function<void (juce::MessageListener&)>& deliver)
          {
              SampleParameterComponentsKnob w (120);
              // This id is drawn from the centre with a mark there, unlike the plain knob.
              EXPECT_TRUE (w.knob.drawFromCentre && w.knob.showCentreMark);
              AddListener (&w);
              // 54.9 truncates to 54. The label counts the distance from 64, the default the
              // right-click test expects for 120: 64 - 54 = 10 to the left.
              w.knob.setValue (54.9, juce::sendNotificationSync);
              deliver (w);
              return w.valueLabel.getText();
          },
          54, "L10" },
        { "time-stretch knob: whole percent", 118,
          [] (const std::function<void (juce::MessageListener&)>& deliver)
          {
              SampleParameterComponentsKnobTS w;
              // The knob works in percent (50 to 150) and stores hundredths of a percent.
              EXPECT_EQ (w.knob.getMinimum(), 50.0);
              EXPECT_EQ (w.knob.getMaximum(), 150.0);
              // Without Shift, 87.56 is cut to whole percent and stored as 8700, shown as "87.0%".
              w.knob.setValue (87.56, juce::sendNotificationSync);
              return w.valueLabel.getText();
          },
          8700, "87.0%" },
        { "time-stretch knob: hundredths with Shift", 118,
          [] (const std::function<void (juce::MessageListener&)>& deliver)
          {
              SampleParameterComponentsKnobTS w;
              // With Shift, hundredths are kept: 87.5 is stored as 8750. Shift is released at once
              // so later rows use the default step.
              withShift (true);
              w.knob.setValue (87.5, juce::sendNotificationSync);
              withShift (false);
              return w.valueLabel.getText();
          },
          8750, "87.5%" },
        { "combo with offset: 15 items, item 8 is 0", 179,
          [] (const std::function<void (juce::MessageListener&)>& deliver)
          {
              SampleParameterComponentsCombo w (179);
              // Fifteen items, each storing its id minus 8. Id 1 stores -7, which the next lines
              // check, and id 8 stores 0, so the items cover -7 to +7.
              EXPECT_EQ (w.combo.getNumItems(), 15);
              w.combo.setSelectedId (1, juce::sendNotificationSync);
              EXPECT_EQ (PrmPadSmpl().GetValue (PrmRate, -1), -7);
              w.combo.setSelectedId (8, juce::sendNotificationSync);
              return juce::String (w.combo.getSelectedId());
          },
          0, "8" },
        { "mute group combo", 109,
          [] (const std::function<void (juce::MessageListener&)>& deliver)
          {
              SampleParameterComponentsCombo w (109);
              // Id 4 stores 3 and shows "C". Id 1 is "Off", and the letters count from A at stored
              // value 1.
              w.combo.setSelectedId (4, juce::sendNotificationSync);
              return w.combo.getText();
          },
          3, "C" },
        { "toggle", 106,
          [] (const std::function<void (juce::MessageListener&)>& deliver)
          {
              SampleParameterComponentsToggleButton w (106);
              EXPECT_EQ (w.getButtonText(), "Gate");
              // Reads a new pad's default, so the write to off is a real change.
              EXPECT_TRUE (w.getToggleState()) << "a new pad's gate is on";
              w.setToggleState (false, juce::sendNotificationSync);
              return juce::String (w.getToggleState() ? "on" : "off");
          },
          0, "off" },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // The deliver callback flushes queued notifications to the registered widget and then
        // removes it. It must be removed because the widget is a local of act and is destroyed
        // when act returns.
        const auto shown = row.act (
            [this] (juce::MessageListener& w)
            {
                flush();
                RemoveListener (&w);
            });
        EXPECT_EQ (value (row.id), row.stored);
        EXPECT_EQ (shown, row.shown);
    }
}

// The shown number is 127 minus the stored value: 127 shows 0, and 0 shows 127.
TEST_F (ParameterWidgets, ReverseSliderShowsAttenuationAsAGrowingNumber)
{
    auto& prm = PrmPadSmpl();
    prm.SetValue (PrmBankVolumeA, 127, -1);
    SampleParameterComponentsSliderReverse w (53);
    EXPECT_EQ (w.slider.getValue(), 0.0);
    EXPECT_EQ (w.valueLabel.getText(), "0");
    prm.SetValue (PrmBankVolumeA, 0, -1);
    // No listener is registered, so the widget sees the second write only through this explicit
    // refresh.
    w.refresh();
    EXPECT_EQ (w.slider.getValue(), 127.0);
    EXPECT_EQ (w.valueLabel.getText(), "127");
}

// Arrow clicks step by a normal or a Shift amount that depend on the id. Results are clamped to
// the range. On the reverse slider the direction is inverted in stored terms.
TEST_F (ParameterWidgets, ArrowStepsSwapWithShiftAndStopAtTheRange)
{
    struct Case
    {
        int id;
        // Builds the reverse class instead of the plain slider.
        bool reverse;
        int32_t start;
        bool left;
        bool shift;
        // Stored value expected after one click.
        int32_t expected;
    };
    // Tempo ids step by 10, or 1 with Shift. Id 105 steps by 1, or 10 with Shift, so the Shift
    // step swaps between the two. Steps past the ends are cut: 125 + 10 gives 127, 3 - 10 gives 0,
    // 19995 + 10 gives 20000. On 53, stored 100 shows 27; left shows 26 and stores 101, and right
    // with Shift shows 37 and stores 90.
    const Case cases[] = {
        { 10, false, 12000, false, false, 12010 },                                           // tempo: 10 = 0.1 BPM
        { 10, false, 12000, false, true, 12001 },  { 35, false, 12000, true, false, 11990 }, // a bank tempo
        { 105, false, 60, false, false, 61 },      { 105, false, 60, true, true, 50 },
        { 105, false, 127, false, false, 127 }, // at the top: clamped, nothing written
        { 105, false, 125, false, true, 127 },  // cut to the range
        { 105, false, 3, true, true, 0 },          { 10, false, 19995, false, false, 20000 },
        { 53, true, 100, true, false, 101 }, // reverse: the left arrow lowers the shown number
        { 53, true, 100, false, true, 90 },        { 53, true, 127, true, false, 127 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.id) + " from " + juce::String (c.start) + (c.left ? " left" : " right")
                      + (c.shift ? " shift" : ""));
        PrmPadSmpl().SetValue (c.id, c.start, -1);
        // Guards the case itself: a start outside the range would already be clamped, and the step
        // would not be tested.
        ASSERT_EQ (value (c.id), c.start);
        // The reverse class derives from the plain slider, so one pointer holds either kind.
        std::unique_ptr<SampleParameterComponentsSlider> w;
        if (c.reverse)
            w = std::make_unique<SampleParameterComponentsSliderReverse> (c.id);
        else
            w = std::make_unique<SampleParameterComponentsSlider> (c.id);
        const auto before = w->valueLabel.getText();
        withShift (c.shift);
        // Calls the handler directly with the arrow's pointer, which picks the direction.
        w->buttonClicked (c.left ? &w->leftArrow : &w->rightArrow);
        withShift (false);
        EXPECT_EQ (value (c.id), c.expected);
        // No listener is registered, so the label keeps its old text even though the value
        // changed.
        EXPECT_EQ (w->valueLabel.getText(), before) << "the new value arrives with notification 3";
    }
}

// With the device as the target, a click past the top is dropped rather than sent as 128. The left
// arrow still sends 126.
TEST_F (ParameterWidgets, InDeviceModeAnArrowAtTheEndSendsNothingOutsideTheRange)
{
    installRecordingDeviceClient();
    setDeviceMode (true);
    SampleParameterComponentsSlider w (105);
    // The device holds 127 for the pad: the accessor reads the record, which the device mirrors.
    SmplPrm().padRecords[0][PW_Level] = 127;
    // Drops commands from construction and mode setup, so only the two clicks are counted.
    deviceCommands().clear();
    w.buttonClicked (&w.rightArrow);
    w.buttonClicked (&w.leftArrow);
    // Device mode is left before any assertion can end the test early.
    setDeviceMode (false);
    for (const auto& c : deviceCommands())
    {
        EXPECT_GE (c.value, 0);
        EXPECT_LE (c.value, 127);
    }
    // Exactly one command: the right arrow at 127 sent nothing.
    ASSERT_EQ (deviceCommands().size(), 1u);
    EXPECT_EQ (deviceCommands()[0].value, 126);
}

// While bank protection is on, a write is refused. The control moves back to the stored value, and
// one alert is raised for each refused write.
TEST_F (ParameterWidgets, AProtectedBankSnapsBackAndSaysSo)
{
    auto& prm = PrmPadSmpl();
    prm.SetValue (PrmSampleLevel, 100, -1);
    SmplPrm().protectionEnabled = 1; // as a loaded project has it
    prm.SetValue (PrmBankProtectA, 1, -1);
    flush();
    // Clears setup notifications, so only the alerts from the two attempts below are counted.
    listener.received.clear();
    SampleParameterComponentsSlider slider (105);
    slider.slider.setValue (30, juce::sendNotificationSync);
    EXPECT_EQ (value (105), 100);
    EXPECT_EQ (slider.slider.getValue(), 100.0);
    EXPECT_EQ (slider.valueLabel.getText(), "100");
    SampleParameterComponentsToggleButton gate (106);
    // The gate's current state is read rather than assumed, and the test then tries to flip it.
    const bool gateOn = value (106) != 0;
    gate.setToggleState (! gateOn, juce::sendNotificationSync);
    EXPECT_EQ (gate.getToggleState(), gateOn);
    EXPECT_EQ (value (106) != 0, gateOn);
    const auto seen = alerts();
    // Two alerts: one for the slider and one for the toggle.
    ASSERT_EQ (seen.size(), 2u);
    EXPECT_EQ (seen[0], "Protected!");
}

// The record is changed directly, and widgets pick it up only on certain notifications. Refreshing
// must never write back, so no change of 105 or 109 may be announced.
TEST_F (ParameterWidgets, RefreshFollowsTheNotificationsAndNeverWrites)
{
    auto& prm = PrmPadSmpl();
    prm.SetValue (PrmSampleLevel, 40, -1);
    SampleParameterComponentsSlider slider (105);
    SampleParameterComponentsCombo combo (109);
    SampleParameterComponentsKnob knob (105);
    AddListener (&slider);
    AddListener (&combo);
    AddListener (&knob);
    flush();
    listener.received.clear();

    // The record changes behind the widgets' back; only the listed notifications bring it in.
    SmplPrm().padRecords[0][PW_Level] = 90;
    SmplPrm().padRecords[0][PW_MuteGrp] = 2;
    // A change of 107 is not among the triggers, so the slider still shows 40.
    NotifyListeners (NOTIFY_PARAM_CHANGED, 107, 0.0f);
    flush();
    EXPECT_EQ (slider.valueLabel.getText(), "40");
    // Each trigger writes a different level (90, 91, 92, 96), so each label check proves that this
    // trigger caused a refresh.
    for (const int trigger : { 0, 1, 100, 132 })
    {
        SmplPrm().padRecords[0][PW_Level] = 90 + trigger % 7;
        NotifyListeners (NOTIFY_PARAM_CHANGED, trigger, 0.0f);
        flush();
        EXPECT_EQ (slider.valueLabel.getText(), juce::String (90 + trigger % 7)) << trigger;
        EXPECT_EQ (knob.valueLabel.getText(), juce::String (90 + trigger % 7)) << trigger;
    }
    // Mute group 2 written at the start was picked up on one of these refreshes as item 3, which
    // is the group plus one.
    EXPECT_EQ (combo.combo.getSelectedId(), 3);
    SmplPrm().padRecords[0][PW_Level] = 12;
    // A project change also refreshes, with level 12 written just before it.
    NotifyListeners (NOTIFY_PROJECT_CHANGED, 0, 0.0f);
    flush();
    EXPECT_EQ (slider.valueLabel.getText(), "12");
    EXPECT_EQ (knob.valueLabel.getText(), "12");

    // No write came out of any of it: no change of 105 or 109 was announced.
    for (auto& r : listener.received)
        EXPECT_FALSE (r.id == NOTIFY_PARAM_CHANGED && (r.intValue == 105 || r.intValue == 109));
    // Unregistered before the widgets go out of scope, so no notification reaches a destroyed
    // listener.
    RemoveListener (&slider);
    RemoveListener (&combo);
    RemoveListener (&knob);
}

TEST_F (ParameterWidgets, KnobRefreshWithoutForceLeavesAnUnchangedValueAlone)
{
    PrmPadSmpl().SetValue (PrmSampleLevel, 50, -1);
    SampleParameterComponentsKnob w (105);
    w.knob.setValue (50.7, juce::dontSendNotification);
    // A sentinel text shows whether the refresh rewrote the label.
    w.valueLabel.setText ("x", juce::dontSendNotification);
    w.refresh (false);
    EXPECT_EQ (w.knob.getValue(), 50.7);
    EXPECT_EQ (w.valueLabel.getText(), "x");
    w.refresh (true);
    EXPECT_EQ (w.knob.getValue(), 50.0);
    EXPECT_EQ (w.valueLabel.getText(), "50");
}

TEST_F (ParameterWidgets, RightClickWithTheMouseWritesTheDefault)
{
    auto& prm = PrmPadSmpl();
    // Builds a right-button press from the main mouse source and passes it straight to mouseDown,
    // without a window.
    auto rightClick = [] (juce::Component& c)
    {
        const auto source = juce::Desktop::getInstance().getMainMouseSource();
        // The source must report itself as a mouse so the case is the one the test names.
        ASSERT_TRUE (source.isMouse());
        const juce::MouseEvent e (source, {}, juce::ModifierKeys::rightButtonModifier, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c,
                                  &c, juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 1, false);
        c.mouseDown (e);
    };
    struct Case
    {
        int id;
        int32_t set;
        int32_t expected;
    };
    // Defaults per id: 105 is 127, 120 is 64 (the balance centre), and 115 is 0. The knob moves to
    // the written default as well.
    for (const auto& c : { Case { 105, 10, 127 }, Case { 120, 20, 64 }, Case { 115, 5, 0 } })
    {
        prm.SetValue (c.id, c.set, -1);
        SampleParameterComponentsKnob w (c.id);
        rightClick (w);
        EXPECT_EQ (value (c.id), c.expected) << c.id;
        EXPECT_EQ (w.knob.getValue(), (double) c.expected) << c.id;
    }
    prm.SetValue (PrmSampleTimeStretch, 7000, -1);
    SampleParameterComponentsKnobTS ts;
    rightClick (ts);
    // Stored 10000 hundredths is 100.0%.
    EXPECT_EQ (value (118), 10000);
    EXPECT_EQ (ts.valueLabel.getText(), "100.0%");

    // 165 has no default: the current value is written again.
    prm.SetValue (PrmSampleTimeStretch, 11225, -1);
    // Read after the time-stretch write, so the comparison uses whatever the accessor reports for
    // 165 at that point.
    const int32_t semitones = value (165);
    SampleParameterComponentsKnob none (165);
    rightClick (none);
    EXPECT_EQ (value (165), semitones);

    // A left press changes nothing.
    prm.SetValue (PrmSampleLevel, 33, -1);
    SampleParameterComponentsKnob level (105);
    const auto source = juce::Desktop::getInstance().getMainMouseSource();
    level.mouseDown (juce::MouseEvent (source, {}, juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                                       &level, &level, juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(),
                                       1, false));
    // Only the right button writes; 33 stays.
    EXPECT_EQ (value (105), 33);
}

// An item is disabled when its group is full or when choosing it would conflict with a pad sharing
// the other combo's group. Mute items are group + 1 and link items are link + 1.
TEST_F (ParameterWidgets, GroupCombosDisableFullAndConflictingGroups)
{
    auto& prm = PrmPadSmpl();
    // Sixteen other pads in mute group 3, four in pad link 2.
    for (int pad = 1; pad <= 16; ++pad)
        prm.SetValue (PrmSampleMuteGrp, 3, pad);
    for (int pad = 17; pad <= 20; ++pad)
        prm.SetValue (PrmSamplePadLink, 2, pad);
    {
        SampleParameterComponentsCombo mute (109);
        SampleParameterComponentsCombo link (121);
        // Sixteen other pads in mute group 3 make it full. Link 2, with four other pads, is full
        // in the same way.
        EXPECT_FALSE (mute.combo.isItemEnabled (4));
        // Item 1 stays enabled.
        EXPECT_TRUE (mute.combo.isItemEnabled (1)) << "off is always allowed";
        EXPECT_TRUE (mute.combo.isItemEnabled (3));
        EXPECT_FALSE (link.combo.isItemEnabled (3));
        EXPECT_TRUE (link.combo.isItemEnabled (2));
    }
    // One pad less in each: allowed again.
    prm.SetValue (PrmSampleMuteGrp, 0, 16);
    prm.SetValue (PrmSamplePadLink, 0, 20);
    {
        SampleParameterComponentsCombo mute (109);
        SampleParameterComponentsCombo link (121);
        EXPECT_TRUE (mute.combo.isItemEnabled (4));
        EXPECT_TRUE (link.combo.isItemEnabled (3));
    }
    // The current pad is linked to 5; pad 30 has link 5 and mute group 7: group 7 is forbidden,
    // and the other way round for the pad link combo.
    prm.SetValue (PrmSamplePadLink, 5, -1);
    prm.SetValue (PrmSamplePadLink, 5, 30);
    prm.SetValue (PrmSampleMuteGrp, 7, 30);
    {
        SampleParameterComponentsCombo mute (109);
        // Item 8 is mute group 7, which pad 30 holds together with this pad's link 5.
        EXPECT_FALSE (mute.combo.isItemEnabled (8));
        EXPECT_TRUE (mute.combo.isItemEnabled (7));
    }
    prm.SetValue (PrmSamplePadLink, 0, -1);
    prm.SetValue (PrmSampleMuteGrp, 7, -1);
    {
        SampleParameterComponentsCombo link (121);
        // Item 6 is link 5, which pad 30 holds together with this pad's mute group 7.
        EXPECT_FALSE (link.combo.isItemEnabled (6)) << "pad 30 has group 7 and link 5";
        EXPECT_TRUE (link.combo.isItemEnabled (5));
    }

    // A selection announces the other id, then the look, so the other combo re-checks its items.
    prm.SetValue (PrmSampleMuteGrp, 0, -1);
    flush();
    // Clears earlier notifications, so seen starts with the selection's own announcements.
    listener.received.clear();
    SampleParameterComponentsCombo mute (109);
    mute.combo.setSelectedId (2, juce::sendNotificationSync);
    const auto seen = takeNotifications();
    ASSERT_GE (seen.size(), 3u);
    EXPECT_EQ (seen[0], std::make_pair (3, 109));
    EXPECT_EQ (seen[1], std::make_pair (3, 121));
    EXPECT_EQ (seen[2], std::make_pair (2, 0));
}

// Id 123 stays disabled while the link is not connected, even when the panel enables it. Other ids
// follow the panel alone.
TEST_F (ParameterWidgets, Id123NeedsTheLink)
{
    SampleParameterComponentsSlider slider (123);
    SampleParameterComponentsPointInfo point (123, -1);
    slider.setParameterEnabled (true);
    EXPECT_FALSE (slider.isEnabled());
    EXPECT_FALSE (slider.leftArrow.isEnabled());
    EXPECT_FALSE (point.isEnabled());
    GetLinkFlags().connected = 1;
    slider.setParameterEnabled (true);
    // The point widget re-checks the link only on refresh.
    point.refresh();
    EXPECT_TRUE (slider.isEnabled());
    EXPECT_TRUE (point.isEnabled());
    slider.setParameterEnabled (false);
    EXPECT_FALSE (slider.isEnabled());
    // Other ids follow the panel whatever the link.
    GetLinkFlags().connected = 0;
    SampleParameterComponentsKnob knob (105);
    knob.setParameterEnabled (true);
    EXPECT_TRUE (knob.isEnabled());
}

TEST_F (ParameterWidgets, APointPressOnlyNotifiesAndLeavesThePatternPlayWordsAlone)
{
    auto& prm = PrmPadSmpl();
    prm.SetValue (PrmKey, 4, -1);
    prm.SetValue (PrmGroove, 2, -1);
    prm.SetValue (PrmRate, -3, -1);
    // Read before the presses, to show the presses do not change 103.
    const int32_t start = value (103);
    flush();
    // Cleared so valuesOf sees only what the presses announce.
    listener.received.clear();
    // Each pair is the point widget's id and the notification value its press is expected to
    // announce.
    for (const auto& ids : { std::make_pair (103, 137), std::make_pair (104, 138), std::make_pair (113, 139) })
    {
        SampleParameterComponentsPointInfo point (ids.first, ids.second);
        const auto source = juce::Desktop::getInstance().getMainMouseSource();
        point.mouseDown (juce::MouseEvent (source, {}, juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, 0.0f, 0.0f,
                                           0.0f, &point, &point, juce::Time::getCurrentTime(), {},
                                           juce::Time::getCurrentTime(), 1, false));
    }
    EXPECT_EQ (value (177), 4);
    EXPECT_EQ (value (178), 2);
    EXPECT_EQ (value (179), -3);
    EXPECT_EQ (value (103), start);
    // Exactly three notifications, one per press, in press order. Nothing else was written.
    EXPECT_EQ (valuesOf (NOTIFY_PARAM_CHANGED), (std::vector<int> { 137, 138, 139 }));
}

TEST_F (ParameterWidgets, SliderLayoutAndComboLayouts)
{
    SampleParameterComponentsSlider s (105);
    s.setSize (300, 20);
    // The name label takes the first 90 px.
    EXPECT_EQ (s.nameLabel.getBounds(), juce::Rectangle<int> (0, 0, 90, 20));
    // d = 15, x0 = 300 - 30 - 50 - 105 = 115
    EXPECT_EQ (s.slider.getBounds(), juce::Rectangle<int> (115, 0, 120, 20));
    // The value label takes the last 50 px, ending at 300.
    EXPECT_EQ (s.valueLabel.getBounds(), juce::Rectangle<int> (250, 0, 50, 20));
    // The 14 px arrows are centred vertically: (20 - 14) / 2 = 3.
    EXPECT_EQ (s.leftArrow.getBounds(), juce::Rectangle<int> (100, 3, 14, 14));
    EXPECT_EQ (s.rightArrow.getBounds(), juce::Rectangle<int> (235, 3, 14, 14));

    SampleParameterComponentsCombo groove (178), other (109);
    groove.setSize (201, 20);
    other.setSize (201, 20);
    // Groove (178) gets a 60 px label and a 140 px combo. Other ids get a 100 px label and a 98 px
    // combo. Both combos end at 200, one pixel short of the width.
    EXPECT_EQ (groove.combo.getBounds(), juce::Rectangle<int> (60, 0, 140, 20));
    EXPECT_EQ (groove.nameLabel.getBounds(), juce::Rectangle<int> (-5, 0, 60, 20));
    EXPECT_EQ (other.combo.getBounds(), juce::Rectangle<int> (102, 0, 98, 20));
    EXPECT_EQ (other.nameLabel.getBounds(), juce::Rectangle<int> (-5, 0, 100, 20));

    SampleParameterComponentsKnob k (105);
    k.setSize (60, 100);
    // The knob is stacked as a 20 px name, a square knob as wide as the widget, and a 20 px value.
    EXPECT_EQ (k.nameLabel.getBounds(), juce::Rectangle<int> (0, 0, 60, 20));
    EXPECT_EQ (k.knob.getBounds(), juce::Rectangle<int> (0, 20, 60, 60));
    EXPECT_EQ (k.valueLabel.getBounds(), juce::Rectangle<int> (0, 80, 60, 20));
}

// Stored 12 is past the last item: the 11 items are "Off" and A to J for 0 to 10. Nothing is
// selected and the text is empty.
TEST_F (ParameterWidgets, AComboValueOutsideItsItemsSelectsNothing)
{
    SmplPrm().padRecords[0][PW_MuteGrp] = 12;
    SampleParameterComponentsCombo combo (109);
    EXPECT_EQ (combo.combo.getSelectedId(), 0);
    EXPECT_TRUE (combo.combo.getText().isEmpty());
    EXPECT_EQ (combo.combo.getNumItems(), 11);
    EXPECT_EQ (combo.combo.getItemText (0), "Off");
    EXPECT_EQ (combo.combo.getItemText (10), "J");
}

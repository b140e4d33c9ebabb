// The interface's program-wide objects live in the program's owner: a rebuilt program gives each
// of them its start value again, so no test resets them.

#include "program/program_objects.h"
#include "ui/editor_services.h"
#include "ui/lists/pad_view_items.h"
#include "ui/lists/view_item_registry.h"
#include "ui/look/look_settings.h"
#include "ui/panels/export_list.h"
#include "ui/popups/modal_view.h"
#include "ui/popups/progress_window.h"
#include "ui/wave/wave_edit_item.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

using namespace mirra;

namespace
{
// The values, one after another, as text.
template <typename... Value>
std::string fields (const Value&... values)
{
    std::ostringstream text;
    ((text << values << ' '), ...);
    return text.str();
}
} // namespace

// Each object is changed in one program; the next program shows it as a program that was never
// changed shows it (its start state is read, not restated here).
TEST (InterfaceObjects, ARebuiltProgramStartsEachAfresh)
{
    ScopedProgram program;
    static OfflineLookSettings otherSource;
    static EditorServices otherServices;
    juce::Component tile;
    struct Case
    {
        const char* what;
        void (*change) (juce::Component& tile);
        std::string (*state)();
    };
    const Case cases[] = {
        { "the tiles' drag, range and info state",
          [] (juce::Component&)
          {
              auto& t = SharedTiles();
              t.PadDragActive = true;
              t.DraggedPad = 6;
              t.PadRangeAnchor = 5;
              t.PatternRangeAnchor = 9;
              t.PadInfoMode = 3;
              SetExportRowsLookup ([] (juce::Component*, juce::StringArray&) { return true; });
          },
          []
          {
              auto& t = SharedTiles();
              return fields (t.PadDragActive, t.DraggedPad, t.PadRangeAnchor, t.PatternRangeAnchor, t.PadInfoMode,
                             t.rowsLookup.load() != nullptr);
          } },
        { "the in-memory look settings",
          [] (juce::Component&)
          {
              auto& s = OfflineLookSettingsInstance();
              s.settings.color = 4;
              s.seconds = 30;
              s.index = 2;
          },
          []
          {
              const auto& s = OfflineLookSettingsInstance();
              return fields (s.settings.color, s.seconds, s.index);
          } },
        // Each program has a default of its own (at an address of its own): the state is whether
        // the installed one is the one the changed program installed.
        { "the installed look settings source", [] (juce::Component&) { SetLookSettingsSource (&otherSource); },
          [] { return fields (&LookSettings() == &otherSource); } },
        { "the installed editor services", [] (juce::Component&) { SetEditorServices (&otherServices); },
          [] { return fields (&GetEditorServices() == &otherServices); } },
        { "the pop-up identities", [] (juce::Component& c) { NewestProgressWindow() = AssignPopupIdentity (c); },
          [] { return fields (NextPopupIdentity().load(), NewestProgressWindow().load()); } },
        { "the bank views' items", [] (juce::Component& c) { RegisterPadViewItem (&c); },
          [] { return fields (GetPadViewItems().size()); } },
        { "the export lists alive", [] (juce::Component&) { ExportListTables().push_back (nullptr); },
          [] { return fields (ExportListTables().size()); } },
        { "the waveform's drag counter and last right press",
          [] (juce::Component&)
          {
              CHMIItemSmplEdit::DragEventCounter() = 3;
              CHMIItemSmplEdit::LastRightPressX() = 12.0f;
          },
          [] { return fields (CHMIItemSmplEdit::DragEventCounter(), CHMIItemSmplEdit::LastRightPressX()); } },
    };
    for (const auto& c : cases)
    {
        std::string unchanged;
        {
            ScopedProgram before;
            unchanged = c.state();
            c.change (tile);
            EXPECT_NE (c.state(), unchanged) << c.what << ": the change did not take";
        }
        ScopedProgram fresh;
        EXPECT_EQ (c.state(), unchanged) << c.what;
    }
}

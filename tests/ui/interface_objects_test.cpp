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

using namespace mirra;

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
        bool (*fresh)();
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
              return ! t.PadDragActive && t.DraggedPad == 0 && t.PadRangeAnchor == -1 && t.PatternRangeAnchor == -1
                  && t.PadInfoMode == 0 && t.rowsLookup.load() == nullptr;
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
              return s.settings.color == 0 && s.seconds == 0 && s.index == -1;
          } },
        { "the installed look settings source", [] (juce::Component&) { SetLookSettingsSource (&otherSource); },
          [] { return &LookSettings() == &OfflineLookSettingsInstance(); } },
        { "the installed editor services", [] (juce::Component&) { SetEditorServices (&otherServices); },
          [] { return &GetEditorServices() != &otherServices; } },
        { "the pop-up identities", [] (juce::Component& c) { NewestProgressWindow() = AssignPopupIdentity (c); },
          [] { return NextPopupIdentity().load() == 1 && NewestProgressWindow().load() == 0; } },
        { "the bank views' items", [] (juce::Component& c) { RegisterPadViewItem (&c); },
          [] { return GetPadViewItems().isEmpty(); } },
        { "the export lists alive", [] (juce::Component&) { ExportListTables().push_back (nullptr); },
          [] { return ExportListTables().empty(); } },
        { "the waveform's drag counter and last right press",
          [] (juce::Component&)
          {
              CHMIItemSmplEdit::DragEventCounter() = 3;
              CHMIItemSmplEdit::LastRightPressX() = 12.0f;
          },
          [] { return CHMIItemSmplEdit::DragEventCounter() == 0 && CHMIItemSmplEdit::LastRightPressX() == 0.0f; } },
    };
    for (const auto& c : cases)
    {
        c.change (tile);
        ScopedProgram fresh;
        EXPECT_TRUE (c.fresh()) << c.what;
    }
}

/*
 * Defines the accessors that each interface unit declares in its own header. Each one returns a
 * member of the single InterfaceObjects that Interface takes from the layer slot, so every piece
 * of this state lives in that one object.
 */
#include "ui/interface_objects.h"

#include "ui/panels/export_list.h"
#include "ui/popups/modal_view.h"
#include "ui/popups/progress_window.h"
#include "ui/wave/wave_edit_item.h"

namespace mirra
{
InterfaceObjects& Interface()
{
    return InterfaceLayerSlot().get<InterfaceObjects>();
}

// ---- the units' accessors, one line each ----
GlobalLookState& GlobalLookObjects()
{
    return Interface().look;
}
LookSettingsSeat& LookSettingsObject()
{
    return Interface().lookSettings;
}
EditorServicesSeat& EditorServicesObject()
{
    return Interface().editorServices;
}
std::atomic<int64_t>& NextPopupIdentity()
{
    return Interface().nextPopupIdentity;
}
std::atomic<int64_t>& NewestProgressWindow()
{
    return Interface().newestProgressWindow;
}
TileSharedState& SharedTiles()
{
    return Interface().tiles;
}
ViewItemLists& ViewItemListsObject()
{
    return Interface().viewItems;
}
std::vector<Stem_ListTable*>& ExportListTables()
{
    return Interface().exportListTables;
}
// The waveform item's class statics are returned from the same object as the free accessors above.
int& CHMIItemSmplEdit::DragEventCounter()
{
    return Interface().waveDragEvents;
}
float& CHMIItemSmplEdit::LastRightPressX()
{
    return Interface().waveLastRightPressX;
}
} // namespace mirra

#pragma once

// The interface's program-wide objects, in one struct that the program's owner keeps in its
// interface seat (program/layer_objects.h): made on the interface's first use, destroyed with the
// program's objects, so a rebuilt program (ScopedProgram) starts the interface afresh too. Each
// unit declares its part in its own header with an accessor that interface_objects.cpp defines as
// a one-line forward; no unit includes this header.

#include "program/layer_objects.h"
#include "ui/editor_services.h"
#include "ui/lists/pad_view_items.h"
#include "ui/lists/view_item_registry.h"
#include "ui/look/look_and_feel.h"
#include "ui/look/look_settings.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace mirra
{
class Stem_ListTable;

struct InterfaceObjects final : LayerObjects
{
    // the look with its users and the main editor's lock
    GlobalLookState look;
    // the look's settings source and the in-memory one
    LookSettingsSeat lookSettings;
    // what the editor asks of the device link and the processor
    EditorServicesSeat editorServices;
    // the pop-ups' next identity and the newest progress window's
    std::atomic<int64_t> nextPopupIdentity { 1 };
    std::atomic<int64_t> newestProgressWindow { 0 };
    // the tiles' shared state, the bank views' item lists and the export lists alive
    TileSharedState tiles;
    ViewItemLists viewItems;
    std::vector<Stem_ListTable*> exportListTables;
    // the waveform item's drag-event counter and its last right-button press
    int waveDragEvents = 0;
    float waveLastRightPressX = 0.0f;
};

// The program's interface objects (made on the first call).
InterfaceObjects& Interface();
} // namespace mirra

#include "ui/editor_services.h"

namespace mirra
{
namespace
{
EditorServices* installed = nullptr;
}

EditorServices& GetEditorServices()
{
    static EditorServices offline;
    return installed != nullptr ? *installed : offline;
}

void SetEditorServices (EditorServices* services)
{
    installed = services;
}
} // namespace mirra

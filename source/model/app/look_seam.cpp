/*
 * Returns the installed look, falling back to a file-local offline look while the slot holds
 * nullptr.
 */
#include "model/app/look_seam.h"

#include <atomic>

namespace mirra
{
namespace
{
OfflineLook offlineLook; // stateless
} // namespace

LookSeam& Look()
{
    auto* look = InstalledLookSlot().load();
    return look != nullptr ? *look : offlineLook;
}

void SetLookSeam (LookSeam* look)
{
    InstalledLookSlot() = look;
}
} // namespace mirra

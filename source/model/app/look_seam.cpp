#include "model/app/look_seam.h"

#include <atomic>

namespace mirra
{
namespace
{
OfflineLook offlineLook;
std::atomic<LookSeam*> installedLook { nullptr };
} // namespace

LookSeam& Look()
{
    auto* look = installedLook.load();
    return look != nullptr ? *look : offlineLook;
}

void SetLookSeam (LookSeam* look)
{
    installedLook = look;
}
} // namespace mirra

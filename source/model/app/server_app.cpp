#include "model/app/server_app.h"

#include "model/app/look_seam.h"
#include "model/app/notification_bus.h"
#include "model/app/settings.h"

// The one ServerApp object is a member of ProgramObjects (program/program_objects.cpp).

namespace mirra
{

namespace
{
constexpr int kFadeStartSeconds = 60;
}

bool ServerApp::SetIdleFade (int count)
{
    const int level = count > kFadeStartSeconds ? count - kFadeStartSeconds : 0;
    if (IdleFadeLevel.exchange (level) == level)
        return false;
    Look().applyScheme (AppSettingsObject().colorScheme);
    NotifyListeners (NOTIFY_LOOK_CHANGED, 0, 0.0f);
    return true;
}

} // namespace mirra

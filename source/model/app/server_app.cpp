#include "model/app/server_app.h"

namespace mirra
{

ServerApp& ServerAppObject()
{
    static ServerApp object;
    return object;
}

} // namespace mirra

#include "model/app/server_app.h"

ServerApp& ServerAppObject()
{
    static ServerApp object;
    return object;
}

/*
 * Gives the one ServerApp, built on first call as a function-local static.
 */
#include "model/server_app.h"

ServerApp& ServerAppObject()
{
    static ServerApp object;
    return object;
}

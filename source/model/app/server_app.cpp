#include "model/app/server_app.h"

// The one ServerApp object is a member of ProgramObjects (program/program_objects.cpp).

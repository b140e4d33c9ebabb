#include "model/files/folders.h"

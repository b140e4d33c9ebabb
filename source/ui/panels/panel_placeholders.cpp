#include "ui/panels/panel_placeholders.h"

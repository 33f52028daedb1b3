// Planted: a window includes the controller's class, which its floor bars,
// although the class sits lower.
#pragma once

#include "gui_main.h"

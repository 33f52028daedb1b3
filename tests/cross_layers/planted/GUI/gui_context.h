#pragma once

#include "zorv_windows/wndMain.h"

#pragma once

#include "gui_connect.h"

#pragma once

#include "gui_context.h"

// Planted: a declaration header mapped low, whose definition is mapped high.
#pragma once

int Connect();

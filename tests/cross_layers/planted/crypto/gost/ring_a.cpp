#include "ring_a.h"
#include "ring_b.h"

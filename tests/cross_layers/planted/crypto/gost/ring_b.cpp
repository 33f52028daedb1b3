#include "ring_b.h"
#include "ring_a.h"

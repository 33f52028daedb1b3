// The 1x3 block compression module.
#include "comp_exports.h"

ZORV_COMPRESS_EXPORTS(1x3, 1X3, Geometry1x3)

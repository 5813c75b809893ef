// The counting operator new of this program (tests/common/alloc_meter.h).
#include "../common/alloc_meter.h"

ZS_ALLOC_METER_OPERATORS

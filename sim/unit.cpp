#include "sim/unit.h"

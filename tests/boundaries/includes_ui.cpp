// Reaches up for the wizard: nothing below it may.
#include "ui/UnitSystemCal.h"

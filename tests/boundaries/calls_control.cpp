// Everything the wizard may include, and a call of the simulator's control API: no header
// within the wizard's reach declares it.
#include "device/board.h"
#include "ui/DetectUnit.h"
#include "ui/UnitSystemCal.h"

void ApplyVolts() {
  korvex_sim::SetInputVolts(1.0);
}

// Reaches for the simulator's control API: only tests, tools and benches may.
#include "simulator/control.h"

void ApplyVolts() {
  korvex_sim::SetInputVolts(1.0);
}

// Reaches for the calibration history: the calibration logic records nothing and knows nothing
// of where runs are kept.
#include "history/history.h"

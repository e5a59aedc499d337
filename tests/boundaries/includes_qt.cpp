// Reaches for Qt: the calibration logic and the board operations are free of it.
#include <QString>

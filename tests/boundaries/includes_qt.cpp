// Reaches for Qt: the calibration logic, the board operations and the wizard's rules are free
// of it.
#include <QString>

// Reaches for the lab database's client: only the tools may send to or read the lab, so that
// the wizard never loads libpq.
#include "lab/sync.h"

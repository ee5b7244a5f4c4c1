// Entry and system layer: heap block, clock, fatal errors, quit, file slots and
// the dedicated console, over the platform layer.
#include "core/sys.h"

int Sys_Main(int, char **) { return 0; }

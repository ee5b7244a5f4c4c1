// Our layer in place of the operating system services of the system layer.
#include "platform/sys.h"

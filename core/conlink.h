// The dedicated console's link to a parent process.
#pragma once

#include "core/common.h"

void ConLink_Start(int hfile, int hparent, int hchild);
void ConLink_Stop(void);

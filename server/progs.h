// The bytecode VM: progs loading, definitions, the edict table and the interpreter.
#pragma once

#include "core/common.h"

void PR_Setup(void);

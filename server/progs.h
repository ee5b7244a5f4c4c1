// The bytecode VM: progs loading, definitions, the edict table and the interpreter.
#pragma once

#include "core/common.h"

void PR_Setup(void);

struct edict_t;

// Host entry points into the VM: the frame time global, and the game code's
// client-disconnect function run with self set to the leaving client's edict.
void PR_SetFrameTime(double seconds);
void PR_CallClientDisconnect(edict_t *ent);

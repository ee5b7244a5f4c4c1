// The cvar script commands (arithmetic, text and menu helpers over cvars) and the
// condition stack that filters the lines the command buffer executes.
#pragma once

#include "core/common.h"

void Cvar_RegisterScriptCommands(void);
// Step 2 of executing a line: true when the condition stack swallows the current line.
bool Cond_FilterLine(void);

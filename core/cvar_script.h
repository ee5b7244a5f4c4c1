// The cvar script commands (arithmetic, text and menu helpers over cvars) and the
// condition stack that filters the lines the command buffer executes.
#pragma once

#include "core/common.h"

void Cvar_RegisterScriptCommands(void);
// Step 2 of executing a line: true when the condition stack swallows the current line.
bool Cond_FilterLine(void);

// The condition stack: entries 1 (true branch), -1 (false branch), -2 (inside a false one).
void Cond_Push(int value);
void Cond_Pop(void);
int Cond_Top(void);   // 0 when empty
void Cond_Flip(void);
int Cond_Depth(void);
void Cond_Clear(void);
// A "doif" line's handler: value, operator, value.
void Cond_Doif_f(void);

// Command buffer, commands and aliases.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "core/cmd.h"

int cmd_origin;
sizebuf_t cbuf_text;

void Cbuf_Setup(void) {}
void Cbuf_AddText(const char *text) {}
void Cbuf_PrependText(const char *text) {}
void Cbuf_Run(void) {}
void Cmd_RegisterBuiltins(void) {}
void Cmd_ExecuteLine(const char *text, int origin) {}
void Cmd_AddCommand(const char *name, xcommand_t handler) {}
int Cmd_ArgCount(void) { return 0; }
const char * Cmd_ArgAt(int index) { return nullptr; }
const char * Cmd_ArgTail(void) { return nullptr; }
int Cmd_CheckParm(const char *name) { return 0; }
bool Cmd_Defined(const char *name) { return false; }
char * Cmd_DupString(const char *text) { return nullptr; }
void Cmd_TokenizeLine(const char *text) {}
const char * Cmd_FirstMatch(const char *prefix) { return nullptr; }
int Cmd_CountMatches(const char *prefix) { return 0; }
void Cmd_ListMatches(const char *prefix) {}
const char * Alias_FirstMatch(const char *prefix) { return nullptr; }
int Alias_CountMatches(const char *prefix) { return 0; }
void Alias_ListMatches(const char *prefix) {}
void Cmd_SendToServer(void) {}

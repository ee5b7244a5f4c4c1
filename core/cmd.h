// The command buffer, registered commands, aliases and the current command's arguments.
#pragma once

#include "core/common.h"
#include "core/sizebuf.h"

typedef void (*xcommand_t)(void);

struct command_t {
    command_t *next;
    const char *name;
    xcommand_t handler;
};

constexpr int CBUF_SIZE = 32768;
constexpr int MAX_ARGS = 80;
constexpr int MAX_ALIAS_NAME = 32;

enum cmd_origin_e { CMD_FROM_CLIENT = 0, CMD_FROM_LOCAL = 1 };
extern int cmd_origin;
extern sizebuf_t cbuf_text;

void Cbuf_Setup(void);
void Cbuf_AddText(const char *text);
void Cbuf_PrependText(const char *text);
void Cbuf_Run(void);

void Cmd_RegisterBuiltins(void);
void Cmd_ExecuteLine(const char *text, int origin);
void Cmd_AddCommand(const char *name, xcommand_t handler);
int Cmd_ArgCount(void);
const char *Cmd_ArgAt(int index);
const char *Cmd_ArgTail(void);
int Cmd_CheckParm(const char *name);
bool Cmd_Defined(const char *name);
char *Cmd_DupString(const char *text);
void Cmd_TokenizeLine(const char *text);   // splits a line into the current arguments
const char *Cmd_FirstMatch(const char *prefix);
int Cmd_CountMatches(const char *prefix);
void Cmd_ListMatches(const char *prefix);
const char *Alias_FirstMatch(const char *prefix);
int Alias_CountMatches(const char *prefix);
void Alias_ListMatches(const char *prefix);
void Cmd_SendToServer(void);

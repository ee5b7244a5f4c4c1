// Console variables: named text values with a cached number, registered by their
// units, set from consoles, scripts, menus and game code.
#pragma once

#include "core/common.h"

struct cvar_t {
    const char *name;
    const char *string;   // a zone copy once registered; the default before
    int32_t archive;
    int32_t server;
    int32_t user;
    float value;
    cvar_t *next;
};

enum cvar_flag_bits { CVAR_ARCHIVE = 1, CVAR_BIT2 = 2, CVAR_SERVER = 4, CVAR_USER = 16 };

// A cvar whose console name is its variable's name, not yet registered.
#define MV_CVAR(name, text, archive) cvar_t name = {#name, text, archive, 0, 0, 0, nullptr}

extern cvar_t *cvar_vars;

void Cvar_ResetHeapState(void);   // forgets every cvar (an entry of Host_ResetHeapState)
void Cvar_RegisterVariable(cvar_t *var);
cvar_t *Cvar_Lookup(const char *name);
float Cvar_GetValue(const char *name);
const char *Cvar_GetString(const char *name);
void Cvar_Set(const char *name, const char *text);
void Cvar_SetNumber(const char *name, float number);
bool Cvar_TryCommand(void);
void Cvar_SaveArchived(FILE *file);
void Cvar_ApplyFlags(cvar_t *var, int bits);
cvar_t *Cvar_FindOrCreate(const char *name, const char *text, int bits);
bool Cvar_IsValidInfo(const char *text);
void Cvar_SetWithFlags(const char *name, const char *text, int bits);
void Cvar_SetOrCreateUser(const char *name, const char *text);
const char *Cvar_FirstMatch(const char *prefix);
int Cvar_CountMatches(const char *prefix);
void Cvar_ListMatches(const char *prefix);
void Cvar_CvarList_f(void);

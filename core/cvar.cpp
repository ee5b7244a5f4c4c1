// Console variables.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "core/cvar.h"

cvar_t *cvar_vars;

void Cvar_RegisterVariable(cvar_t *var) {}
cvar_t * Cvar_Lookup(const char *name) { return nullptr; }
float Cvar_GetValue(const char *name) { return 0; }
const char * Cvar_GetString(const char *name) { return nullptr; }
void Cvar_Set(const char *name, const char *text) {}
void Cvar_SetNumber(const char *name, float number) {}
bool Cvar_TryCommand(void) { return false; }
void Cvar_SaveArchived(FILE *file) {}
void Cvar_ApplyFlags(cvar_t *var, int bits) {}
cvar_t * Cvar_FindOrCreate(const char *name, const char *text, int bits) { return nullptr; }
bool Cvar_IsValidInfo(const char *text) { return false; }
void Cvar_SetWithFlags(const char *name, const char *text, int bits) {}
void Cvar_SetOrCreateUser(const char *name, const char *text) {}
const char * Cvar_FirstMatch(const char *prefix) { return nullptr; }
int Cvar_CountMatches(const char *prefix) { return 0; }
void Cvar_ListMatches(const char *prefix) {}
void Cvar_CvarList_f(void) {}

// Console variables: one list of named text values with a cached number, newest first;
// names compare exactly.
#include "core/cvar.h"

#include <cstdlib>
#include <cstring>

#include "core/cmd.h"
#include "core/console.h"
#include "core/host.h"
#include "core/zone.h"
#include "server/server.h"

cvar_t *cvar_vars;

void Cvar_ResetHeapState(void) { cvar_vars = nullptr; }

// The defaults of static records as they were at their first registration: a record
// registered again into a new heap starts from its own text, not from a string that
// lived in the old heap.
constexpr int MAX_CVAR_RECORDS = 1024;   // the program registers about 300
static struct {
    const cvar_t *var;
    const char *text;
} cvar_defaults[MAX_CVAR_RECORDS];
static int cvar_num_defaults;

static const char *Cvar_RecordDefault(const cvar_t *var) {
    for (int i = 0; i < cvar_num_defaults; i++)
        if (cvar_defaults[i].var == var) return cvar_defaults[i].text;
    const char *text = var->string ? var->string : "";
    if (cvar_num_defaults < MAX_CVAR_RECORDS) cvar_defaults[cvar_num_defaults++] = {var, text};
    return text;
}

// The decimal reading of the setters of scripts: blanks, a sign, digits with one point
// and an exponent, as the C library reads decimal numbers; no hexadecimal, infinity or
// NaN forms (so "0x10" reads as 0).
static float Cvar_DecimalValue(const char *text) {
    const char *p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r')) p++;
    const char *start = p;
    if (*p == '+' || *p == '-') p++;
    bool digits = false;
    while (*p >= '0' && *p <= '9') p++, digits = true;
    if (*p == '.') {
        p++;
        while (*p >= '0' && *p <= '9') p++, digits = true;
    }
    if (!digits) return 0;
    if (*p == 'e' || *p == 'E') {
        const char *e = p + 1;
        if (*e == '+' || *e == '-') e++;
        if (*e >= '0' && *e <= '9') {
            while (*e >= '0' && *e <= '9') e++;
            p = e;
        }
    }
    char number[128];
    size_t length = (size_t)(p - start);
    if (length >= sizeof(number)) length = sizeof(number) - 1;
    memcpy(number, start, length);
    number[length] = 0;
    return (float)strtod(number, nullptr);
}

// Replaces a cvar's string; the new copy is made before the old one is freed, so a
// caller may pass the cvar's own string.
static void Cvar_ReplaceString(cvar_t *var, const char *text) {
    char *copy = Cmd_DupString(text);
    if (var->string) Z_Free((void *)var->string);
    var->string = copy;
}

cvar_t *Cvar_Lookup(const char *name) {
    if (!name) return nullptr;
    for (cvar_t *var = cvar_vars; var; var = var->next)
        if (!Str_Compare(name, var->name)) return var;
    return nullptr;
}

float Cvar_GetValue(const char *name) {
    cvar_t *var = Cvar_Lookup(name);
    return var ? (float)Str_ToFloat(var->string) : 0.0f;
}

const char *Cvar_GetString(const char *name) {
    cvar_t *var = Cvar_Lookup(name);
    return var ? var->string : "";
}

void Cvar_RegisterVariable(cvar_t *var) {
    if (Cvar_Lookup(var->name)) {
        Con_Message("Can't register variable %s, allready defined\n", var->name);
        return;
    }
    if (Cmd_Defined(var->name)) {
        Con_Message("Cvar_RegisterVariable: %s is a command\n", var->name);
        return;
    }
    var->string = Cmd_DupString(Cvar_RecordDefault(var));
    var->value = (float)Str_ToFloat(var->string);
    var->next = cvar_vars;
    cvar_vars = var;
}

void Cvar_Set(const char *name, const char *text) {
    cvar_t *var = Cvar_Lookup(name);
    if (!var) {
        Con_Message("Cvar_Set: variable %s not found\n", name);
        return;
    }
    if (!text) text = "";
    bool changed = Str_Compare(var->string, text) != 0;
    Cvar_ReplaceString(var, text);
    var->value = (float)Str_ToFloat(var->string);

    if (var->server && changed && server.active)
        SV_PrintToAll("\"%s\" changed to \"%s\"\n", var->name, var->string);

    if (!Str_Compare(var->name, "deathmatch") && var->value != 0)
        Cvar_Set("coop", "0");
    else if (!Str_Compare(var->name, "coop") && var->value != 0)
        Cvar_Set("deathmatch", "0");
}

void Cvar_SetNumber(const char *name, float number) {
    char text[64];
    snprintf(text, sizeof(text), "%f", number);
    Cvar_Set(name, text);
}

bool Cvar_TryCommand(void) {
    cvar_t *var = Cvar_Lookup(Cmd_ArgAt(0));
    if (!var) return false;
    if (Cmd_ArgCount() == 1) {
        Con_Message("\"%s\" is \"%s\"\n", var->name, var->string);
        return true;
    }
    Cvar_Set(var->name, Cmd_ArgAt(1));
    return true;
}

// Writes one "[prefix]name value" line; a name or value that can't be read back as it
// stands is left out with a message instead of being written as a planted command.
static void Cvar_SaveLine(FILE *file, const char *prefix, cvar_t *var) {
    char name[1100], value[1100];
    if (!Cmd_ScriptToken(name, sizeof(name), var->name, true) ||
        !Cmd_ScriptToken(value, sizeof(value), var->string, false)) {
        Con_Message("Cvar_SaveArchived: %s left out, its value can't be written back safely\n",
                    var->name);
        return;
    }
    fprintf(file, "%s%s %s\n", prefix, name, value);
}

void Cvar_SaveArchived(FILE *file) {
    for (cvar_t *var = cvar_vars; var; var = var->next) {
        if (var->archive) Cvar_SaveLine(file, "", var);
        if (var->user) Cvar_SaveLine(file, "set ", var);
    }
}

void Cvar_ApplyFlags(cvar_t *var, int bits) {
    if (!var) return;
    if (bits & CVAR_ARCHIVE) var->archive = 1;
    if (bits & CVAR_SERVER) var->server = 1;
    if (bits & CVAR_USER) var->user = 1;
}

bool Cvar_IsValidInfo(const char *text) {
    for (const char *p = text; *p; p++)
        if (*p == '\\' || *p == '"' || *p == ';') return false;
    return true;
}

cvar_t *Cvar_FindOrCreate(const char *name, const char *text, int bits) {
    cvar_t *var = Cvar_Lookup(name);
    if (var) {
        Cvar_ApplyFlags(var, bits & ~CVAR_USER);
        return var;
    }
    if (!text) return nullptr;
    if ((bits & (CVAR_BIT2 | CVAR_SERVER)) && !Cvar_IsValidInfo(text)) {
        Con_Message("invalid info cvar value\n");
        return nullptr;
    }
    var = (cvar_t *)Z_Malloc(sizeof(cvar_t));
    var->name = Cmd_DupString(name);
    var->string = Cmd_DupString(text);
    var->value = Cvar_DecimalValue(var->string);
    var->next = cvar_vars;
    cvar_vars = var;
    Cvar_ApplyFlags(var, bits);
    return var;
}

void Cvar_SetWithFlags(const char *name, const char *text, int bits) {
    cvar_t *var = Cvar_Lookup(name);
    if (!var) {
        Cvar_FindOrCreate(name, text, bits);
        return;
    }
    Cvar_ApplyFlags(var, bits);
    Cvar_ReplaceString(var, text);
    var->value = Cvar_DecimalValue(var->string);
}

void Cvar_SetOrCreateUser(const char *name, const char *text) {
    cvar_t *var = Cvar_Lookup(name);
    if (!var) {
        Cvar_FindOrCreate(name, text, CVAR_USER);
        return;
    }
    if ((var->server || var->archive) && !Cvar_IsValidInfo(text)) {
        Con_Message("invalid info cvar value\n");
        return;
    }
    if (Str_Compare(var->string, text)) {
        Cvar_ReplaceString(var, text);
        var->value = Cvar_DecimalValue(var->string);
    }
}

const char *Cvar_FirstMatch(const char *prefix) { return Cmd_FirstNameMatch(cvar_vars, prefix); }
int Cvar_CountMatches(const char *prefix) { return Cmd_CountNameMatches(cvar_vars, prefix); }
void Cvar_ListMatches(const char *prefix) { Cmd_ListNameMatches(cvar_vars, prefix); }

void Cvar_CvarList_f(void) {
    int count = 0;
    for (cvar_t *var = cvar_vars; var; var = var->next) {
        Con_Message("%s%s%s %s \"%s\"\n", var->archive ? "*" : " ", var->server ? "S" : " ",
                    var->user ? "U" : " ", var->name, var->string);
        count++;
    }
    Con_Message("%i cvars\n", count);
}

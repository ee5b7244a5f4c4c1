// Cvar script commands: arithmetic, bits, text and menu helpers over cvars, and the
// condition stack that filters the lines the command buffer executes.
#include "core/cvar_script.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "server/progs.h"
#include "server/server.h"
#include "server/sv_user.h"

// Runs script commands that compute on cvars and write the result back as text, and keeps the
// stack of conditions that decides which lines run. A handler reads its arguments from the current
// command line, resolves them as cvars or literals, and mostly stores through Script_SetResult.
// The condition half shares cond_stack and cond_depth: Cond_Doif_f pushes a result, and
// Cond_FilterLine reads the top, handles "else" and "endif" and tells whether a line is dropped.
// The filter has to see a line before its command runs, or false branches would execute.
constexpr int SCRIPT_TEXT_SIZE = 2000;   // "concat" and "combobox" results, with the zero
constexpr int COND_STACK_SIZE = 100;

// Entries 0 to cond_depth - 1 are live, the innermost condition last; anything above is stale and
// is overwritten by the next push.
static int cond_stack[COND_STACK_SIZE];
static int cond_depth;

// ---------------------------------------------------------------- numbers

// A "%d" number text as the C library reads it, saturated; no number reads as 0.
static int Script_ReadInt(const char *text) {
    errno = 0;
    char *end;
    // Base 10 stops at the first character that is no digit, so "12abc" gives 12 and "0x10" gives
    // 0.
    long value = strtol(text, &end, 10);
    if (end == text) return 0;
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return (int)value;
}

// A "%f" number text as the C library reads it; no number reads as 0.
static float Script_ReadFloat(const char *text) {
    char *end;
    // strtof also takes hexadecimal, so "0x10" is 16 here but 0 in Script_ReadInt.
    float value = strtof(text, &end);
    return end == text ? 0.0f : value;
}

// An argument that names a cvar reads as its value, anything else as a number.
static float Script_FloatArg(const char *text) {
    cvar_t *var = Cvar_Lookup(text);
    return var ? var->value : Script_ReadFloat(text);
}

static int Script_IntArg(const char *text) {
    cvar_t *var = Cvar_Lookup(text);
    return var ? COM_FloatToInt(var->value) : Script_ReadInt(text);
}

// An argument that names a cvar reads as its string, anything else as itself.
static const char *Script_TextArg(const char *text) {
    cvar_t *var = Cvar_Lookup(text);
    return var ? var->string : text;
}

// Stores through Cvar_SetWithFlags, which creates a missing cvar and, unlike Cvar_Set, neither
// announces server cvars nor plays "coop" and "deathmatch" against each other. With to_temp2 the
// text must not be the cvar's own string, because the first store frees it before the second reads
// it.
static void Script_SetResult(const char *name, const char *text, bool to_temp2) {
    Cvar_SetWithFlags(name, text, 0);
    if (to_temp2) Cvar_SetWithFlags("temp2", text, 0);
}

static void Script_SetInt(const char *name, int value) {
    char text[32];
    snprintf(text, sizeof(text), "%d", value);
    Script_SetResult(name, text, true);
}

static void Script_SetFloat(const char *name, float value) {
    char text[64];
    snprintf(text, sizeof(text), "%f", value);
    Script_SetResult(name, text, true);
}

// The format must hold exactly one %s, which receives the name. Null means the message is already
// printed, so a caller just returns.
static cvar_t *Script_Need(const char *name, const char *format) {
    cvar_t *var = Cvar_Lookup(name);
    if (!var) Con_Message(format, name);
    return var;
}

// ---------------------------------------------------------------- commands

static void Script_Comment_f(void) {}

static void Script_Decho_f(void) {
    for (int i = 1; i < Cmd_ArgCount(); i++) Con_DevMessage("%s ", Cmd_ArgAt(i));
    Con_DevMessage("\n");
}

// Two arguments go to Cvar_SetOrCreateUser, which flags a new cvar so that Cvar_SaveArchived
// writes it as a "set" line. A third argument adds a flag; none is ever taken away here.
static void Script_Set_f(void) {
    int argc = Cmd_ArgCount();
    if (argc == 3) {
        Cvar_SetOrCreateUser(Cmd_ArgAt(1), Cmd_ArgAt(2));
    } else if (argc == 4) {
        const char *flag = Cmd_ArgAt(3);
        if (!Str_Compare(flag, "a"))
            Cvar_SetWithFlags(Cmd_ArgAt(1), Cmd_ArgAt(2), CVAR_ARCHIVE);
        else if (!Str_Compare(flag, "s"))
            Cvar_SetWithFlags(Cmd_ArgAt(1), Cmd_ArgAt(2), CVAR_SERVER);
        else
            Con_Message("flags can only be 'a' or 's'\n");
    } else {
        Con_Message("usage: set <variable> <value> [u / s]\n");
    }
}

static void Script_Step(int step, const char *usage) {
    if (Cmd_ArgCount() != 2) {
        Con_Message("%s", usage);
        return;
    }
    cvar_t *var = Script_Need(Cmd_ArgAt(1), "'%s' not found\n");
    if (!var) return;
    // "dec" stops at exactly zero: 1 becomes 0 and then stays 0. A value already below zero is
    // still lowered, so -1 becomes -2.
    if (step < 0 && var->value == 0) {
        Script_SetInt(var->name, 0);
        return;
    }
    Script_SetInt(var->name, COM_FloatToInt((double)var->value + step));
}

static void Script_Dec_f(void) { Script_Step(-1, "usage: dec <variable>\n"); }
static void Script_Inc_f(void) { Script_Step(1, "usage: inc <variable>\n"); }

// Both arguments must be existing cvars. The source's cached number is copied as an integer, so
// neither its text nor a fraction is carried over.
static void Script_Mov_f(void) {
    if (Cmd_ArgCount() != 3) {
        Con_Message("usage: mov <dst> <src>\n");
        return;
    }
    cvar_t *dst = Script_Need(Cmd_ArgAt(1), "'%s' or not found\n");
    if (!dst) return;
    cvar_t *src = Script_Need(Cmd_ArgAt(2), "'%s' or not found\n");
    if (!src) return;
    Script_SetInt(dst->name, COM_FloatToInt(src->value));
}

static void Script_Add_f(void) {
    if (Cmd_ArgCount() != 3) {
        Con_Message("usage: add <dst> <src>\n");
        return;
    }
    cvar_t *dst = Script_Need(Cmd_ArgAt(1), "'%s' or not found\n");
    if (!dst) return;
    // With x at 1, "add x 2.5" stores "3.500000" in x and in "temp2". A word that is neither a
    // cvar nor a number counts as 0.
    Script_SetFloat(dst->name, dst->value + Script_FloatArg(Cmd_ArgAt(2)));
}

static void Script_Mul_f(void) {
    if (Cmd_ArgCount() != 3) {
        Con_Message("usage: mul <dst> <src>\n");
        Con_Message("       mul <dst> <value>\n");
        Con_Message(" will be <dst> = <dst> * <src> \n");
        return;
    }
    cvar_t *dst = Script_Need(Cmd_ArgAt(1), "'%s' or not found\n");
    if (!dst) return;
    Script_SetFloat(dst->name, dst->value * Script_FloatArg(Cmd_ArgAt(2)));
}

static void Script_Bound_f(void) {
    int argc = Cmd_ArgCount();
    if (argc < 2) {
        Con_Message("usage: bound <cvar> <min> <max>\n");
        Con_Message("       bound <cvar> <min>\n");
        Con_Message("       bound <cvar>\n");
        Con_Message(" Default <max> is 8192, default <min> is 0\n");
        return;
    }
    cvar_t *var = Script_Need(Cmd_ArgAt(1), "'%s' or not found\n");
    if (!var) return;
    float low = argc > 2 ? Script_FloatArg(Cmd_ArgAt(2)) : 0.0f;
    float high = argc > 3 ? Script_FloatArg(Cmd_ArgAt(3)) : 8192.0f;
    float value = var->value;
    // The lower limit is tested first and wins when the limits are crossed: with x at 7, "bound x
    // 10 5" gives 10.
    if (value < low)
        value = low;
    else if (value > high)
        value = high;
    Script_SetFloat(var->name, value);
}

static void Script_Concat_f(void) {
    if (Cmd_ArgCount() != 3) {
        Con_Message("usage: concat <cvar dst> <cvar value>\n");
        Con_Message("       concat <cvar dst> <string literal>\n");
        return;
    }
    cvar_t *dst = Script_Need(Cmd_ArgAt(1), "'%s' or not found\n");
    if (!dst) return;
    char text[SCRIPT_TEXT_SIZE];
    // The parts are joined in a local buffer because the store frees dst->string. Text past 1999
    // characters is cut off.
    snprintf(text, sizeof(text), "%s%s", dst->string, Script_TextArg(Cmd_ArgAt(2)));
    Script_SetResult(dst->name, text, false);
}

static void Script_Bit(bool set, const char *usage) {
    if (Cmd_ArgCount() != 3) {
        Con_Message("%s", usage);
        return;
    }
    cvar_t *dst = Script_Need(Cmd_ArgAt(1), "'%s' or not found\n");
    if (!dst) return;
    // Masked rather than taken mod 32, so a negative bit never shifts by a negative count.
    uint32_t mask = 1u << (Script_IntArg(Cmd_ArgAt(2)) & 31);
    // With the cvar at 1, bit 3 gives mask 8: "accum" makes 9 and "reset" then brings back 1.
    // Setting bit 31 shows up as a negative number.
    uint32_t bits = (uint32_t)COM_FloatToInt(dst->value);
    bits = set ? bits | mask : bits & ~mask;
    Script_SetInt(dst->name, (int)(int32_t)bits);
}

static void Script_Accum_f(void) { Script_Bit(true, "usage: accum <dst> <bit>\n"); }
static void Script_Reset_f(void) { Script_Bit(false, "usage: reset <dst> <bit>\n"); }

// The entity after the player slots up to the last one in use, with a targetname.
static const char *Script_TargetName(edict_t *ent) {
    // Null stands for a free entity as well as an empty name, so callers need one test.
    // Script_HasEntities must hold first, since it checks that a targetname field exists.
    if (ent->free) return nullptr;
    string_t name = *reinterpret_cast<string_t *>(ED_OptField(ent, pr_optfields.targetname));
    const char *text = PR_GetStringOrEmpty(name);
    return *text ? text : nullptr;
}

static bool Script_HasEntities(void) {
    return server.active && server.edicts && pr_global && pr_optfields.targetname;
}

static void Script_Trigger_f(void) {
    if (Cmd_ArgCount() != 2) {
        Con_Message("usage: trigger <trig> \n");
        return;
    }
    if (!Script_HasEntities()) return;
    const char *wanted = Cmd_ArgAt(1);
    edict_t *player = current_player;
    if (!player && server_static.clients) player = server_static.clients[0].edict;
    // A touch function may spawn entities: the end is read again every step.
    for (int n = server_static.maxclients + 1; n < server.num_edicts; n++) {
        edict_t *ent = EDICT_NUM(n);
        const char *name = Script_TargetName(ent);
        if (!name || Str_Compare(name, wanted)) continue;
        char shown[64];
        // The message is printed after the touch function, which may have changed the entity or
        // its name, so the name is copied first.
        Str_CopyBounded(shown, name, sizeof(shown));
        // self is the player, not the entity found. It is set again for each match because an
        // earlier touch function may have changed it.
        pr_global->self = PR_EdictToValue(player ? player : EDICT_NUM(0));
        if (ent->v->touch) {
            PR_ExecuteProgram(ent->v->touch);
            Con_Message("%d:%s Touch!\n", n, shown);
        } else {
            Con_Message("%d:%s\n", n, shown);
        }
    }
}

static void Script_TriggerList_f(void) {
    if (!Script_HasEntities()) return;
    for (int n = server_static.maxclients + 1; n < server.num_edicts; n++) {
        const char *name = Script_TargetName(EDICT_NUM(n));
        if (name) Con_Message("%d:%s\n", n, name);
    }
}

static void Script_Toggle_f(void) {
    int argc = Cmd_ArgCount();
    if (argc == 2) {
        // Going through Cvar_Set keeps the server announcement and the "coop"/"deathmatch"
        // exclusion. An unknown name reads as 0 and is then reported as not found.
        Cvar_Set(Cmd_ArgAt(1), Cvar_GetValue(Cmd_ArgAt(1)) != 0 ? "0" : "1");
    } else if (argc == 3) {
        // Counts up and wraps past the limit: "toggle x 2" steps through 0, 1, 2 and back to 0.
        float value = Cvar_GetValue(Cmd_ArgAt(1)) + 1;
        if (value > Script_FloatArg(Cmd_ArgAt(2))) value = 0;
        char text[64];
        snprintf(text, sizeof(text), "%f", value);
        Cvar_Set(Cmd_ArgAt(1), text);
    } else {
        Con_Message("toggle <cvar> : toggle cvar\n");
    }
}

static void Script_ToggleText_f(void) {
    if (Cmd_ArgCount() != 2) {
        Con_Message("usage: toggletext <cvar>\n");
        return;
    }
    cvar_t *var = Script_Need(Cmd_ArgAt(1), "'%s' or not found\n");
    if (!var) return;
    char text[CMD_LINE_SIZE];
    Str_CopyBounded(text, var->string, sizeof(text));
    for (char *p = text; *p; p++) {
        // 'a' (97) becomes 1, and 1 becomes 'a' again; codes 34 to 96, digits and capitals among
        // them, stay as they are. The signed reading makes bytes from 128 up negative, so they
        // take the first branch.
        int c = (signed char)*p;
        if (c < 34)
            c += 96;
        else if (c > 96)
            c -= 96;
        *p = (char)(uint8_t)c;
    }
    Script_SetResult(var->name, text, false);
}

static void Script_Slider_f(void) {
    int argc = Cmd_ArgCount();
    if (argc < 2) {
        Con_Message("usage: slider <cvar dst> <cvar value> <max>\n");
        Con_Message("       slider <cvar dst> <cvar value>\n");
        Con_Message("       slider <cvar dst>\n");
        Con_Message(" max default is 10, <cvar value> default is <cvar dst>\n");
        return;
    }
    // The source must exist, but when it is given separately the destination need not: the store
    // creates it.
    cvar_t *source = Script_Need(Cmd_ArgAt(argc > 2 ? 2 : 1), "'%s' or not found\n");
    if (!source) return;
    float maximum = argc > 3 ? Script_FloatArg(Cmd_ArgAt(3)) : 10.0f;
    Script_SetResult(Cmd_ArgAt(1), Menu_FormatSliderText(maximum, source->value), false);
}

static void Script_Combobox_f(void) {
    if (Cmd_ArgCount() != 4) {
        Con_Message("usage: combobox <cvar dst> <cvar string> <cvar index>\n");
        return;
    }
    cvar_t *dst = Script_Need(Cmd_ArgAt(1), "'%s' or not found\n");
    if (!dst) return;
    const char *list = Script_TextArg(Cmd_ArgAt(2));
    float index = Script_ReadFloat(Script_TextArg(Cmd_ArgAt(3)));
    char text[SCRIPT_TEXT_SIZE];
    int length = 0, item = 0;
    for (const char *p = list;; p++) {
        // Items are separated by '!'. For "low!mid_high" and index 1, the first separator closes
        // item 0, which is dropped; the end of the list closes item 1 and yields "mid high".
        if (*p == '!' || !*p) {
            // The comparison is in float, so a fractional, negative or too large index matches no
            // item and the result is empty.
            if ((float)item == index) break;
            if (!*p) {
                length = 0;
                break;
            }
            item++;
            length = 0;
            continue;
        }
        if (length < SCRIPT_TEXT_SIZE - 1) text[length++] = *p == '_' ? ' ' : *p;
    }
    text[length] = 0;
    Script_SetResult(dst->name, text, false);
}

static void Script_Eval_f(void) {
    for (int i = 1; i < Cmd_ArgCount(); i++) Con_Message("exec -> %s \n", Cmd_ArgAt(i));
    Con_Message("\n");
}

void Cvar_RegisterScriptCommands(void) {
    Cmd_AddCommand("#", Script_Comment_f);
    Cmd_AddCommand("decho", Script_Decho_f);
    Cmd_AddCommand("set", Script_Set_f);
    Cmd_AddCommand("dec", Script_Dec_f);
    Cmd_AddCommand("mov", Script_Mov_f);
    Cmd_AddCommand("inc", Script_Inc_f);
    Cmd_AddCommand("add", Script_Add_f);
    Cmd_AddCommand("mul", Script_Mul_f);
    Cmd_AddCommand("bound", Script_Bound_f);
    Cmd_AddCommand("concat", Script_Concat_f);
    Cmd_AddCommand("accum", Script_Accum_f);
    Cmd_AddCommand("reset", Script_Reset_f);
    Cmd_AddCommand("trigger", Script_Trigger_f);
    Cmd_AddCommand("triggerlist", Script_TriggerList_f);
    Cmd_AddCommand("toggle", Script_Toggle_f);
    Cmd_AddCommand("toggletext", Script_ToggleText_f);
    Cmd_AddCommand("slider", Script_Slider_f);
    Cmd_AddCommand("combobox", Script_Combobox_f);
    Cmd_AddCommand("cvarlist", Cvar_CvarList_f);
    Cmd_AddCommand("eval", Script_Eval_f);
}

// ---------------------------------------------------------------- conditions

void Cond_Push(int value) {
    if (cond_depth >= COND_STACK_SIZE) {
        Con_Message("doif: Stack overflow. The following execution will be erroneous.\n");
        return;
    }
    cond_stack[cond_depth++] = value;
    Con_DevMessage("pushing %i - stack size %i\n", value, cond_depth);
}

void Cond_Pop(void) {
    if (cond_depth <= 0) {
        Con_Message("doif: Stack underflow. Too many endifs?\n");
        return;
    }
    cond_depth--;
    Con_DevMessage("popping - stack size %i\n", cond_depth);
}

int Cond_Top(void) { return cond_depth > 0 ? cond_stack[cond_depth - 1] : 0; }

// Turns 1 into -1 and back. An entry of -2 must not come here: it would become 2, which
// Cond_FilterLine does not treat as false.
void Cond_Flip(void) {
    if (cond_depth <= 0) return;
    int old = cond_stack[cond_depth - 1];
    cond_stack[cond_depth - 1] = -old;
    Con_DevMessage("flipping from %ito %i\n", old, -old);
}

int Cond_Depth(void) { return cond_depth; }

void Cond_Clear(void) { cond_depth = 0; }

void Cond_Doif_f(void) {
    if (Cmd_ArgCount() != 4) {
        Con_Message("doif val1 <|>|=|<=|>= val2 : your typical if statement\n");
        return;
    }
    const char *left = Cmd_ArgAt(1), *op = Cmd_ArgAt(2), *right = Cmd_ArgAt(3);
    double a = Str_ToFloat(left), b = Str_ToFloat(right);
    bool holds;
    // "=" compares texts, the other operators compare numbers: "1 = 1.0" fails while "1 == 1.0"
    // holds. Operands are used as they stand, without a cvar lookup.
    if (!Str_Compare(op, "="))
        holds = !Str_Compare(left, right);
    else if (!Str_Compare(op, "=="))
        holds = a == b;
    else if (!Str_Compare(op, "<"))
        holds = a < b;
    else if (!Str_Compare(op, ">"))
        holds = a > b;
    else if (!Str_Compare(op, "<="))
        holds = a <= b;
    else if (!Str_Compare(op, ">="))
        holds = a >= b;
    else {
        Con_Message("doif val1 <|>|=|<=|>=|== val2 : your typical if statement\n");
        return;
    }
    Cond_Push(holds ? 1 : -1);
}

bool Cond_FilterLine(void) {
    if (cond_depth <= 0 || Cmd_ArgCount() < 1) return false;
    const char *word = Cmd_ArgAt(0);
    // "endif" and "else" are handled before the false-branch test below; otherwise a false branch
    // would swallow the very line that ends it.
    if (!Str_CompareNoCase(word, "endif")) {
        Cond_Pop();
        return true;
    }
    if (!Str_CompareNoCase(word, "else")) {
        if (Cond_Top() != -2) Cond_Flip();
        return true;
    }
    int top = Cond_Top();
    if (top == -1 || top == -2) {
        // A skipped "doif" is not evaluated but still pushes, so that its own "endif" has an entry
        // to pop. From [-1] a nested "doif" gives [-1, -2], its "else" changes nothing, its
        // "endif" returns to [-1], and the outer "else" makes [1].
        if (!Str_CompareNoCase(word, "doif")) Cond_Push(-2);
        return true;
    }
    return false;
}

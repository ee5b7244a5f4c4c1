// Progs loading, definitions and edicts: the loader with its checks, the edict table,
// the checked value conversions and engine strings, value texts, save blocks, map spawn.
#include "server/progs.h"

#include <cstdlib>
#include <cstring>
#include <cmath>

#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "core/sizebuf.h"
#include "core/sys.h"
#include "core/zone.h"
#include "server/server.h"
#include "server/world.h"

// Turns a progs file into checked, aligned tables and keeps the entities that run on it.
// PR_LoadProgs hands the bytes to PR_BindProgs, which fills progs and the global pointers;
// ED_AllocTable then needs the field block size found there, and ED_LoadFromFile fills edicts from
// the map text and runs their spawn functions. Progs code sees entities, pointers and strings as
// plain integers, so engine code converts through the checked helpers here. Save blocks go out
// through ED_Save and ED_SaveGlobals and come back through the two parsers, which share
// ED_AssignKeyValue.
progs_t progs;
prword_t *pr_globals;
progsglobals_t *pr_global;
// Distance between two entity values as progs code counts them, which is not sizeof(edict_t). It
// starts as the header alone, and PR_BindProgs adds the file's own fields.
int32_t pr_edict_size = PR_EDICT_HEADER_BYTES;
pr_optfields_t pr_optfields;

// Reciprocal of the entity stride for the interpreter's checked decodes.
uint64_t pr_edict_recip;
// ED_AllocTable points this just behind the edict records, in the same hunk block; each edict's v
// points at its own stretch of it.
prword_t *pr_field_table;   // the field blocks of all edicts, one after another

// PR_BindProgs writes both value and string directly from the header CRC, so whatever was set
// before a load is replaced by it.
cvar_t old_progsdat = {"old_progsdat", "0", 0, 0, 0, 0, nullptr};
cvar_t nomonsters = {"nomonsters", "0", 0, 0, 0, 0, nullptr};
cvar_t gamecfg = {"gamecfg", "0", 0, 0, 0, 0, nullptr};
cvar_t scratch1 = {"scratch1", "0", 0, 0, 0, 0, nullptr};
cvar_t scratch2 = {"scratch2", "0", 0, 0, 0, 0, nullptr};
cvar_t scratch3 = {"scratch3", "0", 0, 0, 0, 0, nullptr};
cvar_t scratch4 = {"scratch4", "0", 0, 0, 0, 0, nullptr};
cvar_t savedgamecfg = {"savedgamecfg", "0", 1, 0, 0, 0, nullptr};
cvar_t saved1 = {"saved1", "0", 1, 0, 0, 0, nullptr};
cvar_t saved2 = {"saved2", "0", 1, 0, 0, 0, nullptr};
cvar_t saved3 = {"saved3", "0", 1, 0, 0, 0, nullptr};
cvar_t saved4 = {"saved4", "0", 1, 0, 0, 0, nullptr};

// ---------------------------------------------------------------------------------------
// Engine strings: numbers -1, -2, ... name slots of this table. A hash from the buffer's
// address back to its slot gives one buffer one number, so builtins that return the same
// temporary buffer every call do not use up slots.

static const char *pr_engine_strings[PR_MAX_ENGINE_STRINGS];
// A high-water mark: releasing a string does not lower it, so slots below it may be null. Code
// that reads a slot must allow for that.
static int pr_engine_string_count;   // slots ever used since the load
// A stack of released slots, of which the first pr_engine_free_count entries count.
// PR_SetEngineString takes from its top before it opens a new slot.
static int pr_engine_free[PR_MAX_ENGINE_STRINGS];
static int pr_engine_free_count;

// With twice as many cells as slots, live entries fill at most half the table. A probe that meets
// no empty cell has therefore passed a HASH_GONE cell it can reuse.
constexpr int PR_STRING_HASH_SIZE = PR_MAX_ENGINE_STRINGS * 2;   // a power of two
// Cells hold slot + 1 so that 0 can mean empty, which lets PR_ResetEngineStrings clear the table
// by filling it with zeros.
constexpr int32_t HASH_EMPTY = 0, HASH_GONE = -1;                 // else slot + 1
static int32_t pr_string_hash[PR_STRING_HASH_SIZE];

// Buffer addresses tend to share their low bits through alignment, so the higher bits are folded
// in before the mask picks a cell. The hash covers the address and not the characters: equal texts
// in two buffers get two numbers.
static uint32_t PR_HashPointer(const char *text) {
    uint64_t x = (uint64_t)(uintptr_t)text;
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 29;
    return (uint32_t)x & (PR_STRING_HASH_SIZE - 1);
}

// Makes all earlier negative string numbers meaningless, so it belongs to a load, when the globals
// and fields that held them are replaced too. The free stack needs no clearing because its count
// rules it.
static void PR_ResetEngineStrings(void) {
    Mem_Fill(pr_engine_strings, 0, sizeof(pr_engine_strings));
    Mem_Fill(pr_string_hash, 0, sizeof(pr_string_hash));
    pr_engine_string_count = 0;
    pr_engine_free_count = 0;
}

// Compares addresses as integers, since ordering pointers into unrelated objects has no defined
// result in C++.
static bool PR_InStringBlock(const char *text) {
    uintptr_t p = (uintptr_t)text, base = (uintptr_t)progs.strings;
    return progs.strings && p >= base && p < base + (uintptr_t)progs.strings_size;
}

// Gives a text its number: 0 for null, the offset for a text inside the string block, else a
// negative slot number, -1 for slot 0 and -2 for slot 1. The table keeps the pointer and copies
// nothing, so the buffer must outlive the number, and rewriting the buffer changes what the number
// reads as.
string_t PR_SetEngineString(const char *text) {
    if (!text) return 0;
    if (PR_InStringBlock(text)) return (string_t)((uintptr_t)text - (uintptr_t)progs.strings);
    uint32_t h = PR_HashPointer(text);
    int32_t tomb = -1;
    for (int probe = 0; probe < PR_STRING_HASH_SIZE; probe++, h = (h + 1) & (PR_STRING_HASH_SIZE - 1)) {
        int32_t e = pr_string_hash[h];
        if (e == HASH_EMPTY) break;
        if (e == HASH_GONE) {
            // The first released cell is remembered for reuse, but the search goes on: the same
            // address may sit further along the chain, and stopping here would give one buffer two
            // numbers.
            if (tomb < 0) tomb = (int32_t)h;
            continue;
        }
        if (pr_engine_strings[e - 1] == text) return -e;
    }
    int slot;
    if (pr_engine_free_count) {
        slot = pr_engine_free[--pr_engine_free_count];
    } else {
        if (pr_engine_string_count >= PR_MAX_ENGINE_STRINGS)
            Host_Error("PR_SetEngineString: too many engine strings");
        slot = pr_engine_string_count++;
    }
    pr_engine_strings[slot] = text;
    // Without a remembered cell, h still stands on the empty cell that ended the search.
    pr_string_hash[tomb >= 0 ? (uint32_t)tomb : h] = slot + 1;
    return -(slot + 1);
}

// Frees the slot for another text, so copies of the number still held by progs code may later read
// as a different string. Block offsets and numbers without a live slot are ignored.
void PR_ReleaseEngineString(string_t value) {
    if (value >= 0) return;
    // Widened before negating, because the lowest int32 has no positive counterpart: -2147483648
    // becomes slot 2147483647, which the next test refuses.
    int64_t slot = -(int64_t)value - 1;
    // The null test also stops a second release of the same number, which would push the slot
    // twice and hand it to two texts.
    if (slot >= pr_engine_string_count || !pr_engine_strings[slot]) return;
    const char *text = pr_engine_strings[slot];
    uint32_t h = PR_HashPointer(text);
    for (int probe = 0; probe < PR_STRING_HASH_SIZE; probe++, h = (h + 1) & (PR_STRING_HASH_SIZE - 1)) {
        int32_t e = pr_string_hash[h];
        if (e == HASH_EMPTY) break;
        if (e == slot + 1) {
            // Marked as gone and not as empty, since an empty cell ends a probe and would hide
            // entries stored further along the same chain.
            pr_string_hash[h] = HASH_GONE;
            break;
        }
    }
    pr_engine_strings[slot] = nullptr;
    pr_engine_free[pr_engine_free_count++] = (int)slot;
}

// Null means a block offset, a slot not yet used or a released one; callers choose between an
// empty text and a fault.
const char *PR_EngineStringBuffer(string_t value) {
    if (value >= 0) return nullptr;
    int64_t slot = -(int64_t)value - 1;
    if (slot >= pr_engine_string_count) return nullptr;
    return pr_engine_strings[slot];
}

// The forgiving form, for dumps, saves and map spawning: a bad number reads as an empty text.
// PR_GetString raises a fault for the same number.
const char *PR_GetStringOrEmpty(string_t value) {
    if (value >= 0) return value < progs.strings_size ? progs.strings + value : "";
    const char *text = PR_EngineStringBuffer(value);
    return text ? text : "";
}

const char *PR_GetString(string_t value) {
    if (value >= 0) {
        // Being inside the block is enough, because PR_BindProgs refuses a block whose last byte
        // is not zero; a text starting at any offset therefore ends within it.
        if (value < progs.strings_size) return progs.strings + value;
    } else if (const char *text = PR_EngineStringBuffer(value)) {
        return text;
    }
    PR_Fault("PR_GetString: bad string %i", value);
}

// ---------------------------------------------------------------------------------------
// Entities and pointers.

edict_t *EDICT_NUM(int n) {
    // The bound is max_edicts and not num_edicts, because ED_Alloc fetches the slot at num_edicts
    // before it raises the count.
    if (n < 0 || n >= server.max_edicts || !server.edicts) Host_Error("EDICT_NUM: bad number %i", n);
    return &server.edicts[n];
}

// Index of the record a pointer names, or -1 when it lies before the table or between two records.
// There is no upper bound here, so each caller applies its own: num_edicts in NUM_FOR_EDICT,
// max_edicts in PR_EdictToValue.
static int64_t ED_IndexOf(const edict_t *ed) {
    if (!server.edicts) return -1;
    intptr_t d = (intptr_t)(uintptr_t)ed - (intptr_t)(uintptr_t)server.edicts;
    if (d < 0 || d % (intptr_t)sizeof(edict_t)) return -1;
    return d / (intptr_t)sizeof(edict_t);
}

int NUM_FOR_EDICT(const edict_t *ed) {
    int64_t n = ED_IndexOf(ed);
    if (n < 0 || n >= server.num_edicts) Sys_Fatal("NUM_FOR_EDICT: bad pointer");
    return (int)n;
}

entval_t PR_EdictToValue(const edict_t *ed) {
    int64_t n = ED_IndexOf(ed);
    if (n < 0 || n >= server.max_edicts) Sys_Fatal("PR_EdictToValue: bad pointer");
    // With a stride of 400, edict 3 becomes 1200. The world is 0 whatever the stride.
    return (entval_t)(n * pr_edict_size);
}

edict_t *PR_EdictFromValueOrNull(entval_t value) {
    // Unsigned, so a negative value turns into a very large one and meets the same remainder and
    // slot tests as a positive value that is too big.
    uint32_t u = (uint32_t)value;
    uint32_t n = u / (uint32_t)pr_edict_size;
    if (u % (uint32_t)pr_edict_size || n >= (uint32_t)server.max_edicts || !server.edicts) return nullptr;
    return &server.edicts[n];
}

edict_t *PR_EdictFromValue(entval_t value) {
    edict_t *ed = PR_EdictFromValueOrNull(value);
    if (!ed) PR_Fault("PR_EdictFromValue: bad entity value %i", value);
    return ed;
}

// Translates a field pointer of the progs, edict * stride + header + word * 4, into real storage,
// which is laid out differently. With a stride of 400, a pointer 1200 + header + 40 means word 10
// of edict 3, and a width of 3 then needs at least 13 entity fields. Words the engine added beyond
// the file's own fields are refused, as are the header and unaligned offsets.
prword_t *PR_PointerToWords(int32_t pointer, int width) {
    uint32_t u = (uint32_t)pointer;
    uint32_t n = u / (uint32_t)pr_edict_size;
    uint32_t r = u - n * (uint32_t)pr_edict_size;
    // The header test has to come before the subtractions below: they are unsigned, and an offset
    // inside the header would wrap to a huge number.
    if (n >= (uint32_t)server.max_edicts || !server.edicts || r < (uint32_t)PR_EDICT_HEADER_BYTES ||
        (r - PR_EDICT_HEADER_BYTES) % 4 ||
        (r - PR_EDICT_HEADER_BYTES) / 4 + (uint32_t)width > (uint32_t)progs.entity_fields)
        PR_Fault("PR_PointerToWords: bad pointer %i", pointer);
    return ED_FieldWords(&server.edicts[n]) + (r - PR_EDICT_HEADER_BYTES) / 4;
}

// Must follow PR_BindProgs, which sets field_block_words. One hunk block holds the MAX_EDICTS
// records first and then their field blocks, all zeroed. num_edicts is left to the caller.
void ED_AllocTable(void) {
    int64_t fbw = progs.field_block_words;
    // Computed in 64 bits and limited before the cast, because the hunk takes its size as an int.
    int64_t bytes = (int64_t)MAX_EDICTS * ((int64_t)sizeof(edict_t) + fbw * 4);
    if (bytes > 0x7fff0000) Sys_Fatal("ED_AllocTable: edict table too large");
    byte *block = (byte *)Hunk_AllocName((int)bytes, "edicts");
    Mem_Fill(block, 0, (size_t)bytes);
    server.edicts = reinterpret_cast<edict_t *>(block);
    pr_field_table = reinterpret_cast<prword_t *>(block + (int64_t)MAX_EDICTS * (int64_t)sizeof(edict_t));
    for (int i = 0; i < MAX_EDICTS; i++)
        server.edicts[i].v = reinterpret_cast<entvars_t *>(pr_field_table + (int64_t)i * fbw);
    server.max_edicts = MAX_EDICTS;
}

// Clears the whole block, engine words past the progs' fields included, and marks the edict as in
// use. free_time keeps its old value, which does not matter while free is 0.
void ED_ResetFields(edict_t *ed) {
    Mem_Fill(ed->v, 0, (size_t)progs.field_block_words * 4);
    ed->free = 0;
}

// A free edict qualifies at once if it was freed before grace_start, otherwise after delay
// seconds. With 2 and 0.5, one freed at 1.5 can be taken immediately, while one freed at 10 has to
// wait until after 10.5.
static bool ED_FreeSince(const edict_t *ed, float grace_start, double delay) {
    return ed->free && (ed->free_time < grace_start || server.time - ed->free_time > delay);
}

// Tries the gentlest source first: a slot free long enough, a new slot at the end, a recently
// freed slot, an edict flagged as reusable, then a flying one. The later steps start once the
// table is full, and the last two may take an entity that is still in use. A returned edict has
// zeroed fields; total failure ends the program.
edict_t *ED_Alloc(void) {
    // Slot 0 is the world and slots 1 to maxclients belong to the clients, so neither is ever
    // handed out.
    int first = server_static.maxclients + 1;
    for (int i = first; i < server.num_edicts; i++) {
        edict_t *e = &server.edicts[i];
        if (ED_FreeSince(e, 2, 0.5)) {
            ED_ResetFields(e);
            return e;
        }
    }
    if (server.num_edicts < MAX_EDICTS) {
        edict_t *e = EDICT_NUM(server.num_edicts);
        server.num_edicts++;
        ED_ResetFields(e);
        return e;
    }
    // With no slots left to add, the wait shrinks to 0.05 seconds, and anything freed before 32
    // seconds of map time needs none.
    for (int i = first; i < server.num_edicts; i++) {
        edict_t *e = &server.edicts[i];
        if (ED_FreeSince(e, 32, 0.05)) {
            ED_ResetFields(e);
            return e;
        }
    }
    // No test of free here: the first edict carrying EF_REUSABLE is overwritten even if it is
    // active, and references to it then mean the new entity.
    for (int i = first; i < server.num_edicts; i++) {
        edict_t *e = &server.edicts[i];
        if (PR_FloatToInt(e->v->effects) & EF_REUSABLE) {
            ED_ResetFields(e);
            return e;
        }
    }
    for (int i = first; i < server.num_edicts; i++) {
        edict_t *e = &server.edicts[i];
        int mt = PR_FloatToInt(e->v->movetype);
        bool flying = mt == MOVETYPE_FLY || mt == MOVETYPE_FLYMISSILE || mt == MOVETYPE_BOUNCE ||
                      mt == MOVETYPE_BOUNCEMISSILE;
        // Among movers of the four flying types, those with EF_DIMLIGHT are spared.
        if (!(PR_FloatToInt(e->v->effects) & EF_DIMLIGHT) && flying) {
            Con_DevMessage("Fly entity removed by engine, MAX_EDICTS error\n");
            ED_ResetFields(e);
            return e;
        }
    }
    Sys_Fatal("ED_Alloc: no free edicts");
}

// Unlinks from the world first, then marks the edict free and resets selected fields. The others,
// classname among them, keep their values until ED_ResetFields runs when the slot is taken again.
// free_time starts the wait that ED_FreeSince measures.
void ED_Release(edict_t *ed) {
    SV_UnlinkEntity(ed);
    ed->free = 1;
    entvars_t *v = ed->v;
    v->model = 0;
    v->take_damage = DAMAGE_NO;
    v->model_index = 0;
    v->colormap = 0;
    v->skin = 0;
    v->frame = 0;
    Vec_Clear(v->origin);
    Vec_Clear(v->angles);
    v->solid = SOLID_NOT;
    v->next_think = -1;
    ed->free_time = (float)server.time;
}

// ---------------------------------------------------------------------------------------
// Loading.

[[noreturn]] static void PR_LoadFault(const char *format, ...) MV_PRINTF(1, 2);
static void PR_LoadFault(const char *format, ...) {
    char text[1024];
    COM_FORMAT_ARGS(text, format);
    Sys_Fatal("PR_LoadProgs: %s", text);
}

static const byte *PR_Section(const byte *data, int size, const int32_t *header, int ofs_word, int count_word,
                              int record, const char *what) {
    // Offset and count come straight from the file, so they are widened before the span check. The
    // returned pointer may have any alignment, which is why the readers go byte by byte through
    // the LE_ helpers.
    int64_t ofs = header[ofs_word], count = header[count_word];
    if (!COM_SpanFits(ofs, count, record, size))
        PR_LoadFault("%s out of bounds (offset %lld, count %lld, file %i bytes)", what, (long long)ofs,
                     (long long)count, size);
    return data + ofs;
}

static void PR_PrintBar(const char *before) {
    char bar[28];
    // One start byte, 25 middle bytes, one end byte and the terminator fill the 28 exactly.
    bar[0] = 29;
    for (int i = 1; i <= 25; i++) bar[i] = 30;
    bar[26] = 31;
    bar[27] = 0;
    Con_Message("%s%s\n\n", before, bar);
}

static bool PR_GoodName(int32_t s) { return s >= 0 && s < progs.strings_size; }

// Needs the string block and the counts in progs to be set already. Fields are held to
// entity_fields and not to the larger engine block, so a definition cannot name a word that the
// progs does not own.
static void PR_ReadDefs(const byte *p, int count, ddef_t *out, bool fields) {
    for (int i = 0; i < count; i++, p += PROGS_DEF_BYTES) {
        ddef_t *d = &out[i];
        d->type = LE_UShort(p);
        if (fields && (d->type & DEF_SAVEGLOBAL)) Sys_Fatal("PR_LoadProgs: pr_fielddefs[i].type & DEF_SAVEGLOBAL");
        d->ofs = LE_UShort(p + 2);
        d->s_name = LE_Long(p + 4);
        const char *what = fields ? "field" : "global";
        // Must precede the span check, whose message prints the name.
        if (!PR_GoodName(d->s_name)) PR_LoadFault("%s definition %i has a bad name", what, i);
        int64_t limit = fields ? progs.entity_fields : progs.num_globals;
        // The save flag is stripped first, or a saved vector would be taken for a single word.
        // With 100 words, a vector at 97 fits and one at 98 does not.
        if (!COM_SpanFits(d->ofs, PR_TypeSize(d->type & ~DEF_SAVEGLOBAL), 1, limit))
            PR_LoadFault("%s definition %i (%s) lies outside the %s", what, i, progs.strings + d->s_name,
                         fields ? "entity fields" : "globals");
    }
}

static void PR_ReadFunctions(const byte *p, int count) {
    for (int i = 0; i < count; i++, p += PROGS_FUNCTION_BYTES) {
        dfunction_t *f = &progs.functions[i];
        f->first_statement = LE_Long(p);
        f->parm_start = LE_Long(p + 4);
        f->locals = LE_Long(p + 8);
        f->file_profile = LE_Long(p + 12);
        f->s_name = LE_Long(p + 16);
        f->s_file = LE_Long(p + 20);
        f->numparms = LE_Long(p + 24);
        for (int j = 0; j < 8; j++) f->parm_size[j] = p[28 + j];
        f->profile = 0;
        if (!PR_GoodName(f->s_name) || !PR_GoodName(f->s_file)) PR_LoadFault("function %i has a bad name", i);
        const char *name = progs.strings + f->s_name;
        if (f->first_statement < 0) {
            // builtins run no statements and take no frame: only their number matters
            int64_t n = -(int64_t)f->first_statement;
            // Negating the lowest int32 gives 2147483648, one more than the field can hold, hence
            // the 64-bit step and the clamp.
            f->builtin = n > 0x7fffffff ? 0x7fffffff : (int32_t)n;
            continue;
        }
        f->builtin = -1;
        // A start equal to num_statements passes, since PR_ReadStatements places a closing OP_DONE
        // at that index.
        if (f->first_statement > progs.num_statements)
            PR_LoadFault("function %i (%s) starts outside the statements", i, name);
        if (!COM_SpanFits(f->parm_start, f->locals, 1, progs.num_globals))
            PR_LoadFault("function %i (%s) has its locals outside the globals", i, name);
        if (f->numparms < 0 || f->numparms > PR_MAX_PARMS)
            PR_LoadFault("function %i (%s) has %i parameters", i, name, f->numparms);
        int words = 0;
        for (int j = 0; j < f->numparms; j++) {
            if (f->parm_size[j] > 3) PR_LoadFault("function %i (%s) has a bad parameter size", i, name);
            // Parameters arrive in slots three words apart but are packed in the locals. With
            // sizes 1 and 3, the four packed words come from OFS_PARM0 + 0, 3, 4 and 5.
            for (int k = 0; k < f->parm_size[j]; k++) f->parm_from[words++] = (uint8_t)(OFS_PARM0 + 3 * j + k);
        }
        f->parm_words = (uint8_t)words;
        // Parameters occupy the start of the locals, so a function declaring fewer locals than
        // parameter words would have them written outside its own range.
        if (words > f->locals) PR_LoadFault("function %i (%s) has parameters outside its locals", i, name);
    }
}

// Checks one operand against the shape of its opcode, at load time. global_words is the limit and
// not num_globals, so code may address the engine's fixed words even when the file holds fewer
// globals.
static bool PR_OperandOk(int use, int index, uint16_t value) {
    switch (use) {
    case OPND_G1: return value < progs.global_words;
    case OPND_G3: return (int)value + 3 <= progs.global_words;
    // One word is enough here: the two read after it fall, at worst, into the PR_GLOBAL_SLACK
    // words behind the block.
    case OPND_RESULT: return value < progs.global_words;
    case OPND_JUMP: {
        // Read back as signed, 0xFFFE is -2, so a jump in statement 10 goes to 8. A target equal
        // to num_statements lands on the closing OP_DONE.
        int target = index + (int16_t)value;
        return target >= 0 && target <= progs.num_statements;
    }
    default: return true;
    }
}

static void PR_ReadStatements(const byte *p, int count) {
    for (int i = 0; i < count; i++, p += PROGS_STATEMENT_BYTES) {
        dstatement_t *s = &progs.statements[i];
        s->op = LE_UShort(p);
        s->a = LE_UShort(p + 2);
        s->b = LE_UShort(p + 4);
        s->c = LE_UShort(p + 6);
        // an unknown opcode is refused when it runs ("Bad opcode"), before it reads anything
        if (s->op >= OP_COUNT) continue;
        const opcode_shape_t &shape = pr_opshapes[s->op];
        if (!PR_OperandOk(shape.a, i, s->a) || !PR_OperandOk(shape.b, i, s->b) || !PR_OperandOk(shape.c, i, s->c))
            PR_LoadFault("statement %i (%s) has an operand outside the globals or statements", i,
                         pr_opnames[s->op]);
    }
    // Code that runs past the last statement meets this and returns, so it does not read beyond
    // the array. The array is allocated one record longer to hold it.
    progs.statements[count] = dstatement_t{OP_DONE, 0, 0, 0};
}

// Checks the whole header and all section bounds against the file before replacing the current
// progs, then copies the sections to the hunk and fills the tables. The data is not referred to
// afterwards. A failed check ends the program, so callers get no error result.
void PR_BindProgs(const byte *data, int size) {
    if (!data || size < PROGS_HEADER_BYTES) PR_LoadFault("file too short for a header (%i bytes)", size);
    int32_t header[PH_WORD_COUNT];
    for (int i = 0; i < PH_WORD_COUNT; i++) header[i] = LE_Long(data + 4 * i);

    PR_PrintBar("\n\nprogs.dat ");
    if (header[PH_CRC] == PROGS_CRC_CLASSIC) {
        old_progsdat.value = 1;
        old_progsdat.string = "1";
        Con_Message("HevroZerak or Standard Zerak Compatible Mod. CRC is %i\n", header[PH_CRC]);
    } else if (header[PH_CRC] == PROGS_CRC_EXTENDED) {
        old_progsdat.value = 0;
        old_progsdat.string = "0";
        Con_Message("Enhanced Morvasen Mod found. CRC is %i.\n", header[PH_CRC]);
    } else {
        Sys_Fatal("progs.dat system vars not supported by engine.");
    }
    PR_PrintBar("\n");

    // every section is checked against the file before anything is read from it
    const byte *st = PR_Section(data, size, header, PH_OFS_STATEMENTS, PH_NUM_STATEMENTS, PROGS_STATEMENT_BYTES, "statements");
    const byte *gd = PR_Section(data, size, header, PH_OFS_GLOBALDEFS, PH_NUM_GLOBALDEFS, PROGS_DEF_BYTES, "global definitions");
    const byte *fd = PR_Section(data, size, header, PH_OFS_FIELDDEFS, PH_NUM_FIELDDEFS, PROGS_DEF_BYTES, "field definitions");
    const byte *fn = PR_Section(data, size, header, PH_OFS_FUNCTIONS, PH_NUM_FUNCTIONS, PROGS_FUNCTION_BYTES, "functions");
    const byte *sb = PR_Section(data, size, header, PH_OFS_STRINGS, PH_NUM_STRINGS, 1, "string block");
    const byte *gl = PR_Section(data, size, header, PH_OFS_GLOBALS, PH_NUM_GLOBALS, 4, "globals");
    int32_t fields = header[PH_ENTITY_FIELDS];
    if (fields < 0 || fields > PR_MAX_FIELD_WORDS) PR_LoadFault("bad entity field count %i", fields);
    // The count test comes first, because an empty block would make the index -1.
    if (header[PH_NUM_STRINGS] < 1 || sb[header[PH_NUM_STRINGS] - 1] != 0)
        PR_LoadFault("string block does not end in a zero byte");

    PR_ResetEngineStrings();
    // Wipes every member, file_crc included, so anything a caller wants to add to progs has to be
    // stored after this function returns.
    progs = progs_t{};
    progs.version = header[PH_VERSION];
    progs.crc = header[PH_CRC];
    progs.file_size = size;
    progs.num_statements = header[PH_NUM_STATEMENTS];
    progs.num_globaldefs = header[PH_NUM_GLOBALDEFS];
    progs.num_fielddefs = header[PH_NUM_FIELDDEFS];
    progs.num_functions = header[PH_NUM_FUNCTIONS];
    progs.strings_size = header[PH_NUM_STRINGS];
    progs.num_globals = header[PH_NUM_GLOBALS];
    // pr_global lays a fixed structure over the globals, so the block has at least the engine's
    // size even for a shorter file. The words the file does not supply stay zero.
    progs.global_words = progs.num_globals > PR_ENGINE_GLOBAL_WORDS ? progs.num_globals : PR_ENGINE_GLOBAL_WORDS;
    progs.entity_fields = fields;
    progs.field_block_words = fields > PR_ENGINE_FIELD_WORDS ? fields : PR_ENGINE_FIELD_WORDS;

    // aligned copies of every section; the engine's fixed words always exist
    progs.strings = (char *)Hunk_AllocName(progs.strings_size, "progstrings");
    Mem_Copy(progs.strings, sb, (size_t)progs.strings_size);
    progs.statements = (dstatement_t *)Hunk_AllocName((progs.num_statements + 1) * (int)sizeof(dstatement_t), "progcode");
    // The extra byte keeps the request above zero when a section is empty; the two allocations
    // below do the same.
    progs.globaldefs = (ddef_t *)Hunk_AllocName(progs.num_globaldefs * (int)sizeof(ddef_t) + 1, "progdefs");
    progs.fielddefs = (ddef_t *)Hunk_AllocName(progs.num_fielddefs * (int)sizeof(ddef_t) + 1, "progfields");
    progs.functions = (dfunction_t *)Hunk_AllocName(progs.num_functions * (int)sizeof(dfunction_t) + 1, "progfuncs");
    progs.globals = (prword_t *)Hunk_AllocName((progs.global_words + PR_GLOBAL_SLACK) * 4, "progglobals");
    Mem_Fill(progs.globals, 0, (size_t)(progs.global_words + PR_GLOBAL_SLACK) * 4);
    // Copied as raw 32-bit words, which leaves floats, strings and entity values bit for bit as
    // stored, whatever their type.
    for (int i = 0; i < progs.num_globals; i++) progs.globals[i].i = LE_Long(gl + 4 * i);

    pr_globals = progs.globals;
    pr_global = reinterpret_cast<progsglobals_t *>(progs.globals);
    // Uses the file's field count and not field_block_words, so the stride matches the fields the
    // progs declares while the storage may be larger. A file with 105 fields gives 420 bytes plus
    // the header.
    pr_edict_size = fields * 4 + PR_EDICT_HEADER_BYTES;
    // 2^32 divided by the stride, rounded up. For a stride of 400 that is 10737419, and 1200 *
    // 10737419 shifted right by 32 gives edict 3 without a division.
    pr_edict_recip = ((1ULL << 32) + (uint64_t)pr_edict_size - 1) / (uint64_t)pr_edict_size;

    // The order matters: these readers use the counts, the strings and global_words set above,
    // decoding follows the statement and function checks, and PR_BindEngineFields at the end looks
    // names up in the field definitions.
    PR_ReadStatements(st, progs.num_statements);
    PR_ReadFunctions(fn, progs.num_functions);
    PR_DecodeStatements();
    PR_ReadDefs(gd, progs.num_globaldefs, progs.globaldefs, false);
    PR_ReadDefs(fd, progs.num_fielddefs, progs.fielddefs, true);

    PR_ClearStacks();
    pr_xstatement = 0;
    PR_BindEngineFields();
}

void PR_LoadProgs(void) {
    uint16_t crc;
    CRC16_Start(&crc);
    cvar_t *var = Cvar_Lookup("mod_progs");
    const char *name = var && var->string ? var->string : "game.dat";
    // a name set from outside must not reach beyond the game tree
    byte *data = COM_IsSafePath(name) ? COM_LoadIntoHunk(name) : nullptr;
    if (!data) {
        Con_Message("%s not found, searching progs.dat\n", name);
        data = COM_LoadIntoHunk("progs.dat");
    }
    if (!data) Sys_Fatal("PR_LoadProgs: couldn't load progs.dat");
    // Taken right after the load, because com_filesize is a shared global that describes the
    // latest one.
    int size = com_filesize;
    Con_DevMessage("Programs occupy %iK.\n", size / 1024);
    CRC16_FeedBlock(&crc, data, size);
    PR_BindProgs(data, size);
    // Stored last because PR_BindProgs resets progs. This is the checksum of the file's bytes,
    // separate from progs.crc, which is a word read from the header.
    progs.file_crc = CRC16_Finish(crc);
}

// Looks up once, per load, the fields a progs may or may not define. Each offset is in bytes, and
// 0 means the progs has no such field; users must test for that before ED_OptField, as
// ED_SpawnStaticModelAlpha does.
void PR_BindEngineFields(void) {
    pr_optfields_t &o = pr_optfields;
    o.ammo_shells1 = ED_FieldOffset("ammo_shells1");
    o.ammo_nails1 = ED_FieldOffset("ammo_nails1");
    o.ammo_lava_nails = ED_FieldOffset("ammo_lava_nails");
    o.ammo_rockets1 = ED_FieldOffset("ammo_rockets1");
    o.ammo_multi_rockets = ED_FieldOffset("ammo_multi_rockets");
    o.ammo_cells1 = ED_FieldOffset("ammo_cells1");
    o.ammo_plasma = ED_FieldOffset("ammo_plasma");
    o.nodrawtoclient = ED_FieldOffset("nodrawtoclient");
    o.drawonlytoclient = ED_FieldOffset("drawonlytoclient");
    o.alpha = ED_FieldOffset("alpha");
    o.renderamt = ED_FieldOffset("renderamt");
    o.scale = ED_FieldOffset("scale");
    o.glow_size = ED_FieldOffset("glow_size");
    o.glow_red = ED_FieldOffset("glow_red");
    o.glow_green = ED_FieldOffset("glow_green");
    o.glow_blue = ED_FieldOffset("glow_blue");
    o.items2 = ED_FieldOffset("items2");
    o.gravity = ED_FieldOffset("gravity");
    o.gravityorg = ED_FieldOffset("gravityorg");
    o.autoanimagic = ED_FieldOffset("autoanimagic");
    o.autoanimagic_lowframe = ED_FieldOffset("autoanimagic_lowframe");
    o.targetname = ED_FieldOffset("targetname");
}

// ---------------------------------------------------------------------------------------
// Definitions.

static const char *PR_DefName(const ddef_t *d) { return progs.strings + d->s_name; }

// Returns the first match in file order. A vector and its first component share an offset, so the
// definition listed earlier decides the name and type shown.
ddef_t *ED_GlobalDefByOffset(int word) {
    for (int i = 0; i < progs.num_globaldefs; i++)
        if (progs.globaldefs[i].ofs == word) return &progs.globaldefs[i];
    return nullptr;
}

ddef_t *ED_FieldDefByOffset(int word) {
    for (int i = 0; i < progs.num_fielddefs; i++)
        if (progs.fielddefs[i].ofs == word) return &progs.fielddefs[i];
    return nullptr;
}

ddef_t *ED_FieldDefByName(const char *name) {
    for (int i = 0; i < progs.num_fielddefs; i++)
        if (!strcmp(PR_DefName(&progs.fielddefs[i]), name)) return &progs.fielddefs[i];
    return nullptr;
}

ddef_t *ED_GlobalDefByName(const char *name) {
    for (int i = 0; i < progs.num_globaldefs; i++)
        if (!strcmp(PR_DefName(&progs.globaldefs[i]), name)) return &progs.globaldefs[i];
    return nullptr;
}

dfunction_t *ED_FunctionByName(const char *name) {
    for (int i = 0; i < progs.num_functions; i++)
        if (!strcmp(progs.strings + progs.functions[i].s_name, name)) return &progs.functions[i];
    return nullptr;
}

// Null gives 0, the same number as the first function record, so a caller that must tell a failed
// lookup apart tests the pointer first.
int ED_FunctionNumber(const dfunction_t *f) { return f ? (int)(f - progs.functions) : 0; }

int ED_FieldOffset(const char *name) {
    ddef_t *d = ED_FieldDefByName(name);
    // Definitions count words and callers get bytes: a field at word 12 gives 48.
    return d ? d->ofs * 4 : 0;
}

int ED_GlobalOffset(const char *name) {
    ddef_t *d = ED_GlobalDefByName(name);
    return d ? d->ofs * 4 : 0;
}

// ---------------------------------------------------------------------------------------
// Value texts.

static const char *PR_FunctionName(int32_t fn) {
    if (fn < 0 || fn >= progs.num_functions) return nullptr;
    return progs.strings + progs.functions[fn].s_name;
}

static const char *PR_FieldName(int32_t word) {
    const ddef_t *d = ED_FieldDefByOffset(word);
    return d ? PR_DefName(d) : "";
}

// Text for people: 1.5 prints as "  1.5", and an entity value is divided by the stride to show its
// edict number. Most results share one static buffer, valid until the next call, while strings
// come back as their own pointer and are not cut to its size.
const char *PR_FormatValue(int type, const prword_t *value) {
    static char line[256];
    switch (type & ~DEF_SAVEGLOBAL) {
    case ev_void: return "void";
    case ev_string: return PR_GetStringOrEmpty(value->i);
    case ev_float: snprintf(line, sizeof(line), "%5.1f", value->f); break;
    case ev_vector:
        snprintf(line, sizeof(line), "'%5.1f %5.1f %5.1f'", value[0].f, value[1].f, value[2].f);
        break;
    case ev_entity: snprintf(line, sizeof(line), "entity %i", value->i / pr_edict_size); break;
    case ev_field: snprintf(line, sizeof(line), ".%s", PR_FieldName(value->i)); break;
    case ev_function: {
        const char *name = PR_FunctionName(value->i);
        if (name) snprintf(line, sizeof(line), "%s()", name);
        else snprintf(line, sizeof(line), "bad function %i", value->i);
        break;
    }
    case ev_pointer: return "pointer";
    default: snprintf(line, sizeof(line), "bad type %i", type & ~DEF_SAVEGLOBAL); break;
    }
    return line;
}

// Text for save files, in the form ED_AssignKeyValue reads back: plain numbers, bare field and
// function names, and edict numbers in place of entity values, which depend on the stride. Its
// buffer is separate from the one in PR_FormatValue.
const char *PR_FormatValueRaw(int type, const prword_t *value) {
    static char line[256];
    switch (type & ~DEF_SAVEGLOBAL) {
    case ev_void: return "void";
    case ev_string: return PR_GetStringOrEmpty(value->i);
    case ev_float: snprintf(line, sizeof(line), "%f", value->f); break;
    case ev_vector: snprintf(line, sizeof(line), "%f %f %f", value[0].f, value[1].f, value[2].f); break;
    case ev_entity: snprintf(line, sizeof(line), "%i", value->i / pr_edict_size); break;
    case ev_field: return PR_FieldName(value->i);
    case ev_function: {
        const char *name = PR_FunctionName(value->i);
        if (name) return name;
        snprintf(line, sizeof(line), "bad function %i", value->i);
        break;
    }
    default: snprintf(line, sizeof(line), "bad type %i", type & ~DEF_SAVEGLOBAL); break;
    }
    return line;
}

// Fills to 20 columns and then adds one more blank, so a 25-character operand is still parted from
// the next. The size tests leave room for the terminator when the text nearly fills the buffer.
static void PR_PadOperand(char *line, size_t size) {
    size_t n = strlen(line);
    while (n < 20 && n + 1 < size) line[n++] = ' ';
    if (n + 1 < size) line[n++] = ' ';
    line[n] = 0;
}

// Reuses one static buffer, so a trace that prints several operands must print each before asking
// for the next.
const char *PR_DescribeGlobal(int word) {
    static char line[1100];
    const ddef_t *d = ED_GlobalDefByOffset(word);
    if (!d) snprintf(line, sizeof(line), "%i(?]", word);
    else snprintf(line, sizeof(line), "%i(%s)%s", word, PR_DefName(d), PR_FormatValue(d->type, &pr_globals[word]));
    PR_PadOperand(line, sizeof(line));
    return line;
}

const char *PR_DescribeGlobalName(int word) {
    static char line[1100];
    const ddef_t *d = ED_GlobalDefByOffset(word);
    if (!d) snprintf(line, sizeof(line), "%i(?]", word);
    else snprintf(line, sizeof(line), "%i(%s)", word, PR_DefName(d));
    PR_PadOperand(line, sizeof(line));
    return line;
}

// The fields a dump or a save shows: not the first definition, not the vector component
// names (next-to-last character '_'), not all-zero values.
static bool ED_FieldShown(const ddef_t *d, const prword_t *fields) {
    const char *name = PR_DefName(d);
    size_t len = strlen(name);
    // This drops names such as origin_x, whose values are already covered by the vector itself.
    // The length test keeps the index valid for one-letter names.
    if (len >= 2 && name[len - 2] == '_') return false;
    const prword_t *v = &fields[d->ofs];
    // Tests bits and not float values, so a negative zero counts as set and is written.
    for (int j = 0; j < PR_TypeSize(d->type & ~DEF_SAVEGLOBAL); j++)
        if (v[j].i) return true;
    return false;
}

void ED_Dump(edict_t *ed) {
    if (ed->free) {
        Con_Message("FREE\n");
        return;
    }
    Con_Message("\nEDICT %i:\n", (int)ED_IndexOf(ed));
    const prword_t *fields = ED_FieldWords(ed);
    for (int i = 1; i < progs.num_fielddefs; i++) {
        const ddef_t *d = &progs.fielddefs[i];
        if (!ED_FieldShown(d, fields)) continue;
        const char *name = PR_DefName(d);
        // Aligns values at column 15: "classname" gets 6 blanks. Clamped at 0, because printf
        // takes a negative width as left-justified padding.
        int pad = 15 - (int)strlen(name);
        Con_Message("%s%*s%s\n", name, pad > 0 ? pad : 0, "", PR_FormatValue(d->type, &fields[d->ofs]));
    }
}

void ED_DumpNumber(int n) { ED_Dump(EDICT_NUM(n)); }

void ED_Save(FILE *file, edict_t *ed) {
    fprintf(file, "{\n");
    // A free edict still writes an empty pair of braces, which keeps the blocks in step with the
    // edict numbers. ED_ParseEdict marks an edict free when its block is empty.
    if (ed->free) {
        fprintf(file, "}\n");
        return;
    }
    const prword_t *fields = ED_FieldWords(ed);
    for (int i = 1; i < progs.num_fielddefs; i++) {
        const ddef_t *d = &progs.fielddefs[i];
        if (!ED_FieldShown(d, fields)) continue;
        fprintf(file, "\"%s\" ", PR_DefName(d));
        fprintf(file, "\"%s\"\n", PR_FormatValueRaw(d->type, &fields[d->ofs]));
    }
    fprintf(file, "}\n");
}

void ED_SaveGlobals(FILE *file) {
    fprintf(file, "{\n");
    for (int i = 0; i < progs.num_globaldefs; i++) {
        const ddef_t *d = &progs.globaldefs[i];
        if (!(d->type & DEF_SAVEGLOBAL)) continue;
        int type = d->type & ~DEF_SAVEGLOBAL;
        // Saved globals of other types, vectors included, are left out even when they carry the
        // flag.
        if (type != ev_string && type != ev_float && type != ev_entity) continue;
        fprintf(file, "\"%s\" ", PR_DefName(d));
        fprintf(file, "\"%s\"\n", PR_FormatValueRaw(type, &pr_globals[d->ofs]));
    }
    fprintf(file, "}\n");
}

// ---------------------------------------------------------------------------------------
// Parsing save blocks and map entities.

string_t ED_InternString(const char *text) {
    // Copies the text to the hunk, where the address stays valid as the engine string table
    // requires. Backslash and n become a newline; a backslash before any other character becomes
    // one backslash and that character is dropped; a lone one at the end is kept. The result is
    // never longer than the input, so len + 1 bytes suffice. Each call takes a new slot, even for
    // equal texts.
    size_t len = strlen(text);
    if (len > 0x7ffffff0) Host_Error("ED_InternString: string too long");
    char *out = (char *)Hunk_AllocAnon((int)len + 1);
    char *o = out;
    for (size_t i = 0; i < len; i++) {
        if (text[i] == '\\' && i + 1 < len) {
            i++;
            *o++ = text[i] == 'n' ? '\n' : '\\';
        } else {
            *o++ = text[i];
        }
    }
    *o = 0;
    return PR_SetEngineString(out);
}

// Stores a text as the definition's type; base is the globals or one edict's field block. False
// means an unknown field or function name, which both parsers turn into an error. Types without a
// case leave the word alone and still return true.
bool ED_AssignKeyValue(prword_t *base, const ddef_t *def, const char *text) {
    prword_t *d = &base[def->ofs];
    switch (def->type & ~DEF_SAVEGLOBAL) {
    case ev_string: d->i = ED_InternString(text); break;
    case ev_float: d->f = (float)atof(text); break;
    case ev_vector: {
        // three numbers split at single blanks; a missing one reads as 0
        char copy[128];
        Str_CopyBounded(copy, text, sizeof(copy));
        char *w = copy;
        for (int i = 0; i < 3; i++) {
            char *v = w;
            while (*v && *v != ' ') v++;
            bool end = !*v;
            *v = 0;
            d[i].f = (float)atof(w);
            // At the end of the text w stays on the terminator, so the remaining components
            // convert an empty text to 0. For "0 90" the third one is 0.
            w = end ? v : v + 1;
        }
        break;
    }
    case ev_entity: {
        long n = strtol(text, nullptr, 10);
        // A long can be wider than an int, so the number is clamped before the cast; otherwise a
        // huge one could wrap to a valid edict. EDICT_NUM then refuses what lies outside the
        // table.
        if (n < -0x7fffffffL) n = -0x7fffffffL;
        if (n > 0x7fffffffL) n = 0x7fffffffL;
        d->i = PR_EdictToValue(EDICT_NUM((int)n));
        break;
    }
    case ev_field: {
        const ddef_t *f = ED_FieldDefByName(text);
        if (!f) {
            Con_Message("Can't find field %s\n", text);
            return false;
        }
        d->i = f->ofs;   // the field's offset itself, which is what a field value holds
        break;
    }
    case ev_function: {
        const dfunction_t *f = ED_FunctionByName(text);
        if (!f) {
            Con_Message("Can't find function %s\n", text);
            return false;
        }
        d->i = ED_FunctionNumber(f);
        break;
    }
    default: break;
    }
    return true;
}

// Reads one block of key and value pairs after its opening brace has been consumed, and returns
// the position behind the closing one.
const char *ED_ParseGlobals(const char *text) {
    char key[64];
    for (;;) {
        text = COM_NextToken(text);
        if (token_text[0] == '}') break;
        if (!text) Sys_Fatal("ED_ParseEntity: EOF without closing brace");
        // Copied because reading the value overwrites token_text.
        Str_CopyBounded(key, token_text, sizeof(key));
        text = COM_NextToken(text);
        if (!text) Sys_Fatal("ED_ParseEntity: EOF without closing brace");
        if (token_text[0] == '}') Sys_Fatal("ED_ParseEntity: closing brace without data");
        const ddef_t *d = ED_GlobalDefByName(key);
        if (!d) {
            Con_Message("'%s' is not a global\n", key);
            // The value has been read already, so skipping here leaves the parser at the next key.
            continue;
        }
        if (!ED_AssignKeyValue(pr_globals, d, token_text)) Host_Error("ED_ParseGlobals: parse error");
    }
    return text;
}

// Fills an edict from one block whose opening brace has been consumed. Unknown keys are skipped,
// so maps made for other progs still load, but a value that cannot be converted is an error. The
// caller must look at ed->free afterwards if empty blocks can occur.
const char *ED_ParseEdict(const char *text, edict_t *ed) {
    bool init = false, seen_classname = false;
    char key[256];
    // The world keeps the fields it already has; any other edict starts from zero.
    if (ed != server.edicts) Mem_Fill(ed->v, 0, (size_t)progs.field_block_words * 4);
    for (;;) {
        text = COM_NextToken(text);
        if (token_text[0] == '}') break;
        if (!text) Sys_Fatal("ED_ParseEntity: EOF without closing brace");
        bool anglehack = false;
        // Two map keys are translated to field names. "angle" is a single yaw, so "angle" "90" is
        // stored as "angles" with the value "0 90 0".
        if (!strcmp(token_text, "angle")) {
            Str_Copy(token_text, "angles");
            anglehack = true;
        } else if (!strcmp(token_text, "light")) {
            Str_Copy(token_text, "light_lev");
        }
        Str_CopyBounded(key, token_text, sizeof(key));
        size_t n = strlen(key);
        while (n && key[n - 1] == ' ') key[--n] = 0;

        text = COM_NextToken(text);
        if (!text) Sys_Fatal("ED_ParseEntity: EOF without closing brace");
        if (token_text[0] == '}') Sys_Fatal("ED_ParseEntity: closing brace without data");
        // Set before the skips below, so a block whose keys are all ignored still counts as used.
        init = true;
        // Keys starting with an underscore are dropped silently, after their value has been
        // consumed.
        if (key[0] == '_') continue;
        if (!strcmp(key, "classname")) {
            // The first classname wins; later ones are reported and ignored.
            if (seen_classname) {
                Con_Message("Double classname!\n");
                continue;
            }
            seen_classname = true;
        }
        const ddef_t *d = ED_FieldDefByName(key);
        if (!d) {
            Con_DevMessage("'%s' is not a field\n", key);
            continue;
        }
        const char *value = token_text;
        char angles[64];
        if (anglehack) {
            char yaw[32];
            Str_CopyBounded(yaw, token_text, sizeof(yaw));
            snprintf(angles, sizeof(angles), "0 %s 0", yaw);
            value = angles;
        }
        if (!ED_AssignKeyValue(ED_FieldWords(ed), d, value)) Host_Error("ED_ParseEdict: parse error");
    }
    if (!init) ed->free = 1;
    return text;
}

// The precache index of a model name; the precache builtin has just added it.
static int ED_ModelIndexOf(const char *name) {
    for (int i = 0; i < MAX_MODELS && server.model_names[i]; i++)
        if (!strcmp(server.model_names[i], name)) return i;
    Sys_Fatal("SV_ModelIndex: model %s not precached", name);
}

// Builds the state for a static entity and precaches its model by calling the builtin as a progs
// would, with the name in parameter slot 0 and the argument count set. Those globals are
// overwritten, so no call with parameters in preparation may be under way.
static void ED_StaticState(edict_t *ed, const char *model, entitystate_t *state) {
    pr_globals[OFS_PARM0].i = PR_SetEngineString(model);
    pr_argc = 1;
    PR_RunBuiltin(20);   // precache_model, with its checks and its load
    *state = entitystate_t{};
    state->model_index = ED_ModelIndexOf(model);
    state->frame = PR_FloatToInt(ed->v->frame);
    state->colormap = PR_FloatToInt(ed->v->colormap);
    state->skin = PR_FloatToInt(ed->v->skin);
    Vec_Copy(ed->v->origin, state->origin);
    Vec_Copy(ed->v->angles, state->angles);
}

// Writes a copy of the entity into the signon buffer. The edict itself is left alone, and the
// caller decides whether to release it.
void ED_SpawnStaticModel(edict_t *ed, const char *model) {
    entitystate_t state;
    ED_StaticState(ed, model, &state);
    Proto_WriteSpawnStatic(&server.signon, &state);
}

void ED_SpawnStaticModelAlpha(edict_t *ed, const char *model, float alpha) {
    entitystate_t state;
    ED_StaticState(ed, model, &state);
    // The argument is just the default for a progs without an alpha field; where the field exists,
    // its value replaces it.
    if (pr_optfields.alpha) alpha = ED_OptField(ed, pr_optfields.alpha)->f;
    Proto_WriteSpawnStaticAlpha(&server.signon, &state, alpha);
}

static float ED_CvarValue(const char *name) {
    cvar_t *var = Cvar_Lookup(name);
    return var ? var->value : 0;
}

// Leaves self pointing at the spawned entity; the next spawn sets it again.
static void ED_RunSpawn(edict_t *ed, const dfunction_t *f) {
    pr_global->self = PR_EdictToValue(ed);
    PR_ExecuteProgram(ED_FunctionNumber(f));
}

static const char *ED_DuskwaterClass(int choice) {
    switch (choice) {
    case 1: return "monster_wizard";
    case 2: return "monster_demon1";
    case 3: return "monster_army";
    case 4: return "monster_hell_knight";
    case 5: return "monster_enforcer";
    case 6: return "monster_shambler";
    case 7: return "monster_dog";
    case 8: return temp1.string ? temp1.string : "";
    default: return "monster_wizard";
    }
}

// In deathmatch that flag alone decides and skill is ignored. Otherwise skill is cut to a whole
// number, and 2 and above all test the hard flag.
static bool ED_Inhibited(const edict_t *ed) {
    int flags = PR_FloatToInt(ed->v->spawn_flags);
    if (deathmatch.value) return (flags & SPAWNFLAG_NOT_DEATHMATCH) != 0;
    int current_skill = PR_FloatToInt(skill.value);
    return (current_skill == 0 && (flags & SPAWNFLAG_NOT_EASY)) ||
           (current_skill == 1 && (flags & SPAWNFLAG_NOT_MEDIUM)) ||
           (current_skill >= 2 && (flags & SPAWNFLAG_NOT_HARD));
}

// Spawns a whole map text. Each block is parsed, filtered by game mode and skill, then given to
// the progs function named like its classname. Without one, some classes become static models in
// the signon data and their edicts are released.
void ED_LoadFromFile(const char *text) {
    edict_t *ed = nullptr;
    int inhibit = 0;
    pr_global->time = (float)server.time;
    for (;;) {
        text = COM_NextToken(text);
        if (!text) break;
        if (token_text[0] != '{') Sys_Fatal("ED_LoadFromFile: found %s when expecting {", token_text);
        // The first block is the world and goes into edict 0; ed being null marks that first pass.
        ed = ed ? ED_Alloc() : EDICT_NUM(0);
        text = ED_ParseEdict(text, ed);

        // This can only follow the parse, because the spawn flags come from the block itself.
        if (ED_Inhibited(ed)) {
            ED_Release(ed);
            inhibit++;
            continue;
        }
        if (!ed->v->classname) {
            Con_DevMessage("No classname for:\n");
            ED_Dump(ed);
            ED_Release(ed);
            continue;
        }
        const char *classname = PR_GetStringOrEmpty(ed->v->classname);
        const dfunction_t *func = ED_FunctionByName(classname);
        bool light = !strcmp(classname, "light");
        if (light && ED_CvarValue("mod_showlight")) ED_SpawnStaticModel(ed, "progs/fx_lux.mdl");
        if (light) {
            int choice = PR_FloatToInt(ED_CvarValue("mod_duskwater"));
            if (choice) {
                // Scales a random 0 to 32767 onto 1 to 7: 0 gives 1, 16384 gives 4, and 32767
                // stays just under 8 and is cut to 7. Choice 8, the name from temp1, has to be
                // asked for directly.
                if (choice == 666) choice = (int)((COM_Random() & 32767) * 0.0002136295661330223 + 1);
                // Replaces the light's own function only if the progs has the chosen monster;
                // otherwise the light spawns normally.
                if (const dfunction_t *f = ED_FunctionByName(ED_DuskwaterClass(choice))) func = f;
            }
        }
        if (!strcmp(classname, "light_fluoro")) ED_SpawnStaticModel(ed, "progs/fx_lux.mdl");
        // From here on the progs function decides what becomes of the edict, so it is not released
        // below.
        if (func) {
            ED_RunSpawn(ed, func);
            continue;
        }

        if (!strcmp(classname, "misc_model")) {
            ED_SpawnStaticModel(ed, PR_GetStringOrEmpty(ed->v->model));
        } else if (!strcmp(classname, "item_mdl")) {
            ED_SpawnStaticModel(ed, PR_GetStringOrEmpty(ed->v->message));
        } else if (!strcmp(classname, "light_environment")) {
            ED_SpawnStaticModel(ed, "progs/fx_lux.mdl");
        } else if (!strcmp(classname, "env_glow")) {
            ED_SpawnStaticModel(ed, "progs/fx_glow.mdl");
        } else if (!strcmp(classname, "func_illusionary") || !strcmp(classname, "func_wall")) {
            ED_SpawnStaticModelAlpha(ed, PR_GetStringOrEmpty(ed->v->model), 1);
        } else if (!strcmp(classname, "func_water")) {
            ED_SpawnStaticModel(ed, PR_GetStringOrEmpty(ed->v->model));
        } else if (!strcmp(classname, "env_sound")) {
            continue;   // stays as parsed, in use
        } else {
            // Becomes one of two soldier classes at random. If the progs lacks the one drawn,
            // control falls through to the report and the release.
            if (!strcmp(classname, "hostage_entity")) {
                ed->v->skin = 0;
                const dfunction_t *f = ED_FunctionByName((COM_Random() & 1) ? "monster_army" : "monster_enforcer");
                if (f) {
                    ED_RunSpawn(ed, f);
                    continue;
                }
            }
            if (developer.value) {
                Con_Message("No spawn function for:\n");
                ED_Dump(ed);
            }
        }
        // Static models need no edict any more, since their state is already in the signon buffer.
        // Classes that nothing handled end here too.
        ED_Release(ed);
    }
    Con_DevMessage("%i entities inhibited\n", inhibit);
}

// ---------------------------------------------------------------------------------------
// Commands and set-up.

void ED_Edict_f(void) {
    int n = Str_ToInt(Cmd_ArgAt(1));
    // Tighter than the check in EDICT_NUM, so a mistyped number gives a message and not a host
    // error.
    if (n < 0 || n >= server.num_edicts) {
        Con_Message("Bad edict number\n");
        return;
    }
    ED_DumpNumber(n);
}

void ED_Edicts_f(void) {
    Con_Message("%i entities\n", server.num_edicts);
    for (int i = 0; i < server.num_edicts; i++) ED_DumpNumber(i);
}

void ED_EdictCount_f(void) {
    int active = 0, models = 0, solid = 0, step = 0;
    for (int i = 0; i < server.num_edicts; i++) {
        edict_t *e = EDICT_NUM(i);
        if (e->free) continue;
        active++;
        if (e->v->solid) solid++;
        if (e->v->model) models++;
        if (PR_FloatToInt(e->v->movetype) == MOVETYPE_STEP) step++;
    }
    Con_Message("num_edicts:%3i\n", server.num_edicts);
    Con_Message("active    :%3i\n", active);
    Con_Message("view      :%3i\n", models);
    Con_Message("touch     :%3i\n", solid);
    Con_Message("step      :%3i\n", step);
}

void PR_SetFrameTime(double seconds) {
    // The frame may run before any progs is loaded, when there are no globals to write.
    if (pr_global) pr_global->frame_time = (float)seconds;
}

void PR_CallClientDisconnect(edict_t *ent) {
    if (!pr_global) return;
    // Saved and put back, so a disconnect that happens during other progs work leaves self as it
    // was.
    entval_t saved = pr_global->self;
    pr_global->self = PR_EdictToValue(ent);
    PR_ExecuteProgram(pr_global->client_disconnect_func);
    pr_global->self = saved;
}

void PR_Setup(void) {
    Cmd_AddCommand("edict", ED_Edict_f);
    Cmd_AddCommand("edicts", ED_Edicts_f);
    Cmd_AddCommand("edictcount", ED_EdictCount_f);
    Cmd_AddCommand("profile", PR_Profile_f);
    Cvar_RegisterVariable(&nomonsters);
    Cvar_RegisterVariable(&gamecfg);
    Cvar_RegisterVariable(&scratch1);
    Cvar_RegisterVariable(&scratch2);
    Cvar_RegisterVariable(&scratch3);
    Cvar_RegisterVariable(&scratch4);
    Cvar_RegisterVariable(&savedgamecfg);
    Cvar_RegisterVariable(&saved1);
    Cvar_RegisterVariable(&saved2);
    Cvar_RegisterVariable(&saved3);
    Cvar_RegisterVariable(&saved4);
}

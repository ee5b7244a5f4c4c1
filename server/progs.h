// The bytecode VM: progs loading, definitions, the edict table and the interpreter.
// Every VM word is 32 bits and no pointer is ever stored in one: strings, entities and
// pointers are numbers that go through the checked conversions declared here.
#pragma once

#include <cstddef>
#include "core/common.h"
#include "server/entity_values.h"
#include "server/pr_comp.h"
#include "server/protocol.h"

struct cvar_t;

typedef int32_t string_t;   // string value: progs block offset, or a negative engine string
typedef int32_t func_t;     // function number, 0 for none
typedef int32_t entval_t;   // entity value: edict number x pr_edict_size, 0 for the world

// A word of the global block or of an entity's field block.
union prword_t {
    float f;
    int32_t i;
    uint32_t u;
};

constexpr int PR_EDICT_HEADER_BYTES = 200;   // logical header in entity values and pointers
constexpr int PR_ENGINE_FIELD_WORDS = 112;   // field words the engine reads directly
constexpr int PR_ENGINE_GLOBAL_WORDS = 92;   // global words the engine reads directly
constexpr int PR_MAX_FIELD_WORDS = 65536;    // keeps 512 entities of values inside int32
constexpr int PR_MAX_BUILTINS = 120;
constexpr int PR_MAX_STACK_DEPTH = 32;       // 31 frames can be active
constexpr int PR_LOCALSTACK_SIZE = 2048;
constexpr int PR_RUNAWAY_LIMIT = 100000;     // at most 99,999 statements per entry
constexpr int PR_MAX_PARMS = 8;
constexpr int PR_MAX_ENGINE_STRINGS = 65536;
constexpr int MAX_ENT_LEAFS = 64;

// Parameter slot i starts at global word 4 + 3i; results come back in words 1-3.
constexpr int OFS_RETURN = 1;
constexpr int OFS_PARM0 = 4;
constexpr int PR_ParmWord(int i) { return OFS_PARM0 + 3 * i; }

// ---- the engine's entity fields: words 0-111 of every field block ----
struct entvars_t {
    float model_index;          // 0
    vec3_t abs_min;             // 1-3
    vec3_t abs_max;             // 4-6
    float local_time;           // 7
    float movetype;             // 8
    float solid;                // 9
    vec3_t origin;              // 10-12
    vec3_t old_origin;          // 13-15
    vec3_t velocity;            // 16-18
    vec3_t angles;              // 19-21
    vec3_t angular_velocity;    // 22-24
    vec3_t punch_angle;         // 25-27
    string_t classname;         // 28
    string_t model;             // 29
    float frame;                // 30
    float skin;                 // 31
    float effects;              // 32
    vec3_t mins;                // 33-35
    vec3_t maxs;                // 36-38
    vec3_t size;                // 39-41
    func_t touch;               // 42
    func_t use;                 // 43
    func_t think;               // 44
    func_t blocked;             // 45
    float next_think;           // 46
    entval_t ground_entity;     // 47
    float health;               // 48
    float frags;                // 49
    float weapon;               // 50
    string_t weapon_model;      // 51
    float weapon_frame;         // 52
    float current_ammo;         // 53
    float ammo_shells;          // 54
    float ammo_nails;           // 55
    float ammo_rockets;         // 56
    float ammo_cells;           // 57
    float items;                // 58
    float take_damage;          // 59
    entval_t chain;             // 60
    int32_t reserved61;
    vec3_t view_offset;         // 62-64
    float attack_button;        // 65
    int32_t reserved66;
    float jump_button;          // 67
    float impulse;              // 68
    float fix_angle;            // 69
    vec3_t view_angles;         // 70-72
    float ideal_pitch;          // 73
    string_t net_name;          // 74
    int32_t reserved75;
    float flags;                // 76
    float colormap;             // 77
    float team;                 // 78
    int32_t reserved79[3];
    float armor_value;          // 82
    float water_level;          // 83
    float water_type;           // 84
    float ideal_yaw;            // 85
    float yaw_speed;            // 86
    entval_t aim_entity;        // 87
    entval_t goal_entity;       // 88
    float spawn_flags;          // 89
    int32_t reserved90[2];
    float damage_taken;         // 92
    float damage_saved;         // 93
    entval_t damage_inflictor;  // 94
    entval_t owner;             // 95
    vec3_t move_direction;      // 96-98
    string_t message;           // 99
    int32_t reserved100[9];
    float effects2;             // 109
    float effect_number;        // 110
    float magnet_strength;      // 111
};
static_assert(sizeof(entvars_t) == PR_ENGINE_FIELD_WORDS * 4);
static_assert(offsetof(entvars_t, classname) == 28 * 4 && offsetof(entvars_t, touch) == 42 * 4);
static_assert(offsetof(entvars_t, chain) == 60 * 4 && offsetof(entvars_t, view_offset) == 62 * 4);
static_assert(offsetof(entvars_t, net_name) == 74 * 4 && offsetof(entvars_t, armor_value) == 82 * 4);
static_assert(offsetof(entvars_t, spawn_flags) == 89 * 4 && offsetof(entvars_t, damage_taken) == 92 * 4);
static_assert(offsetof(entvars_t, message) == 99 * 4 && offsetof(entvars_t, effects2) == 109 * 4);

// ---- the engine's globals: words 0-91 of the global block ----
struct progsglobals_t {
    int32_t reserved0;
    float return_value[3];      // 1-3
    float parm_slots[24];       // 4-27
    entval_t self;              // 28
    entval_t other;             // 29
    int32_t reserved30;
    float time;                 // 31
    float frame_time;           // 32
    float force_retouch;        // 33
    string_t map_name;          // 34
    float deathmatch;           // 35
    float coop;                 // 36
    int32_t reserved37;
    float server_flags;         // 38
    float total_secrets;        // 39
    float total_monsters;       // 40
    float found_secrets;        // 41
    float killed_monsters;      // 42
    float spawn_parms[16];      // 43-58
    vec3_t forward_vector;      // 59-61
    vec3_t up_vector;           // 62-64
    vec3_t right_vector;        // 65-67
    float trace_all_solid;      // 68
    float trace_start_solid;    // 69
    float trace_fraction;       // 70
    vec3_t trace_end_pos;       // 71-73
    vec3_t trace_plane_normal;  // 74-76
    float trace_plane_dist;     // 77
    entval_t trace_ent;         // 78
    float trace_in_open;        // 79
    float trace_in_water;       // 80
    entval_t message_entity;    // 81
    int32_t reserved82;
    func_t start_frame_func;          // 83
    func_t player_pre_think_func;     // 84
    func_t player_post_think_func;    // 85
    func_t client_kill_func;          // 86
    func_t client_connect_func;       // 87
    func_t put_client_in_server_func; // 88
    func_t client_disconnect_func;    // 89
    func_t set_new_parms_func;        // 90
    func_t set_change_parms_func;     // 91
};
static_assert(sizeof(progsglobals_t) == PR_ENGINE_GLOBAL_WORDS * 4);
static_assert(offsetof(progsglobals_t, self) == 28 * 4 && offsetof(progsglobals_t, spawn_parms) == 43 * 4);
static_assert(offsetof(progsglobals_t, message_entity) == 81 * 4);
static_assert(offsetof(progsglobals_t, set_change_parms_func) == 91 * 4);

// ---- the server entity ----
// The engine header; the progs field block lives in a table of its own (`v`), so the
// logical stride of entity values (field words x 4 + 200) never overlaps real memory.
struct edict_t {
    int32_t free;
    link_t area;                       // in the area tree; linked exactly when area.prev is set
    int32_t leaf_count;
    int16_t leaf_nums[MAX_ENT_LEAFS];
    entitystate_t baseline;
    float free_time;                   // server time of the release
    entvars_t *v;                      // the field block: at least PR_ENGINE_FIELD_WORDS words
};

inline edict_t *ED_FromAreaLink(link_t *link) {
    return reinterpret_cast<edict_t *>(reinterpret_cast<byte *>(link) - offsetof(edict_t, area));
}
inline prword_t *ED_FieldWords(const edict_t *ent) { return reinterpret_cast<prword_t *>(ent->v); }

// ---- the loaded progs (one instance, replaced at every map spawn) ----
struct progs_t {
    int32_t version;
    int32_t crc;                  // the system-definition word (5927 or 65093)
    uint16_t file_crc;            // CRC-16 of the whole file, announced to clients
    int32_t file_size;
    dstatement_t *statements;     // num_statements + 1: a DONE closes the table
    pr_code_t *code;              // the statements decoded for the interpreter, as many
    int32_t num_statements;
    ddef_t *globaldefs;
    int32_t num_globaldefs;
    ddef_t *fielddefs;
    int32_t num_fielddefs;
    dfunction_t *functions;
    int32_t num_functions;
    char *strings;                // ends in a zero byte
    int32_t strings_size;
    prword_t *globals;            // at least PR_ENGINE_GLOBAL_WORDS words
    int32_t num_globals;          // as the file has them
    int32_t global_words;         // usable words (PR_GLOBAL_SLACK more are allocated)
    int32_t entity_fields;        // field words as the file has them
    int32_t field_block_words;    // as allocated per entity
};

extern progs_t progs;
extern prword_t *pr_globals;              // the global block as words
extern progsglobals_t *pr_global;         // the same block as the engine's record
extern int32_t pr_edict_size;             // logical entity stride in bytes
extern cvar_t old_progsdat;               // never registered; 1 after a classic progs
extern cvar_t nomonsters, gamecfg, scratch1, scratch2, scratch3, scratch4, savedgamecfg, saved1,
    saved2, saved3, saved4;

// Byte offsets of the optional fields inside the field block; 0 when the progs lacks one.
struct pr_optfields_t {
    int32_t ammo_shells1, ammo_nails1, ammo_lava_nails, ammo_rockets1, ammo_multi_rockets,
        ammo_cells1, ammo_plasma;
    int32_t nodrawtoclient, drawonlytoclient, alpha, renderamt, scale, glow_size, glow_red,
        glow_green, glow_blue;
    int32_t items2, gravity, gravityorg, autoanimagic, autoanimagic_lowframe, targetname;
};
extern pr_optfields_t pr_optfields;

inline prword_t *ED_OptField(const edict_t *ent, int32_t byte_offset) {
    return reinterpret_cast<prword_t *>(reinterpret_cast<byte *>(ent->v) + byte_offset);
}

// ---- loading and set-up ----
void PR_Setup(void);
void PR_LoadProgs(void);
// Checks and binds a progs image (already in memory); fatal "PR_LoadProgs: ..." when bad.
void PR_BindProgs(const byte *data, int size);
void PR_BindEngineFields(void);
// Decodes the checked statements for the interpreter (the loader's last step).
void PR_DecodeStatements(void);

// ---- the edict table ----
// Allocates the MAX_EDICTS edicts of a new map in the hunk block "edicts" and sets
// server.edicts and server.max_edicts; num_edicts is the caller's.
void ED_AllocTable(void);
edict_t *ED_Alloc(void);
void ED_Release(edict_t *ed);
void ED_ResetFields(edict_t *ed);
edict_t *EDICT_NUM(int n);
int NUM_FOR_EDICT(const edict_t *ed);

// ---- checked values ----
// An entity value from the VM: PR_Fault when it names no edict of the table.
edict_t *PR_EdictFromValue(entval_t value);
edict_t *PR_EdictFromValueOrNull(entval_t value);
entval_t PR_EdictToValue(const edict_t *ed);
// The words a pointer value (from ADDRESS) designates: PR_Fault unless `width` words at it
// lie inside one entity's field block.
prword_t *PR_PointerToWords(int32_t pointer, int width);
// A string value: PR_Fault when it names no string.
const char *PR_GetString(string_t value);
const char *PR_GetStringOrEmpty(string_t value);
// The string value of an engine text (a static or long-lived buffer, or a text inside
// the progs string block): the same buffer always gets the same number. The table is
// emptied at every load.
string_t PR_SetEngineString(const char *text);
void PR_ReleaseEngineString(string_t value);   // for buffers freed before the next load
const char *PR_EngineStringBuffer(string_t value);   // null unless an engine string
// Float to int rounding toward zero, saturating; NaN gives 0.
inline int32_t PR_FloatToInt(float value) {
    if (!(value == value)) return 0;
    if (value >= 2147483648.0f) return INT32_MAX;
    if (value <= -2147483648.0f) return INT32_MIN;
    return (int32_t)value;
}

// ---- definitions ----
ddef_t *ED_GlobalDefByOffset(int word);
ddef_t *ED_FieldDefByOffset(int word);
ddef_t *ED_FieldDefByName(const char *name);
ddef_t *ED_GlobalDefByName(const char *name);
dfunction_t *ED_FunctionByName(const char *name);
int ED_FunctionNumber(const dfunction_t *f);
int ED_FieldOffset(const char *name);    // byte offset in the field block, 0 when absent
int ED_GlobalOffset(const char *name);   // byte offset in the global block, 0 when absent

// ---- texts ----
const char *PR_FormatValue(int type, const prword_t *value);
const char *PR_FormatValueRaw(int type, const prword_t *value);
const char *PR_DescribeGlobal(int word);
const char *PR_DescribeGlobalName(int word);
void ED_Dump(edict_t *ed);
void ED_DumpNumber(int n);
void ED_Save(FILE *file, edict_t *ed);
void ED_SaveGlobals(FILE *file);
const char *ED_ParseGlobals(const char *text);
const char *ED_ParseEdict(const char *text, edict_t *ed);
bool ED_AssignKeyValue(prword_t *base, const ddef_t *def, const char *text);
string_t ED_InternString(const char *text);
void ED_LoadFromFile(const char *text);
void ED_SpawnStaticModel(edict_t *ed, const char *model);
void ED_SpawnStaticModelAlpha(edict_t *ed, const char *model, float alpha);

void ED_Edict_f(void);
void ED_Edicts_f(void);
void ED_EdictCount_f(void);

// ---- the interpreter ----
typedef void (*builtin_t)(void);
extern builtin_t pr_builtins[PR_MAX_BUILTINS];   // fixed slot order, numbers 0-119
extern int pr_argc;                              // arguments of the builtin being called
extern int pr_trace;                             // print every statement while set
extern int pr_depth;
extern dfunction_t *pr_xfunction;                // the function being run
extern int pr_xstatement;                        // the statement being run

// Installs builtins 0 to count - 1 (the rest keep what they had); null entries, and
// every slot never installed, raise "unimplemented builtin".
void PR_InstallBuiltins(const builtin_t *table, int count);
void PR_ExecuteProgram(func_t fnum);
void PR_RunBuiltin(int number);   // from engine code: a program error when not installed
MV_NORETURN void PR_Fault(const char *format, ...) MV_PRINTF(1, 2);
void PR_ClearStacks(void);   // no frame active: at every load and after an error
void PR_TraceStatement(const dstatement_t *s);
void PR_DumpCallStack(void);
void PR_Profile_f(void);

// Host entry points: the frame time global, and the client-disconnect function run with
// `self` set to the leaving client's edict.
void PR_SetFrameTime(double seconds);
void PR_CallClientDisconnect(edict_t *ent);

// ---- builtin parameters and results ----
inline prword_t *PR_Parm(int i) { return &pr_globals[PR_ParmWord(i)]; }
inline float PR_ParmFloat(int i) { return pr_globals[PR_ParmWord(i)].f; }
inline float *PR_ParmVector(int i) { return &pr_globals[PR_ParmWord(i)].f; }
inline int32_t PR_ParmInt(int i) { return pr_globals[PR_ParmWord(i)].i; }
inline const char *PR_ParmString(int i) { return PR_GetString(pr_globals[PR_ParmWord(i)].i); }
inline edict_t *PR_ParmEdict(int i) { return PR_EdictFromValue(pr_globals[PR_ParmWord(i)].i); }
inline void PR_ReturnFloat(float f) { pr_globals[OFS_RETURN].f = f; }
inline void PR_ReturnInt(int32_t i) { pr_globals[OFS_RETURN].i = i; }
inline void PR_ReturnVector(const float *v) {
    pr_globals[OFS_RETURN].f = v[0]; pr_globals[OFS_RETURN + 1].f = v[1]; pr_globals[OFS_RETURN + 2].f = v[2];
}
inline void PR_ReturnString(const char *text) { pr_globals[OFS_RETURN].i = PR_SetEngineString(text); }
inline void PR_ReturnEdict(const edict_t *ed) { pr_globals[OFS_RETURN].i = PR_EdictToValue(ed); }

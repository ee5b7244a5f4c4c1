// The kit's progs writer and the text assembler over it. Every file it writes is our
// own: the engine layout below is the one the engine's fixed words expect.
#include "tests/support/progs_builder.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>

#include "server/entity_values.h"

namespace {

// The engine's entity values by name, read as numbers wherever the text has a number.
std::optional<double> EntityConstant(const std::string &name) {
// Each K entry pairs a constant with its own spelling, so K(SOLID_BSP) gives the key "SOLID_BSP"
// and that constant's value. Lex looks up each identifier here and turns a match into a Number
// token, so a listed name can't serve as a global, function, local or label name in assembly text.
#define K(name) {#name, name}
    static const std::map<std::string, int> values = {
        K(MOVETYPE_NONE), K(MOVETYPE_WALK), K(MOVETYPE_STEP), K(MOVETYPE_FLY), K(MOVETYPE_TOSS),
        K(MOVETYPE_PUSH), K(MOVETYPE_NOCLIP), K(MOVETYPE_FLYMISSILE), K(MOVETYPE_BOUNCE),
        K(MOVETYPE_BOUNCEMISSILE), K(MOVETYPE_FOLLOW), K(MOVETYPE_MAGNETIC), K(MOVETYPE_MAGNETICFOLLOW),
        K(MOVETYPE_RELATIVESTATIC), K(MOVETYPE_MAGNETICWALK),
        K(SOLID_NOT), K(SOLID_TRIGGER), K(SOLID_BBOX), K(SOLID_SLIDEBOX), K(SOLID_BSP),
        K(FL_FLY), K(FL_SWIM), K(FL_CLIENT), K(FL_INWATER), K(FL_MONSTER), K(FL_GODMODE), K(FL_NOTARGET),
        K(FL_ITEM), K(FL_ONGROUND), K(FL_PARTIALGROUND), K(FL_WATERJUMP),
        K(EF_SPHERESHELL), K(EF_MUZZLEFLASH), K(EF_BRIGHTLIGHT), K(EF_DIMLIGHT), K(EF_REUSABLE),
        K(EF_FLAMEGLOW), K(EF_FLAMEONENTITY), K(EF_BIGFLAME),
        K(EF2_PURPLETRAIL), K(EF2_TORCHFLAME), K(EF2_STEAMCOLUMN), K(EF2_LONGFLAME), K(EF2_SMOKEFOUNTAIN),
        K(EF2_IMPACTPUFF), K(EF2_BUBBLEBURST), K(EF2_BOB),
        K(EFFECT_NUMBER_HIDDEN), K(EFFECT_NUMBER_FADE), K(EFFECT_NUMBER_NOLERP),
        K(SPAWNFLAG_NOT_EASY), K(SPAWNFLAG_NOT_MEDIUM), K(SPAWNFLAG_NOT_HARD), K(SPAWNFLAG_NOT_DEATHMATCH),
        K(DAMAGE_NO), K(DAMAGE_YES), K(DAMAGE_AIM),
    };
#undef K
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
}

// One row of the fixed layout. In engine_globals the word is an index into the globals; in
// engine_fields it is an offset inside an entity's record. The saved flag reaches only the global
// definitions, as the constructor doesn't pass it on to Field.
struct layout_entry_t {
    const char *name;
    int type;
    int word;
    bool saved;
};

// The engine's globals, by the words it reads and writes.
const layout_entry_t engine_globals[] = {
    {"self", ev_entity, 28, false},            {"other", ev_entity, 29, false},
    {"time", ev_float, 31, false},             {"frame_time", ev_float, 32, false},
    {"force_retouch", ev_float, 33, false},    {"map_name", ev_string, 34, false},
    {"deathmatch", ev_float, 35, true},        {"coop", ev_float, 36, true},
    {"server_flags", ev_float, 38, true},      {"total_secrets", ev_float, 39, true},
    {"total_monsters", ev_float, 40, true},    {"found_secrets", ev_float, 41, true},
    {"killed_monsters", ev_float, 42, true},
    {"spawn_parm1", ev_float, 43, true},       {"spawn_parm2", ev_float, 44, true},
    {"spawn_parm3", ev_float, 45, true},       {"spawn_parm4", ev_float, 46, true},
    {"spawn_parm5", ev_float, 47, true},       {"spawn_parm6", ev_float, 48, true},
    {"spawn_parm7", ev_float, 49, true},       {"spawn_parm8", ev_float, 50, true},
    {"spawn_parm9", ev_float, 51, true},       {"spawn_parm10", ev_float, 52, true},
    {"spawn_parm11", ev_float, 53, true},      {"spawn_parm12", ev_float, 54, true},
    {"spawn_parm13", ev_float, 55, true},      {"spawn_parm14", ev_float, 56, true},
    {"spawn_parm15", ev_float, 57, true},      {"spawn_parm16", ev_float, 58, true},
    {"forward_vector", ev_vector, 59, false},  {"up_vector", ev_vector, 62, false},
    {"right_vector", ev_vector, 65, false},
    {"trace_all_solid", ev_float, 68, false},  {"trace_start_solid", ev_float, 69, false},
    {"trace_fraction", ev_float, 70, false},   {"trace_end_pos", ev_vector, 71, false},
    {"trace_plane_normal", ev_vector, 74, false}, {"trace_plane_dist", ev_float, 77, false},
    {"trace_ent", ev_entity, 78, false},       {"trace_in_open", ev_float, 79, false},
    {"trace_in_water", ev_float, 80, false},   {"message_entity", ev_entity, 81, false},
    {"start_frame_func", ev_function, 83, false},
    {"player_pre_think_func", ev_function, 84, false},
    {"player_post_think_func", ev_function, 85, false},
    {"client_kill_func", ev_function, 86, false},
    {"client_connect_func", ev_function, 87, false},
    {"put_client_in_server_func", ev_function, 88, false},
    {"client_disconnect_func", ev_function, 89, false},
    {"set_new_parms_func", ev_function, 90, false},
    {"set_change_parms_func", ev_function, 91, false},
};

// The engine's fields. "spawnflags" carries the map key's spelling.
const layout_entry_t engine_fields[] = {
    {"model_index", ev_float, 0, false},   {"abs_min", ev_vector, 1, false},
    {"abs_max", ev_vector, 4, false},      {"local_time", ev_float, 7, false},
    {"movetype", ev_float, 8, false},      {"solid", ev_float, 9, false},
    {"origin", ev_vector, 10, false},      {"old_origin", ev_vector, 13, false},
    {"velocity", ev_vector, 16, false},    {"angles", ev_vector, 19, false},
    {"angular_velocity", ev_vector, 22, false}, {"punch_angle", ev_vector, 25, false},
    {"classname", ev_string, 28, false},   {"model", ev_string, 29, false},
    {"frame", ev_float, 30, false},        {"skin", ev_float, 31, false},
    {"effects", ev_float, 32, false},      {"mins", ev_vector, 33, false},
    {"maxs", ev_vector, 36, false},        {"size", ev_vector, 39, false},
    {"touch", ev_function, 42, false},     {"use", ev_function, 43, false},
    {"think", ev_function, 44, false},     {"blocked", ev_function, 45, false},
    {"next_think", ev_float, 46, false},   {"ground_entity", ev_entity, 47, false},
    {"health", ev_float, 48, false},       {"frags", ev_float, 49, false},
    {"weapon", ev_float, 50, false},       {"weapon_model", ev_string, 51, false},
    {"weapon_frame", ev_float, 52, false}, {"current_ammo", ev_float, 53, false},
    {"ammo_shells", ev_float, 54, false},  {"ammo_nails", ev_float, 55, false},
    {"ammo_rockets", ev_float, 56, false}, {"ammo_cells", ev_float, 57, false},
    {"items", ev_float, 58, false},        {"take_damage", ev_float, 59, false},
    {"chain", ev_entity, 60, false},       {"view_offset", ev_vector, 62, false},
    {"attack_button", ev_float, 65, false}, {"jump_button", ev_float, 67, false},
    {"impulse", ev_float, 68, false},      {"fix_angle", ev_float, 69, false},
    {"view_angles", ev_vector, 70, false}, {"ideal_pitch", ev_float, 73, false},
    {"net_name", ev_string, 74, false},    {"flags", ev_float, 76, false},
    {"colormap", ev_float, 77, false},     {"team", ev_float, 78, false},
    {"armor_value", ev_float, 82, false},  {"water_level", ev_float, 83, false},
    {"water_type", ev_float, 84, false},   {"ideal_yaw", ev_float, 85, false},
    {"yaw_speed", ev_float, 86, false},    {"aim_entity", ev_entity, 87, false},
    {"goal_entity", ev_entity, 88, false}, {"spawnflags", ev_float, 89, false},
    {"damage_taken", ev_float, 92, false}, {"damage_saved", ev_float, 93, false},
    {"damage_inflictor", ev_entity, 94, false}, {"owner", ev_entity, 95, false},
    {"move_direction", ev_vector, 96, false}, {"message", ev_string, 99, false},
    {"effects2", ev_float, 109, false},    {"effect_number", ev_float, 110, false},
    {"magnet_strength", ev_float, 111, false},
};

// One past the last named global, set_change_parms_func at word 91. The words below 28 have no
// names here but are in use: a call's result starts at word 1, and eight argument slots of three
// words fill words 4 to 27.
constexpr int ENGINE_GLOBAL_WORDS = 92;
// One past magnet_strength at offset 111. Offsets without a row, such as 61 and 66, still count
// towards the record, and a field added later without an offset starts at 112.
constexpr int ENGINE_FIELD_WORDS = 112;
constexpr int MAX_WORDS = 65536;   // statement operands are 16 bits

// A vector takes three consecutive words; strings, entities, fields, functions and pointers take
// one, like a float. Allocation, frame layout and the recorded parameter sizes all depend on this.
int TypeSize(int type) { return type == ev_vector ? 3 : 1; }

// Copies the bit pattern instead of converting the value, so 1.0 gives 0x3f800000. The constant
// pools use these bits as keys, which keeps 0.0 and -0.0 apart.
uint32_t FloatBits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}

// Writes the low byte first whatever the host's byte order: 0x01020304 goes out as 04 03 02 01.
// The conversion to unsigned makes the shifts well defined for negative values.
void PutInt(std::vector<uint8_t> &out, int32_t v) {
    uint32_t u = (uint32_t)v;
    for (int i = 0; i < 4; i++) out.push_back((uint8_t)(u >> (8 * i)));
}

// Keeps the low 16 bits only, so -3 and 65533 both come out as FD FF. Range checks have to happen
// before this point.
void PutShort(std::vector<uint8_t> &out, int v) {
    out.push_back((uint8_t)(v & 0xff));
    out.push_back((uint8_t)((v >> 8) & 0xff));
}

[[noreturn]] void Fail(const std::string &text) { throw ProgsError(text); }

}  // namespace

// ---------------------------------------------------------------------------------------
// Functions under construction.

ProgsOperand ProgsFunction::Param(int i) const {
    // Parameters are the first locals Function creates, so the sizes of the earlier ones add up to
    // the frame word. With sizes 1, 3 and 1, parameter 2 starts at word 4.
    if (i < 0 || i >= (int)parm_sizes.size()) Fail(name + ": no parameter " + std::to_string(i));
    int word = 0;
    for (int j = 0; j < i; j++) word += parm_sizes[j];
    return ProgsOperand::LocalWord(word);
}

// Reserves the next words of this function's frame and returns an operand relative to the frame's
// start; Build adds the absolute position later. An empty name makes an anonymous local, which
// skips the duplicate check and gets no definition in the file.
ProgsOperand ProgsFunction::Local(const std::string &local_name, int type) {
    if (!local_name.empty() && locals.count(local_name)) Fail(name + ": local " + local_name + " defined twice");
    int word = frame_words;
    frame_words += TypeSize(type);
    // The type is recorded once per word, so the second and third words of a vector also answer
    // ev_vector to TypeOf.
    for (int i = 0; i < TypeSize(type); i++) frame_types.push_back(type);
    if (!local_name.empty()) locals[local_name] = word;
    return ProgsOperand::LocalWord(word);
}

// A label is an index into labels, and -1 marks it as not yet placed. A jump may use it at once,
// but Build fails if it is still -1 when the jump is resolved.
int ProgsFunction::NewLabel() {
    labels.push_back(-1);
    return (int)labels.size() - 1;
}

// Places the label at the next instruction to be emitted, counted from the function's own first
// statement. Build turns that into a distance once the function's position is known.
void ProgsFunction::Bind(int label) {
    if (label < 0 || label >= (int)labels.size()) Fail(name + ": bad label");
    labels[label] = (int)code.size();
}

// Operands stay symbolic here because frame positions and jump distances depend on the whole
// program. Build resolves them when it writes the statements.
void ProgsFunction::Emit(int op, ProgsOperand a, ProgsOperand b, ProgsOperand c) {
    code.push_back({(uint16_t)op, a, b, c});
}

// Gives ev_void for a word nobody has typed and for operands that aren't storage, such as labels.
// That is an answer and not an error: Store uses it to fall back on the other operand.
int ProgsFunction::TypeOf(ProgsOperand op) const {
    switch (op.kind) {
    case ProgsOperand::Global: return owner->WordType(op.value);
    case ProgsOperand::Local:
        return op.value >= 0 && op.value < (int)frame_types.size() ? frame_types[op.value] : ev_void;
    default: return ev_void;
    }
}

// Types without a case of their own, among them ev_float, ev_void and ev_pointer, get the float
// store.
static int StoreOpFor(int type) {
    switch (type) {
    case ev_vector: return OP_STORE_V;
    case ev_string: return OP_STORE_S;
    case ev_entity: return OP_STORE_ENT;
    case ev_field: return OP_STORE_FLD;
    case ev_function: return OP_STORE_FNC;
    default: return OP_STORE_F;
    }
}

// The destination's type picks the opcode, and the source's type is used only when the destination
// has none. Copying a call result from the untyped word 1 into a vector thus gives OP_STORE_V, and
// so does copying a vector into word 1.
void ProgsFunction::Store(ProgsOperand src, ProgsOperand dst) {
    int type = TypeOf(dst);
    if (type == ev_void) type = TypeOf(src);
    Emit(StoreOpFor(type), src, dst);
}

void ProgsFunction::Load(ProgsOperand ent, const std::string &field, ProgsOperand dst) {
    // Indexed by type number in the order void, string, float, vector, entity, field, function,
    // pointer. The table must keep that order, and the mask keeps the index within its eight
    // entries.
    static const int ops[] = {OP_LOAD_F, OP_LOAD_S, OP_LOAD_F, OP_LOAD_V, OP_LOAD_ENT, OP_LOAD_FLD, OP_LOAD_FNC, OP_LOAD_F};
    int type = owner->FieldType(field);
    // The second operand is the global word that holds the field's offset, not the offset itself.
    Emit(ops[type & 7], ent, owner->FieldRef(field), dst);
}

// Writing a field takes two statements: OP_ADDRESS puts a pointer to the field into a temporary,
// and the store that follows writes through it. The two must stay together and in this order.
void ProgsFunction::Put(ProgsOperand src, ProgsOperand ent, const std::string &field) {
    static const int ops[] = {OP_STOREP_F, OP_STOREP_S, OP_STOREP_F, OP_STOREP_V, OP_STOREP_ENT, OP_STOREP_FLD, OP_STOREP_FNC, OP_STOREP_F};
    // One pointer word serves all the field writes of a function, because each pointer is used up
    // by the very next statement. It is created at the first write, so a function without any has
    // no extra frame word.
    if (pointer_temp < 0) pointer_temp = Local("", ev_pointer).value;
    int type = owner->FieldType(field);
    Emit(OP_ADDRESS, ent, owner->FieldRef(field), ProgsOperand::LocalWord(pointer_temp));
    Emit(ops[type & 7], src, ProgsOperand::LocalWord(pointer_temp));
}

// Copies the arguments into the fixed slots and then emits the call opcode for their number. The
// result is left at word 1, so a caller that needs it must copy it out before another call
// replaces it.
void ProgsFunction::Call(const std::string &function, const std::vector<ProgsOperand> &args) {
    if (args.size() > 8) Fail(name + ": more than 8 arguments to " + function);
    // Slots are three words apart so that a vector fits in each: the third argument goes to word 4
    // + 3 * 2 = 10. The copies run left to right, so an argument must not be read from a slot that
    // an earlier copy has already filled.
    for (size_t i = 0; i < args.size(); i++) Emit(StoreOpFor(TypeOf(args[i])), args[i], 4 + 3 * (int)i);
    // Adding the argument count relies on the call opcodes being numbered consecutively from
    // OP_CALL0. FunctionRef registers a name it hasn't met, so a call may come before the
    // function's definition.
    Emit(OP_CALL0 + (int)args.size(), owner->FunctionRef(function));
}

// ---------------------------------------------------------------------------------------
// The builder.

ProgsBuilder::ProgsBuilder(int crc_word, bool engine_layout) : crc(crc_word) {
    string_block.push_back('\0');
    strings_by_text[""] = 0;
    globaldefs.push_back({ev_void, 0, ""});
    fielddefs.push_back({ev_void, 0, ""});
    functions.push_back({});
    // Marked as defined so that the check for undefined functions in Build passes over the null
    // entry.
    functions[0].defined = true;
    if (!engine_layout) {
        Allocate(1);   // word 0 stays unused, as every call's result starts at word 1
        return;
    }
    // The fixed words must exist before they are named, and before the field loop allocates its
    // reference words. Those start at word 92: model_index takes 92, abs_min 93, and its three
    // components 94 to 96.
    Allocate(ENGINE_GLOBAL_WORDS);
    for (const layout_entry_t &g : engine_globals) AddGlobalDef(g.name, g.type, g.word, g.saved);
    // Set ahead of the loop so the record has its full size from the start. The table gives
    // explicit offsets, so the rows don't move this mark.
    field_words = ENGINE_FIELD_WORDS;
    for (const layout_entry_t &f : engine_fields) Field(f.name, f.type, f.word);
}

// Hands out words at the end of the globals and returns the first of them. New words start as
// zero. The 65536-word limit isn't tested here but in Build, where the function frames are counted
// too.
int ProgsBuilder::Allocate(int words) {
    int w = global_top;
    global_top += words;
    global_values.resize(global_top, 0);
    return w;
}

// Stores each text once, with a terminating zero, and returns its byte offset. In a new builder
// "abc" lands at offset 1 and the next new text at 5; asking for "abc" again returns 1.
int32_t ProgsBuilder::String(const std::string &text) {
    auto it = strings_by_text.find(text);
    if (it != strings_by_text.end()) return it->second;
    int32_t ofs = (int32_t)string_block.size();
    string_block += text;
    string_block.push_back('\0');
    strings_by_text[text] = ofs;
    return ofs;
}

// Records a name for words that are already allocated. The name must be new among all globals, and
// since fields and functions also register here, the three kinds share one set of names.
void ProgsBuilder::AddGlobalDef(const std::string &name, int type, int word, bool saved) {
    if (globals_by_name.count(name)) Fail("global " + name + " defined twice");
    // The save flag travels inside the definition's type, so readers must mask it off as
    // GlobalType does. word_types keeps the plain type.
    globaldefs.push_back({type | (saved ? DEF_SAVEGLOBAL : 0), word, name});
    globals_by_name[name] = (int)globaldefs.size() - 1;
    word_types[word] = type;
    if (type == ev_vector) {
        // A vector also gets float definitions for its components, so origin can be reached as
        // origin_x, origin_y and origin_z. The save flag stays on the vector's own definition and
        // isn't repeated on these.
        static const char *const axis[3] = {"_x", "_y", "_z"};
        for (int i = 0; i < 3; i++) {
            globaldefs.push_back({ev_float, word + i, name + axis[i]});
            globals_by_name[name + axis[i]] = (int)globaldefs.size() - 1;
            if (i) word_types[word + i] = ev_vector;
        }
    }
}

int ProgsBuilder::Global(const std::string &name, int type, bool saved) {
    int word = Allocate(TypeSize(type));
    AddGlobalDef(name, type, word, saved);
    return word;
}

// Names a word at a position the caller chooses. The position may lie inside the existing globals,
// which gives the word another name, or beyond them.
int ProgsBuilder::GlobalAt(const std::string &name, int type, int word, bool saved) {
    // The end is checked as well as the start: a vector at word 65533 is the last that fits, as it
    // ends at 65535.
    if (word < 0 || word + TypeSize(type) > MAX_WORDS) Fail("global " + name + " outside the 16-bit words");
    // Grows the globals just far enough. With 92 words allocated, a vector at word 100 adds 103 -
    // 92 = 11 words, and the ones in between stay zero and unnamed.
    if (word + TypeSize(type) > global_top) Allocate(word + TypeSize(type) - global_top);
    AddGlobalDef(name, type, word, saved);
    return word;
}

// Returns the word of a pooled constant and creates it on first use. Equal values share a word, so
// writing to that word changes the constant for all its users.
int ProgsBuilder::Float(float value) {
    uint32_t bits = FloatBits(value);
    auto it = float_consts.find(bits);
    if (it != float_consts.end()) return it->second;
    int word = Allocate(1);
    // The definition is added directly, not through AddGlobalDef, whose duplicate check would
    // reject the second "const". As a result constants can't be looked up by name.
    globaldefs.push_back({ev_float, word, "const"});
    word_types[word] = ev_float;
    global_values[word] = (int32_t)bits;
    float_consts[bits] = word;
    return word;
}

// Pools vectors by the bits of all three components. Unlike a named vector, a constant gets one
// definition and no separate names for its components.
int ProgsBuilder::Vector(float x, float y, float z) {
    std::vector<uint32_t> key = {FloatBits(x), FloatBits(y), FloatBits(z)};
    auto it = vector_consts.find(key);
    if (it != vector_consts.end()) return it->second;
    int word = Allocate(3);
    globaldefs.push_back({ev_vector, word, "const"});
    for (int i = 0; i < 3; i++) {
        word_types[word + i] = ev_vector;
        global_values[word + i] = (int32_t)key[i];
    }
    vector_consts[key] = word;
    return word;
}

// The word holds an offset into the string block, so two pools are at work: one word per constant
// text here, and one copy of the text in String.
int ProgsBuilder::StringConst(const std::string &text) {
    auto it = string_consts.find(text);
    if (it != string_consts.end()) return it->second;
    int word = Allocate(1);
    globaldefs.push_back({ev_string, word, "const"});
    word_types[word] = ev_string;
    global_values[word] = String(text);
    string_consts[text] = word;
    return word;
}

void ProgsBuilder::SetFloat(int word, float value) { SetInt(word, (int32_t)FloatBits(value)); }

// Changes the starting value of a word that has already been allocated; it doesn't grow the
// globals.
void ProgsBuilder::SetInt(int word, int32_t value) {
    if (word < 0 || word >= global_top) Fail("global word " + std::to_string(word) + " does not exist");
    global_values[word] = value;
}

void ProgsBuilder::SetVector(int word, float x, float y, float z) {
    SetFloat(word, x);
    SetFloat(word + 1, y);
    SetFloat(word + 2, z);
}

void ProgsBuilder::SetString(int word, const std::string &text) { SetInt(word, String(text)); }

// Remembers the function by name and leaves the index to Build, so the function may be defined
// later. The write of zero also checks that the word exists. Build fails if the name is never
// defined.
void ProgsBuilder::SetFunction(int word, const std::string &function) {
    SetInt(word, 0);
    FunctionIndex(function);
    // Build writes the function's index over this word last, so a number set on the same word
    // afterwards has no effect on the file.
    function_values[word] = function;
}

int ProgsBuilder::GlobalWord(const std::string &name) const {
    auto it = globals_by_name.find(name);
    if (it == globals_by_name.end()) Fail("no global " + name);
    return globaldefs[it->second].ofs;
}

// Removes the save flag, so the result can be compared directly with the ev_ types.
int ProgsBuilder::GlobalType(const std::string &name) const {
    auto it = globals_by_name.find(name);
    if (it == globals_by_name.end()) Fail("no global " + name);
    return globaldefs[it->second].type & ~DEF_SAVEGLOBAL;
}

// An unknown word is ev_void and not an error, since raw words such as the call result needn't
// have a definition.
int ProgsBuilder::WordType(int word) const {
    auto it = word_types.find(word);
    return it == word_types.end() ? ev_void : it->second;
}

// Creates three linked things: the field's definition, a global of the same name, and in that
// global the field's offset, which is what the load and address instructions refer to. A negative
// offset asks for the next free one.
int ProgsBuilder::Field(const std::string &name, int type, int offset) {
    if (fields_by_name.count(name)) Fail("field " + name + " defined twice");
    if (offset < 0) offset = field_words;
    fielddefs.push_back({type, offset, name});
    fields_by_name[name] = (int)fielddefs.size() - 1;
    // The reference word is separate from the offset stored in it. For origin at offset 10, the
    // global origin holds 10 and origin_z holds 12.
    int ref = Allocate(1);
    AddGlobalDef(name, ev_field, ref, false);
    global_values[ref] = offset;
    if (type == ev_vector) {
        static const char *const axis[3] = {"_x", "_y", "_z"};
        for (int i = 0; i < 3; i++) {
            fielddefs.push_back({ev_float, offset + i, name + axis[i]});
            fields_by_name[name + axis[i]] = (int)fielddefs.size() - 1;
            int cref = Allocate(1);
            AddGlobalDef(name + axis[i], ev_field, cref, false);
            global_values[cref] = offset + i;
        }
    }
    // The record size only grows. An explicit offset may leave a gap or overlap an earlier field,
    // and the size still covers the furthest word: a vector at offset 120 raises it to 123.
    if (offset + TypeSize(type) > field_words) field_words = offset + TypeSize(type);
    return offset;
}

// Checks the fields first, so that an ordinary global of the same name isn't taken for a field
// reference. FieldOffset gives the position in the record, while this gives the global word that
// holds it.
int ProgsBuilder::FieldRef(const std::string &name) const {
    if (!fields_by_name.count(name)) Fail("no field " + name);
    return GlobalWord(name);
}

int ProgsBuilder::FieldType(const std::string &name) const {
    auto it = fields_by_name.find(name);
    if (it == fields_by_name.end()) Fail("no field " + name);
    return fielddefs[it->second].type;
}

int ProgsBuilder::FieldOffset(const std::string &name) const {
    auto it = fields_by_name.find(name);
    if (it == fields_by_name.end()) Fail("no field " + name);
    return fielddefs[it->second].ofs;
}

// Returns the function's index and makes an undefined entry at the first mention, which lets
// functions refer to each other in either order. It can enlarge both the function table and the
// globals, so don't hold a reference into functions across this call.
int ProgsBuilder::FunctionIndex(const std::string &name) {
    auto it = functions_by_name.find(name);
    if (it != functions_by_name.end()) return it->second;
    int index = (int)functions.size();
    functions.push_back({});
    functions[index].name = name;
    functions_by_name[name] = index;
    // Each function has a global of its own name holding its index. Call instructions name this
    // word, and the assembler can pass a function as an ordinary operand.
    int word = Allocate(1);
    AddGlobalDef(name, ev_function, word, false);
    global_values[word] = index;
    functions[index].global_word = word;
    return index;
}

int ProgsBuilder::FunctionRef(const std::string &name) { return functions[FunctionIndex(name)].global_word; }

// Gives a name to an engine routine. The number is kept as passed and written negated by Build,
// which is how the file tells it from a function with statements.
int ProgsBuilder::Builtin(const std::string &name, int number, const std::vector<int> &parm_sizes) {
    int index = FunctionIndex(name);
    func_t &f = functions[index];
    if (f.defined) Fail("function " + name + " defined twice");
    f.defined = true;
    f.builtin = number;
    f.parm_sizes = parm_sizes;
    return index;
}

// Starts a function with code and returns it for the caller to fill. A name that has only been
// mentioned so far is completed here; one that already has a body or a builtin number is refused.
ProgsFunction &ProgsBuilder::Function(const std::string &name, const std::vector<int> &parm_types,
                                      const std::vector<std::string> &parm_names) {
    int index = FunctionIndex(name);
    func_t &f = functions[index];
    if (f.defined) Fail("function " + name + " defined twice");
    if (parm_types.size() > 8) Fail("function " + name + " has more than 8 parameters");
    f.defined = true;
    // Each function is held by its own pointer, so the returned reference stays valid while more
    // functions are added and the vector moves its elements.
    code_functions.push_back(std::make_unique<ProgsFunction>());
    ProgsFunction &fn = *code_functions.back();
    fn.owner = this;
    fn.name = name;
    fn.index = index;
    for (size_t i = 0; i < parm_types.size(); i++) {
        fn.parm_sizes.push_back(TypeSize(parm_types[i]));
        fn.parm_types.push_back(parm_types[i]);
        // Parameters must become locals before anything else does, so that they occupy the first
        // frame words in order, as Param expects. One without a name is anonymous and still
        // reachable through Param.
        fn.Local(i < parm_names.size() ? parm_names[i] : "", parm_types[i]);
    }
    f.parm_sizes = fn.parm_sizes;
    f.code = &fn;
    return fn;
}

// Fills the function globals at words 83 to 91 that have no value with one shared empty function.
// It needs the engine layout, where those words exist, and should run after the real handlers are
// set.
void ProgsBuilder::DefaultEngineFunctions() {
    for (int word = 83; word <= 91; word++) {
        // Both places are checked because SetFunction leaves zero in the word itself and keeps the
        // name in function_values until Build.
        if (function_values.count(word) || global_values[word]) continue;
        if (!functions_by_name.count("engine_noop")) Function("engine_noop").Done();
        SetFunction(word, "engine_noop");
    }
}

// Lays out the frames, resolves the statements and writes the sections, with the header filled in
// at the end. It also changes the builder: open functions are closed and definition names join the
// string block. A second call finds both already done.
std::vector<uint8_t> ProgsBuilder::Build() {
    for (const func_t &f : functions)
        if (!f.defined) Fail("function " + f.name + " is used but never defined");

    // frames after every other global, in function order
    int top = global_top;
    // Each function gets a frame range of its own. With 200 globals and a first frame of 5 words,
    // the frames start at 200 and 205. Starting them this late leaves room for constants added
    // while the bodies were written.
    std::vector<int> parm_start(functions.size(), 0);
    std::vector<def_t> local_defs;
    for (const auto &fn : code_functions) {
        parm_start[fn->index] = top;
        // Named locals get definitions too, at their final words. Anonymous ones, such as the
        // pointer temporary, aren't in locals and so have none.
        for (const auto &[lname, word] : fn->locals)
            local_defs.push_back({fn->frame_types[word], top + word, lname});
        top += fn->frame_words;
    }
    // Frames count towards the limit. Exactly 65536 words is accepted, since the last index is
    // then 65535 and still fits an operand.
    if (top > MAX_WORDS) Fail("more than 65536 global words");
    // Works on a copy, so the frame words and function indices don't become part of the builder's
    // own globals.
    std::vector<int32_t> values = global_values;
    values.resize(top, 0);
    for (const auto &[word, fname] : function_values) values[word] = functions_by_name[fname];

    // statements
    struct out_stmt_t {
        int op, a, b, c;
    };
    // Statement 0 is a filler, so the first real function starts at 1 and a start of 0 is left to
    // the null function.
    std::vector<out_stmt_t> stmts = {{OP_DONE, 0, 0, 0}};
    std::vector<int> first(functions.size(), 0);
    for (const auto &fn : code_functions) {
        first[fn->index] = (int)stmts.size();
        // Ends a body that doesn't finish with a return, as execution would otherwise run on into
        // the next function's statements. An empty body gets the same ending.
        if (fn->code.empty() || (fn->code.back().op != OP_DONE && fn->code.back().op != OP_RETURN)) fn->Done();
        for (size_t i = 0; i < fn->code.size(); i++) {
            const ProgsFunction::stmt_t &s = fn->code[i];
            int here = (int)stmts.size();
            // Turns a symbolic operand into its 16-bit form: locals gain their frame's start,
            // labels become distances, and raw values pass through with their low 16 bits.
            auto resolve = [&](const ProgsOperand &o) -> int {
                switch (o.kind) {
                case ProgsOperand::None: return 0;
                case ProgsOperand::Global:
                    if (o.value < 0 || o.value >= MAX_WORDS) Fail(fn->name + ": global word out of range");
                    return o.value;
                case ProgsOperand::Local:
                    return parm_start[fn->index] + o.value;
                case ProgsOperand::Label: {
                    if (o.value < 0 || o.value >= (int)fn->labels.size() || fn->labels[o.value] < 0)
                        Fail(fn->name + ": label never placed");
                    // The distance is counted from the jump statement itself. A jump at statement
                    // 12 to a label at 15 gives 3; one from 15 back to 12 gives -3, stored as
                    // 0xfffd.
                    int offset = first[fn->index] + fn->labels[o.value] - here;
                    // The distance is signed, so it reaches only half as far as a global word
                    // index.
                    if (offset < -32768 || offset > 32767) Fail(fn->name + ": jump too far");
                    return offset & 0xffff;
                }
                case ProgsOperand::Raw: return o.value & 0xffff;
                }
                return 0;
            };
            stmts.push_back({s.op, resolve(s.a), resolve(s.b), resolve(s.c)});
        }
    }

    // names into the string block before it is written
    int32_t file_ofs = String(file_name);
    std::vector<int32_t> gnames, fnames, funcnames;
    // The names are collected in the order the definitions are written below, globals first and
    // then locals. gi walks this list in step, so changing one order means changing the other.
    for (const def_t &d : globaldefs) gnames.push_back(String(d.name));
    for (const def_t &d : local_defs) gnames.push_back(String(d.name));
    for (const def_t &d : fielddefs) fnames.push_back(String(d.name));
    for (const func_t &f : functions) funcnames.push_back(String(f.name));

    // Reserves the header's bytes. Its contents depend on the positions of the sections, so they
    // are gathered in header and copied in at the end.
    std::vector<uint8_t> out(PROGS_HEADER_BYTES, 0);
    int32_t header[PH_WORD_COUNT] = {};
    header[PH_VERSION] = version;
    header[PH_CRC] = crc;
    // Each section's offset is the output size just before the section is appended, so the
    // assignment must stay ahead of its loop.
    header[PH_OFS_STATEMENTS] = (int32_t)out.size();
    header[PH_NUM_STATEMENTS] = (int32_t)stmts.size();
    for (const out_stmt_t &s : stmts) {
        PutShort(out, s.op);
        PutShort(out, s.a);
        PutShort(out, s.b);
        PutShort(out, s.c);
    }
    header[PH_OFS_GLOBALDEFS] = (int32_t)out.size();
    // Globals and named locals form one table in the file, so the count covers both lists.
    header[PH_NUM_GLOBALDEFS] = (int32_t)(globaldefs.size() + local_defs.size());
    size_t gi = 0;
    for (const auto *list : {&globaldefs, &local_defs})
        for (const def_t &d : *list) {
            PutShort(out, d.type);
            PutShort(out, d.ofs);
            PutInt(out, gnames[gi++]);
        }
    header[PH_OFS_FIELDDEFS] = (int32_t)out.size();
    header[PH_NUM_FIELDDEFS] = (int32_t)fielddefs.size();
    for (size_t i = 0; i < fielddefs.size(); i++) {
        PutShort(out, fielddefs[i].type);
        PutShort(out, fielddefs[i].ofs);
        PutInt(out, fnames[i]);
    }
    header[PH_OFS_FUNCTIONS] = (int32_t)out.size();
    header[PH_NUM_FUNCTIONS] = (int32_t)functions.size();
    for (size_t i = 0; i < functions.size(); i++) {
        const func_t &f = functions[i];
        bool null = i == 0;
        // The frame size includes the parameters and anonymous temporaries, not just the declared
        // locals.
        int locals = f.code ? f.code->frame_words : 0;
        // The sign tells the kinds apart: builtin 7 is written as -7, a function with code as the
        // index of its first statement, and the null function as 0.
        PutInt(out, null ? 0 : f.builtin ? -f.builtin : first[i]);
        PutInt(out, f.code ? parm_start[i] : 0);
        PutInt(out, locals);
        PutInt(out, 0);
        PutInt(out, null ? 0 : funcnames[i]);
        PutInt(out, null ? 0 : file_ofs);
        PutInt(out, (int32_t)f.parm_sizes.size());
        // All eight size bytes are written to keep the record at a fixed length, with zero for
        // parameters the function doesn't have. A float and a vector give 1, 3 and six zeros.
        for (int j = 0; j < 8; j++) out.push_back(j < (int)f.parm_sizes.size() ? (uint8_t)f.parm_sizes[j] : 0);
    }
    header[PH_OFS_STRINGS] = (int32_t)out.size();
    // Counts the string bytes alone. The zeros added after them only bring the globals to a
    // multiple of four: an output of 1001 bytes gets three.
    header[PH_NUM_STRINGS] = (int32_t)string_block.size();
    out.insert(out.end(), string_block.begin(), string_block.end());
    while (out.size() % 4) out.push_back(0);
    header[PH_OFS_GLOBALS] = (int32_t)out.size();
    // Includes the words of the function frames, which are zero at the start.
    header[PH_NUM_GLOBALS] = (int32_t)values.size();
    for (int32_t v : values) PutInt(out, v);
    header[PH_ENTITY_FIELDS] = field_words;
    // Overwrites the space reserved at the front. Progs_SetInt doesn't extend the file, so the
    // header's words must fit in PROGS_HEADER_BYTES.
    for (int i = 0; i < PH_WORD_COUNT; i++) Progs_SetInt(&out, 4 * (size_t)i, header[i]);
    return out;
}

void ProgsBuilder::Write(const std::string &path) {
    // Building comes before any file is touched, so a program that fails to build leaves an
    // existing file as it was.
    std::vector<uint8_t> bytes = Build();
    std::filesystem::path p(path);
    // A bare file name has no parent directory to create.
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char *>(bytes.data()), (std::streamsize)bytes.size());
    // A failed open leaves the stream in a failed state and the write can't clear it, so this one
    // check covers both.
    if (!f) Fail("cannot write " + path);
}

// ---------------------------------------------------------------------------------------
// Patches.

int32_t Progs_GetInt(const std::vector<uint8_t> &bytes, size_t offset) {
    // The bounds check covers all four bytes, and the value is put together low byte first,
    // matching PutInt. The bytes are widened to unsigned first so that shifting the top one by 24
    // can't overflow a signed int.
    if (offset + 4 > bytes.size()) Fail("read outside the file");
    return (int32_t)((uint32_t)bytes[offset] | ((uint32_t)bytes[offset + 1] << 8) |
                     ((uint32_t)bytes[offset + 2] << 16) | ((uint32_t)bytes[offset + 3] << 24));
}

// Overwrites four bytes in place and never lengthens the file. Tests can use it with the position
// functions below to alter a built image.
void Progs_SetInt(std::vector<uint8_t> *bytes, size_t offset, int32_t value) {
    if (offset + 4 > bytes->size()) Fail("write outside the file");
    for (int i = 0; i < 4; i++) (*bytes)[offset + i] = (uint8_t)((uint32_t)value >> (8 * i));
}

void Progs_SetShort(std::vector<uint8_t> *bytes, size_t offset, int value) {
    if (offset + 2 > bytes->size()) Fail("write outside the file");
    (*bytes)[offset] = (uint8_t)(value & 0xff);
    (*bytes)[offset + 1] = (uint8_t)((value >> 8) & 0xff);
}

// Header words are numbered from 0 and four bytes wide, so word 3 is read at byte 12.
int32_t Progs_Header(const std::vector<uint8_t> &bytes, int word) { return Progs_GetInt(bytes, 4 * (size_t)word); }
void Progs_SetHeader(std::vector<uint8_t> *bytes, int word, int32_t value) { Progs_SetInt(bytes, 4 * (size_t)word, value); }

// This function and the four after it turn an index into a byte position, using the section offset
// in the image's own header. Changing that offset therefore changes their results. They don't
// compare the index with the section's count, so the caller must keep it in range.
size_t Progs_StatementAt(const std::vector<uint8_t> &bytes, int index) {
    return (size_t)Progs_Header(bytes, PH_OFS_STATEMENTS) + (size_t)index * PROGS_STATEMENT_BYTES;
}
size_t Progs_FunctionAt(const std::vector<uint8_t> &bytes, int index) {
    return (size_t)Progs_Header(bytes, PH_OFS_FUNCTIONS) + (size_t)index * PROGS_FUNCTION_BYTES;
}
size_t Progs_GlobalDefAt(const std::vector<uint8_t> &bytes, int index) {
    return (size_t)Progs_Header(bytes, PH_OFS_GLOBALDEFS) + (size_t)index * PROGS_DEF_BYTES;
}
size_t Progs_FieldDefAt(const std::vector<uint8_t> &bytes, int index) {
    return (size_t)Progs_Header(bytes, PH_OFS_FIELDDEFS) + (size_t)index * PROGS_DEF_BYTES;
}
size_t Progs_GlobalAt(const std::vector<uint8_t> &bytes, int word) {
    return (size_t)Progs_Header(bytes, PH_OFS_GLOBALS) + (size_t)word * 4;
}

// ---------------------------------------------------------------------------------------
// The assembler (syntax: tools/progsasm.cpp).

namespace {

struct token_t {
    enum Kind { Ident, Number, String, Vector, Punct, End } kind = End;
    std::string text;    // identifier, punctuation, or the decoded string
    double number = 0;
    float vec[3] = {0, 0, 0};
};

// Keeps the source line with its tokens, because bodies are assembled after the whole text has
// been read and errors must still name the right line.
struct asm_line_t {
    int line;
    std::vector<token_t> tokens;
};

// Reads the text in two stages. Run handles declarations as it meets them and sets function bodies
// aside, then Body assembles each one through the builder. line, fn and labels describe whatever
// is being assembled at the moment.
struct assembler_t {
    ProgsBuilder *b = nullptr;
    std::string source_name;
    int line = 0;

    // Uses the current value of line, so any loop that moves through the source has to update it
    // before doing work that can fail.
    [[noreturn]] void Error(const std::string &text) const {
        throw ProgsError(source_name + ":" + std::to_string(line) + ": " + text);
    }

    // Splits one source line into tokens; a comment ends the line and a blank line gives none.
    // Because it sees one line at a time, a quoted string or vector can't continue on the next.
    std::vector<token_t> Lex(const std::string &text) {
        std::vector<token_t> out;
        size_t i = 0;
        while (i < text.size()) {
            char c = text[i];
            if (c == ' ' || c == '\t' || c == '\r') {
                i++;
            } else if (c == ';' || (c == '/' && i + 1 < text.size() && text[i + 1] == '/')) {
                break;
            } else if (c == '"') {
                token_t t;
                t.kind = token_t::String;
                i++;
                for (;;) {
                    if (i >= text.size()) Error("string without its closing quote");
                    char d = text[i++];
                    if (d == '"') break;
                    // An escape consumes two characters here, so an escaped quote doesn't end the
                    // string.
                    if (d == '\\' && i < text.size()) {
                        char e = text[i++];
                        if (e == 'n') t.text += '\n';
                        else if (e == 't') t.text += '\t';
                        else if (e == '"') t.text += '"';
                        else if (e == '\\') t.text += '\\';
                        else Error(std::string("unknown escape \\") + e);
                    } else {
                        t.text += d;
                    }
                }
                out.push_back(t);
            } else if (c == '\'') {
                size_t end = text.find('\'', i + 1);
                if (end == std::string::npos) Error("vector without its closing quote");
                token_t t;
                t.kind = token_t::Vector;
                // The stream skips blanks between the numbers, so '0 0 24' reads as three floats.
                // Anything left over after the third is an error.
                std::istringstream in(text.substr(i + 1, end - i - 1));
                for (int k = 0; k < 3; k++)
                    if (!(in >> t.vec[k])) Error("a vector needs three numbers");
                std::string rest;
                if (in >> rest) Error("a vector has three numbers");
                out.push_back(t);
                i = end + 1;
            } else if (std::isdigit((unsigned char)c) ||
                       ((c == '-' || c == '.') && i + 1 < text.size() &&
                        (std::isdigit((unsigned char)text[i + 1]) || text[i + 1] == '.'))) {
                char *end = nullptr;
                token_t t;
                t.kind = token_t::Number;
                // strtod decides where the number ends, so 1e3 is read whole. A minus sign
                // directly before a digit belongs to the number.
                t.number = std::strtod(text.c_str() + i, &end);
                size_t len = (size_t)(end - (text.c_str() + i));
                // Text such as ".." passes the test above but holds no number; strtod then
                // consumes nothing, and without this error the loop would never advance.
                if (!len) Error("bad number");
                t.text = text.substr(i, len);
                i += len;
                out.push_back(t);
            } else if (std::isalpha((unsigned char)c) || c == '_') {
                // Dots are part of an identifier, so self.health arrives as one token and
                // SplitPath divides it later.
                size_t start = i;
                while (i < text.size() && (std::isalnum((unsigned char)text[i]) || text[i] == '_' || text[i] == '.')) i++;
                token_t t;
                t.kind = token_t::Ident;
                t.text = text.substr(start, i - start);
                if (auto k = EntityConstant(t.text)) {
                    t.kind = token_t::Number;
                    t.number = *k;
                }
                out.push_back(t);
            } else if (c == '-' && i + 1 < text.size() && text[i + 1] == '>') {
                token_t t;
                t.kind = token_t::Punct;
                t.text = "->";
                out.push_back(t);
                i += 2;
            } else if (std::strchr(",():=#@+", c)) {
                token_t t;
                t.kind = token_t::Punct;
                t.text = std::string(1, c);
                out.push_back(t);
                i++;
            } else {
                Error(std::string("unexpected character '") + c + "'");
            }
        }
        return out;
    }

    // Tests the kind as well as the text, so a quoted "=" isn't taken for the punctuation mark.
    static bool Is(const token_t &t, const char *punct) { return t.kind == token_t::Punct && t.text == punct; }

    int TypeNamed(const std::string &name) {
        // The position in this list is the type number, so the order must match the ev_ values and
        // the opcode tables in Load and Put.
        static const char *const names[] = {"void", "string", "float", "vector", "entity", "field", "function", "pointer"};
        for (int i = 0; i < 8; i++)
            if (name == names[i]) return i;
        Error("unknown type " + name);
    }

    // ---- declarations ----

    void SetInitial(int word, int type, const std::vector<token_t> &toks, size_t at) {
        // The value must be the last thing on the line. A vector takes only a quoted triple and a
        // string only quoted text. A function may be named before it is defined, while a field
        // must already exist, since its offset is read at once.
        if (at >= toks.size()) Error("a value is missing");
        const token_t &v = toks[at];
        if (type == ev_vector && v.kind == token_t::Vector) b->SetVector(word, v.vec[0], v.vec[1], v.vec[2]);
        else if (type == ev_string && v.kind == token_t::String) b->SetString(word, v.text);
        else if (v.kind == token_t::Number && type != ev_vector && type != ev_string) b->SetFloat(word, (float)v.number);
        else if (type == ev_function && v.kind == token_t::Ident) b->SetFunction(word, v.text);
        else if (type == ev_field && v.kind == token_t::Ident) b->SetInt(word, b->FieldOffset(v.text));
        else Error("the value does not suit the type");
        if (at + 1 != toks.size()) Error("unexpected text after the value");
    }

    void Declare(const std::vector<token_t> &t) {
        const std::string &what = t[0].text;
        if (what == "crc" || what == "version") {
            if (t.size() != 2 || t[1].kind != token_t::Number) Error(what + " takes a number");
            (what == "crc" ? b->crc : b->version) = (int32_t)t[1].number;
        } else if (what == "file") {
            if (t.size() != 2 || t[1].kind != token_t::String) Error("file takes a quoted name");
            // Replaces the source name that Progs_AssembleInto put here, so this declaration
            // decides the name recorded with the functions.
            b->file_name = t[1].text;
        } else if (what == "global") {
            size_t i = 1;
            // The word saved is optional and comes before the type, which moves the remaining
            // positions along by one.
            bool saved = i < t.size() && t[i].kind == token_t::Ident && t[i].text == "saved";
            if (saved) i++;
            if (i + 1 >= t.size() || t[i].kind != token_t::Ident || t[i + 1].kind != token_t::Ident)
                Error("global TYPE NAME [= VALUE]");
            int type = TypeNamed(t[i].text);
            int word = b->Global(t[i + 1].text, type, saved);
            if (i + 2 < t.size()) {
                if (!Is(t[i + 2], "=")) Error("expected '=' after the name");
                SetInitial(word, type, t, i + 3);
            }
        } else if (what == "field") {
            if (t.size() < 3 || t[1].kind != token_t::Ident || t[2].kind != token_t::Ident) Error("field TYPE NAME [@ OFFSET]");
            // Without "@ OFFSET" the -1 makes Field choose the next free offset.
            int offset = -1;
            if (t.size() > 3) {
                if (t.size() != 5 || !Is(t[3], "@") || t[4].kind != token_t::Number) Error("field TYPE NAME @ OFFSET");
                offset = (int)t[4].number;
            }
            b->Field(t[2].text, TypeNamed(t[1].text), offset);
        } else if (what == "builtin") {
            if (t.size() < 4 || t[1].kind != token_t::Ident || !Is(t[2], "#") || t[3].kind != token_t::Number)
                Error("builtin NAME #NUMBER [(TYPE, ...)]");
            std::vector<int> sizes;
            size_t i = 4;
            if (i < t.size()) {
                if (!Is(t[i], "(")) Error("expected '('");
                for (i++; i < t.size() && !Is(t[i], ")"); i++) {
                    if (Is(t[i], ",")) continue;
                    if (t[i].kind != token_t::Ident) Error("expected a type");
                    // For other types TypeNamed is called only to reject an unknown name; the
                    // comma operator then yields the size 1.
                    sizes.push_back(t[i].text == "vector" ? 3 : (TypeNamed(t[i].text), 1));
                }
            }
            b->Builtin(t[1].text, (int)t[3].number, sizes);
        } else if (what == "set") {
            if (t.size() != 3 || t[1].kind != token_t::Ident) Error("set GLOBAL VALUE");
            // Gives a new starting value to a global that already exists, such as one from the
            // engine layout. Its recorded type decides which kinds of value are accepted.
            SetInitial(b->GlobalWord(t[1].text), b->GlobalType(t[1].text), t, 2);
        } else {
            Error("unknown declaration " + what);
        }
    }

    // ---- function bodies ----

    ProgsFunction *fn = nullptr;
    std::map<std::string, int> labels;

    // Turns a token into the word an instruction refers to. Literals become pooled constants, so a
    // number here names the word that holds it and not the number itself.
    ProgsOperand Operand(const token_t &t) {
        switch (t.kind) {
        case token_t::Number: return b->Float((float)t.number);
        case token_t::String: return b->StringConst(t.text);
        case token_t::Vector: return b->Vector(t.vec[0], t.vec[1], t.vec[2]);
        case token_t::Ident: {
            // Locals are tried first and hide globals of the same name. Next come the fixed words:
            // return is word 1, and parm0 to parm7 are 4 to 25 in steps of three, so parm2 is 10.
            auto it = fn->locals.find(t.text);
            if (it != fn->locals.end()) return ProgsOperand::LocalWord(it->second);
            if (t.text == "return") return 1;
            if (t.text.size() == 5 && t.text.compare(0, 4, "parm") == 0 && t.text[4] >= '0' && t.text[4] <= '7')
                return 4 + 3 * (t.text[4] - '0');
            if (t.text.find('.') != std::string::npos) Error("a field path is only taken by load and store");
            if (!b->HasGlobal(t.text)) Error("unknown name " + t.text);
            return b->GlobalWord(t.text);
        }
        default: Error("expected an operand");
        }
    }

    // Splits "a, b, c" into operand token groups (an operand is one token, or '@' N).
    std::vector<std::vector<token_t>> Operands(const std::vector<token_t> &t, size_t from, size_t to) {
        // An empty range gives no groups, but a leading, doubled or trailing comma is an error. A
        // forgotten comma leaves two tokens in one group, which General then refuses.
        std::vector<std::vector<token_t>> out;
        std::vector<token_t> cur;
        for (size_t i = from; i < to; i++) {
            if (Is(t[i], ",")) {
                if (cur.empty()) Error("an operand is missing");
                out.push_back(cur);
                cur.clear();
            } else {
                cur.push_back(t[i]);
            }
        }
        if (!cur.empty()) out.push_back(cur);
        else if (!out.empty()) Error("an operand is missing");
        return out;
    }

    ProgsOperand General(const std::vector<token_t> &g) {
        // "@N" names global word N directly, which reaches words without a name: "@1" is the call
        // result.
        if (g.size() == 2 && Is(g[0], "@") && g[1].kind == token_t::Number) return (int)g[1].number;
        if (g.size() != 1) Error("bad operand");
        return Operand(g[0]);
    }

    ProgsOperand Jump(const std::vector<token_t> &g) {
        // A number is a raw distance from the jump, not a constant. The lexer reads "-3" as one
        // number but "+3" as two tokens, which is why the form with a plus sign has its own test.
        if (g.size() == 1 && g[0].kind == token_t::Number) return ProgsOperand::RawValue((int)g[0].number);
        if (g.size() == 2 && Is(g[0], "+") && g[1].kind == token_t::Number)
            return ProgsOperand::RawValue((int)g[1].number);
        if (g.size() != 1 || g[0].kind != token_t::Ident) Error("expected a label");
        auto it = labels.find(g[0].text);
        if (it == labels.end()) Error("unknown label " + g[0].text);
        return fn->L(it->second);
    }

    // Accepts exactly one dot. The part before it goes through Operand, so the entity may be a
    // local, a global or a fixed word.
    void SplitPath(const token_t &t, ProgsOperand *ent, std::string *field) {
        size_t dot = t.text.find('.');
        if (t.kind != token_t::Ident || dot == std::string::npos || t.text.find('.', dot + 1) != std::string::npos)
            Error("expected ENTITY.FIELD");
        token_t e = t;
        e.text = t.text.substr(0, dot);
        *ent = Operand(e);
        *field = t.text.substr(dot + 1);
        // Called only for its failure on an unknown field; the type itself is looked up again by
        // Load or Put.
        b->FieldType(*field);
    }

    static int OpcodeNamed(const std::string &lower) {
        // every opcode by its name in lower case, and "div" as the trace prints it
        static const std::map<std::string, int> ops = [] {
            std::map<std::string, int> m;
            auto add = [&](std::string name, int op) {
                for (char &ch : name) ch = (char)std::tolower((unsigned char)ch);
                m[name] = op;
            };
// Each entry of the opcode list supplies a name and its OP_ value, so an opcode added to that list
// can be used here without further changes.
#define PR_OPCODE_WORD(name, text, a, b, c, handler) add(#name, OP_##name);
            PR_OPCODES(PR_OPCODE_WORD)
#undef PR_OPCODE_WORD
            add("div", OP_DIV_F);
            return m;
        }();
        auto it = ops.find(lower);
        return it == ops.end() ? -1 : it->second;
    }

    std::string CallTarget(const std::vector<token_t> &t, size_t *i) {
        // "#N" calls a builtin by number. Its first use registers a function named builtin_N, and
        // later uses find that same function. Either form moves the index past the target, so the
        // arguments start there.
        if (*i < t.size() && Is(t[*i], "#")) {
            if (*i + 1 >= t.size() || t[*i + 1].kind != token_t::Number) Error("expected a builtin number after '#'");
            int n = (int)t[*i + 1].number;
            *i += 2;
            std::string name = "builtin_" + std::to_string(n);
            if (!b->functions_by_name.count(name)) b->Builtin(name, n);
            return name;
        }
        if (*i >= t.size() || t[*i].kind != token_t::Ident) Error("expected a function");
        const std::string &name = t[(*i)++].text;
        // Bodies are assembled after all declarations, so a function defined further down the text
        // is already known here.
        if (!b->functions_by_name.count(name)) Error("unknown function " + name);
        return name;
    }

    void Instruction(const std::vector<token_t> &t) {
        std::string m = t[0].text;
        for (char &c : m) c = (char)std::tolower((unsigned char)c);
        if (m == "local") {
            return;   // declared before the body was assembled
        }
        if (m == "load") {
            auto ops = Operands(t, 1, t.size());
            if (ops.size() != 2 || ops[0].size() != 1) Error("load ENTITY.FIELD, DEST");
            ProgsOperand ent;
            std::string field;
            SplitPath(ops[0][0], &ent, &field);
            fn->Load(ent, field, General(ops[1]));
            return;
        }
        if (m == "store") {
            auto ops = Operands(t, 1, t.size());
            if (ops.size() != 2) Error("store SOURCE, DEST");
            ProgsOperand src = General(ops[0]);
            // A dot in the destination means a field write through Put; otherwise it is a plain
            // copy between words.
            if (ops[1].size() == 1 && ops[1][0].kind == token_t::Ident && ops[1][0].text.find('.') != std::string::npos) {
                ProgsOperand ent;
                std::string field;
                SplitPath(ops[1][0], &ent, &field);
                fn->Put(src, ent, field);
            } else {
                fn->Store(src, General(ops[1]));
            }
            return;
        }
        if (m == "call") {
            size_t i = 1;
            std::string target = CallTarget(t, &i);
            // The full length stands for "no arrow", so the arguments then run to the end of the
            // line.
            size_t arrow = t.size();
            for (size_t k = i; k < t.size(); k++)
                if (Is(t[k], "->")) arrow = k;
            std::vector<ProgsOperand> args;
            for (const auto &g : Operands(t, i, arrow)) args.push_back(General(g));
            fn->Call(target, args);
            if (arrow < t.size()) {
                auto dst = Operands(t, arrow + 1, t.size());
                if (dst.size() != 1) Error("one destination after '->'");
                // The copy follows the call directly, because the next call would replace the
                // result at word 1. The destination's type chooses the store.
                fn->Store(1, General(dst[0]));
            }
            return;
        }
        if (m == "return") {
            auto ops = Operands(t, 1, t.size());
            if (ops.size() > 1) Error("return takes at most one operand");
            // A return without an operand refers to global word 0.
            fn->Return(ops.empty() ? ProgsOperand(0) : General(ops[0]));
            return;
        }
        if (m == "state") {
            auto ops = Operands(t, 1, t.size());
            if (ops.size() != 2) Error("state FRAME, FUNCTION");
            fn->Emit(OP_STATE, General(ops[0]), General(ops[1]));
            return;
        }
        int op;
        size_t from = 1;
        if (m == "op") {
            // This form takes any opcode number and up to three operands in the order a, b, c,
            // without consulting the shape table. It lets a test emit statements the named
            // instructions wouldn't produce.
            if (t.size() < 2 || t[1].kind != token_t::Number) Error("op NUMBER [a, b, c]");
            op = (int)t[1].number;
            from = 2;
        } else {
            // The short forms handled above win over the opcode list, so only exact opcode names
            // get here.
            op = OpcodeNamed(m);
            if (op < 0) Error("unknown instruction " + t[0].text);
        }
        auto ops = Operands(t, from, t.size());
        // the operands fill the slots the opcode uses, in order (a raw op: a, b, c)
        int slots[3] = {0, 1, 2}, nslots = 3;
        if (m != "op") {
            // Only the slots an opcode uses are filled. If it uses a and c, the list is 0 and 2,
            // and the second operand written goes to c. Giving fewer operands than slots is
            // accepted.
            const opcode_shape_t &shape = pr_opshapes[op];
            const uint8_t uses[3] = {shape.a, shape.b, shape.c};
            nslots = 0;
            for (int k = 0; k < 3; k++)
                if (uses[k] != OPND_NONE) slots[nslots++] = k;
        }
        if ((int)ops.size() > nslots) Error("too many operands for " + t[0].text);
        ProgsOperand o[3];
        for (size_t k = 0; k < ops.size(); k++) {
            int slot = slots[k];
            // Labels are taken in just these places: the first slot of goto and the second of if
            // and ifnot. The raw form treats each operand as a global word.
            bool jump = m != "op" && ((slot == 0 && op == OP_GOTO) || (slot == 1 && (op == OP_IF || op == OP_IFNOT)));
            o[slot] = jump ? Jump(ops[k]) : General(ops[k]);
        }
        fn->Emit(op, o[0], o[1], o[2]);
    }

    // Goes over the body twice. The first pass declares locals and labels, so that a jump can name
    // a label further down; the second places the labels and emits the instructions.
    void Body(const std::vector<asm_line_t> &body) {
        // Label names belong to one function, so two functions may use the same name.
        labels.clear();
        for (const asm_line_t &l : body) {
            line = l.line;
            const auto &t = l.tokens;
            if (t[0].kind == token_t::Ident && t[0].text == "local") {
                // A local needs a line of its own: a line that begins with a label is searched in
                // this pass for the label alone.
                if (t.size() != 3 || t[1].kind != token_t::Ident || t[2].kind != token_t::Ident) Error("local TYPE NAME");
                fn->Local(t[2].text, TypeNamed(t[1].text));
            } else if (t.size() >= 2 && t[0].kind == token_t::Ident && Is(t[1], ":")) {
                if (labels.count(t[0].text)) Error("label " + t[0].text + " placed twice");
                labels[t[0].text] = fn->NewLabel();
            }
        }
        for (const asm_line_t &l : body) {
            line = l.line;
            // Copied because a leading label is cut off before the rest is assembled. A label may
            // share its line with an instruction or stand alone, and then marks the next
            // instruction.
            std::vector<token_t> t = l.tokens;
            if (t.size() >= 2 && t[0].kind == token_t::Ident && Is(t[1], ":")) {
                fn->Bind(labels[t[0].text]);
                t.erase(t.begin(), t.begin() + 2);
                if (t.empty()) continue;
            }
            if (t[0].kind != token_t::Ident) Error("expected an instruction");
            Instruction(t);
        }
    }

    void Run(const std::string &source) {
        struct pending_t {
            ProgsFunction *fn;
            std::vector<asm_line_t> body;
        };
        std::vector<pending_t> pending;
        // Points into pending, where another push_back could move the elements. That can't happen
        // while a function is open, because a nested function is refused and the pointer is set
        // only after its own entry is added.
        pending_t *open = nullptr;
        std::istringstream in(source);
        std::string text;
        int number = 0;
        while (std::getline(in, text)) {
            line = ++number;
            std::vector<token_t> t = Lex(text);
            if (t.empty()) continue;
            if (t[0].kind == token_t::Ident && t[0].text == "end") {
                if (!open) Error("'end' outside a function");
                if (t.size() != 1) Error("unexpected text after 'end'");
                open = nullptr;
                continue;
            }
            if (open) {
                if (t[0].kind == token_t::Ident && t[0].text == "function") Error("a function inside a function");
                open->body.push_back({number, t});
                continue;
            }
            if (t[0].kind != token_t::Ident) Error("expected a declaration");
            if (t[0].text == "function") {
                if (t.size() < 2 || t[1].kind != token_t::Ident) Error("function NAME(TYPE NAME, ...)");
                std::vector<int> types;
                std::vector<std::string> names;
                if (t.size() > 2) {
                    if (!Is(t[2], "(") || !Is(t.back(), ")")) Error("function NAME(TYPE NAME, ...)");
                    // With empty parentheses this range is empty and the function has no
                    // parameters. Leaving the parentheses out has the same result.
                    for (const auto &g : Operands(t, 3, t.size() - 1)) {
                        if (g.size() != 2 || g[0].kind != token_t::Ident || g[1].kind != token_t::Ident)
                            Error("a parameter is TYPE NAME");
                        types.push_back(TypeNamed(g[0].text));
                        names.push_back(g[1].text);
                    }
                }
                // The function is registered now and its body kept for later, so its name and
                // parameters are known before any body is assembled.
                pending.push_back({&b->Function(t[1].text, types, names), {}});
                open = &pending.back();
                continue;
            }
            Declare(t);
        }
        if (open) Error("function " + open->fn->name + " has no 'end'");
        // Waiting until the text has been read lets a body use globals, fields and functions
        // declared below it. Bodies are assembled in source order.
        for (pending_t &p : pending) {
            fn = p.fn;
            Body(p.body);
        }
    }
};

}  // namespace

// Adds the source to a builder the caller owns and doesn't build it, so the caller can prepare
// names beforehand or add more afterwards. Names must not clash with those already there.
void Progs_AssembleInto(ProgsBuilder *builder, const std::string &source, const std::string &source_name) {
    assembler_t a;
    a.b = builder;
    a.source_name = source_name;
    // Set before Run so that a file declaration in the text can still replace it.
    builder->file_name = source_name;
    a.Run(source);
}

// The short route for a complete program: a builder with default settings, one source and the
// finished bytes. Errors in the text and in the final build both come out as ProgsError.
std::vector<uint8_t> Progs_Assemble(const std::string &source, const std::string &source_name) {
    ProgsBuilder b;
    Progs_AssembleInto(&b, source, source_name);
    return b.Build();
}

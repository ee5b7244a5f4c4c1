// The progs file format: header, statements, definitions, functions, and the opcodes of
// the bytecode. The on-disk records are little-endian and packed; these are our copies.
#pragma once

#include <cstdint>

// Sizes of the packed records in the file.
constexpr int PROGS_HEADER_BYTES = 60;      // fifteen int32 words
constexpr int PROGS_STATEMENT_BYTES = 8;    // opcode, a, b, c as 16-bit words
constexpr int PROGS_DEF_BYTES = 8;          // uint16 type, uint16 offset, int32 name
constexpr int PROGS_FUNCTION_BYTES = 36;    // seven int32 words and eight parameter sizes

// The two system-definition CRC words the engine knows.
constexpr int PROGS_CRC_CLASSIC = 5927;
constexpr int PROGS_CRC_EXTENDED = 65093;

constexpr uint16_t DEF_SAVEGLOBAL = 0x8000;   // a global that save files keep

// Header words, in file order.
enum progs_header_word_e {
    PH_VERSION = 0, PH_CRC,
    PH_OFS_STATEMENTS, PH_NUM_STATEMENTS,
    PH_OFS_GLOBALDEFS, PH_NUM_GLOBALDEFS,
    PH_OFS_FIELDDEFS, PH_NUM_FIELDDEFS,
    PH_OFS_FUNCTIONS, PH_NUM_FUNCTIONS,
    PH_OFS_STRINGS, PH_NUM_STRINGS,
    PH_OFS_GLOBALS, PH_NUM_GLOBALS,
    PH_ENTITY_FIELDS,
    PH_WORD_COUNT
};

// Value types of definitions.
enum etype_e { ev_void = 0, ev_string, ev_float, ev_vector, ev_entity, ev_field, ev_function, ev_pointer };

// Words a value of the type occupies: 3 for a vector, 1 for every other type.
constexpr int PR_TypeSize(int type) { return type == ev_vector ? 3 : 1; }

// How an opcode uses each operand: not at all, as a global of one or three words, as the
// result of DONE and RETURN (three words read from any global, the last ones included:
// the block has two words of slack after it), or as a jump offset relative to the
// statement. The loader checks every operand against this.
enum operand_use_e : uint8_t { OPND_NONE = 0, OPND_G1, OPND_G3, OPND_RESULT, OPND_JUMP };
constexpr int PR_GLOBAL_SLACK = 2;
struct opcode_shape_t {
    uint8_t a, b, c;
};

// Every opcode in number order, once: X(name, name the statement trace prints (the six
// loads all print as INDIRECT), use of operands a, b and c, the interpreter's handler).
#define PR_OPCODES(X) \
    X(DONE, "DONE", RESULT, NONE, NONE, RETURN) \
    X(MUL_F, "MUL_F", G1, G1, G1, MUL_F) \
    X(MUL_V, "MUL_V", G3, G3, G1, MUL_V) \
    X(MUL_FV, "MUL_FV", G1, G3, G3, MUL_FV) \
    X(MUL_VF, "MUL_VF", G3, G1, G3, MUL_VF) \
    X(DIV_F, "DIV", G1, G1, G1, DIV_F) \
    X(ADD_F, "ADD_F", G1, G1, G1, ADD_F) \
    X(ADD_V, "ADD_V", G3, G3, G3, ADD_V) \
    X(SUB_F, "SUB_F", G1, G1, G1, SUB_F) \
    X(SUB_V, "SUB_V", G3, G3, G3, SUB_V) \
    X(EQ_F, "EQ_F", G1, G1, G1, EQ_F) \
    X(EQ_V, "EQ_V", G3, G3, G1, EQ_V) \
    X(EQ_S, "EQ_S", G1, G1, G1, EQ_S) \
    X(EQ_E, "EQ_E", G1, G1, G1, EQ_W) \
    X(EQ_FNC, "EQ_FNC", G1, G1, G1, EQ_W) \
    X(NE_F, "NE_F", G1, G1, G1, NE_F) \
    X(NE_V, "NE_V", G3, G3, G1, NE_V) \
    X(NE_S, "NE_S", G1, G1, G1, NE_S) \
    X(NE_E, "NE_E", G1, G1, G1, NE_W) \
    X(NE_FNC, "NE_FNC", G1, G1, G1, NE_W) \
    X(LE, "LE", G1, G1, G1, LE) \
    X(GE, "GE", G1, G1, G1, GE) \
    X(LT, "LT", G1, G1, G1, LT) \
    X(GT, "GT", G1, G1, G1, GT) \
    X(LOAD_F, "INDIRECT", G1, G1, G1, LOAD_W) \
    X(LOAD_V, "INDIRECT", G1, G1, G3, LOAD_V) \
    X(LOAD_S, "INDIRECT", G1, G1, G1, LOAD_W) \
    X(LOAD_ENT, "INDIRECT", G1, G1, G1, LOAD_W) \
    X(LOAD_FLD, "INDIRECT", G1, G1, G1, LOAD_W) \
    X(LOAD_FNC, "INDIRECT", G1, G1, G1, LOAD_W) \
    X(ADDRESS, "ADDRESS", G1, G1, G1, ADDRESS) \
    X(STORE_F, "STORE_F", G1, G1, NONE, STORE_W) \
    X(STORE_V, "STORE_V", G3, G3, NONE, STORE_V) \
    X(STORE_S, "STORE_S", G1, G1, NONE, STORE_W) \
    X(STORE_ENT, "STORE_ENT", G1, G1, NONE, STORE_W) \
    X(STORE_FLD, "STORE_FLD", G1, G1, NONE, STORE_W) \
    X(STORE_FNC, "STORE_FNC", G1, G1, NONE, STORE_W) \
    X(STOREP_F, "STOREP_F", G1, G1, NONE, STOREP_W) \
    X(STOREP_V, "STOREP_V", G3, G1, NONE, STOREP_V) \
    X(STOREP_S, "STOREP_S", G1, G1, NONE, STOREP_W) \
    X(STOREP_ENT, "STOREP_ENT", G1, G1, NONE, STOREP_W) \
    X(STOREP_FLD, "STOREP_FLD", G1, G1, NONE, STOREP_W) \
    X(STOREP_FNC, "STOREP_FNC", G1, G1, NONE, STOREP_W) \
    X(RETURN, "RETURN", RESULT, NONE, NONE, RETURN) \
    X(NOT_F, "NOT_F", G1, NONE, G1, NOT_F) \
    X(NOT_V, "NOT_V", G3, NONE, G1, NOT_V) \
    X(NOT_S, "NOT_S", G1, NONE, G1, NOT_S) \
    X(NOT_ENT, "NOT_ENT", G1, NONE, G1, NOT_W) \
    X(NOT_FNC, "NOT_FNC", G1, NONE, G1, NOT_W) \
    X(IF, "IF", G1, JUMP, NONE, IF) \
    X(IFNOT, "IFNOT", G1, JUMP, NONE, IFNOT) \
    X(CALL0, "CALL0", G1, NONE, NONE, CALL) \
    X(CALL1, "CALL1", G1, NONE, NONE, CALL) \
    X(CALL2, "CALL2", G1, NONE, NONE, CALL) \
    X(CALL3, "CALL3", G1, NONE, NONE, CALL) \
    X(CALL4, "CALL4", G1, NONE, NONE, CALL) \
    X(CALL5, "CALL5", G1, NONE, NONE, CALL) \
    X(CALL6, "CALL6", G1, NONE, NONE, CALL) \
    X(CALL7, "CALL7", G1, NONE, NONE, CALL) \
    X(CALL8, "CALL8", G1, NONE, NONE, CALL) \
    X(STATE, "STATE", G1, G1, NONE, STATE) \
    X(GOTO, "GOTO", JUMP, NONE, NONE, GOTO) \
    X(AND, "AND", G1, G1, G1, AND) \
    X(OR, "OR", G1, G1, G1, OR) \
    X(BITAND, "BITAND", G1, G1, G1, BITAND) \
    X(BITOR, "BITOR", G1, G1, G1, BITOR)

enum opcode_e : uint16_t {
#define PR_OPCODE_ENUM(name, text, a, b, c, handler) OP_##name,
    PR_OPCODES(PR_OPCODE_ENUM)
#undef PR_OPCODE_ENUM
    OP_COUNT   // anything at or above this is a bad opcode
};
static_assert(OP_COUNT == 66 && OP_BITOR == 65 && OP_CALL0 == 51 && OP_GOTO == 61);

extern const char *const pr_opnames[OP_COUNT];
extern const opcode_shape_t pr_opshapes[OP_COUNT];

// A statement as the interpreter holds it: operands are unsigned word numbers; a jump's
// operand is read back as a signed 16-bit offset.
struct dstatement_t {
    uint16_t op;
    uint16_t a, b, c;
};

// A statement as the interpreter runs it, decoded when the progs loads: `op` names the
// handler (the opcode's own, or a faster form of it), `base` the opcode's own handler.
struct pr_code_t {
    uint8_t op;
    uint8_t base;
    uint16_t a, b, c;
};

// A global or field definition.
struct ddef_t {
    uint16_t type;     // etype_e, with DEF_SAVEGLOBAL on saved globals
    uint16_t ofs;      // word offset
    int32_t s_name;    // offset in the string block
};

struct dfunction_t {
    int32_t first_statement;   // negative: builtin number -first_statement
    int32_t parm_start;
    int32_t locals;            // words from parm_start saved across a call (parameters included)
    int32_t s_name;
    int32_t s_file;
    int32_t numparms;
    uint8_t parm_size[8];
    int32_t file_profile;      // the counter as stored in the file (ignored)
    uint8_t parm_words;        // words the parameters fill, and the slot word of each
    uint8_t parm_from[24];
    int32_t builtin;           // builtin number, or -1 for a function of statements
    uint64_t profile;          // statements executed since the last load or "profile"
};

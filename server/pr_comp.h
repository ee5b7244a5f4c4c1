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

enum opcode_e : uint16_t {
    OP_DONE = 0, OP_MUL_F, OP_MUL_V, OP_MUL_FV, OP_MUL_VF, OP_DIV_F,
    OP_ADD_F, OP_ADD_V, OP_SUB_F, OP_SUB_V,
    OP_EQ_F, OP_EQ_V, OP_EQ_S, OP_EQ_E, OP_EQ_FNC,
    OP_NE_F, OP_NE_V, OP_NE_S, OP_NE_E, OP_NE_FNC,
    OP_LE, OP_GE, OP_LT, OP_GT,
    OP_LOAD_F, OP_LOAD_V, OP_LOAD_S, OP_LOAD_ENT, OP_LOAD_FLD, OP_LOAD_FNC,
    OP_ADDRESS,
    OP_STORE_F, OP_STORE_V, OP_STORE_S, OP_STORE_ENT, OP_STORE_FLD, OP_STORE_FNC,
    OP_STOREP_F, OP_STOREP_V, OP_STOREP_S, OP_STOREP_ENT, OP_STOREP_FLD, OP_STOREP_FNC,
    OP_RETURN,
    OP_NOT_F, OP_NOT_V, OP_NOT_S, OP_NOT_ENT, OP_NOT_FNC,
    OP_IF, OP_IFNOT,
    OP_CALL0, OP_CALL1, OP_CALL2, OP_CALL3, OP_CALL4, OP_CALL5, OP_CALL6, OP_CALL7, OP_CALL8,
    OP_STATE, OP_GOTO,
    OP_AND, OP_OR, OP_BITAND, OP_BITOR,
    OP_COUNT   // 66: anything at or above this is a bad opcode
};

// Names as the statement trace prints them (the six loads all print as INDIRECT).
extern const char *const pr_opnames[OP_COUNT];

// How an opcode uses each operand: not at all, as a global of one or three words, as the
// result of DONE and RETURN (three words read from any global, the last ones included:
// the block has two words of slack after it), or as a jump offset relative to the
// statement. The loader checks every operand against this.
enum operand_use_e : uint8_t { OPND_NONE = 0, OPND_G1, OPND_G3, OPND_RESULT, OPND_JUMP };
constexpr int PR_GLOBAL_SLACK = 2;
struct opcode_shape_t {
    uint8_t a, b, c;
};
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

// The kit's progs writer: definitions, the engine's fixed globals and fields, functions
// with parameters, locals and labels, constants, and raw patches for hostile files; plus
// the text assembler over it (its syntax is described at the top of tools/progsasm.cpp).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/pr_comp.h"

struct ProgsBuilder;

// An operand of a statement: an absolute global word, a word of the function's own frame
// (parameters first, then locals), a label (jump operands), or a raw 16-bit value.
struct ProgsOperand {
    enum Kind : uint8_t { None, Global, Local, Label, Raw };
    Kind kind = None;
    int32_t value = 0;
    ProgsOperand() = default;
    ProgsOperand(int global) : kind(Global), value(global) {}   // NOLINT: words read naturally
    static ProgsOperand LocalWord(int word) { return {Local, word}; }
    static ProgsOperand LabelOf(int label) { return {Label, label}; }
    static ProgsOperand RawValue(int value) { return {Raw, value}; }

private:
    ProgsOperand(Kind k, int32_t v) : kind(k), value(v) {}
};

struct ProgsError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One code function under construction. Operands of its frame stay relative until the
// progs is built, so constants and globals may be made at any time in between.
struct ProgsFunction {
    ProgsBuilder *owner = nullptr;
    std::string name;
    int index = 0;
    std::vector<int> parm_sizes;
    std::vector<int> parm_types;
    int frame_words = 0;                      // parameters and locals
    std::vector<int> frame_types;             // per word; vector words carry ev_vector
    std::map<std::string, int> locals;        // names of parameters and locals -> word
    struct stmt_t {
        uint16_t op;
        ProgsOperand a, b, c;
    };
    std::vector<stmt_t> code;
    std::vector<int> labels;                  // statement index per label, -1 until bound
    int pointer_temp = -1;                    // hidden local for field stores

    ProgsOperand Param(int i) const;
    ProgsOperand Local(const std::string &local_name, int type);
    int NewLabel();
    void Bind(int label);
    ProgsOperand L(int label) const { return ProgsOperand::LabelOf(label); }
    void Emit(int op, ProgsOperand a = {}, ProgsOperand b = {}, ProgsOperand c = {});

    // Conveniences over Emit, choosing opcodes by the operands' types.
    void Store(ProgsOperand src, ProgsOperand dst);
    void Load(ProgsOperand ent, const std::string &field, ProgsOperand dst);
    void Put(ProgsOperand src, ProgsOperand ent, const std::string &field);   // ADDRESS + STOREP
    void Call(const std::string &function, const std::vector<ProgsOperand> &args = {});
    void Return(ProgsOperand value = ProgsOperand(0)) { Emit(OP_RETURN, value); }
    void Done() { Emit(OP_DONE); }
    int TypeOf(ProgsOperand op) const;
};

struct ProgsBuilder {
    // With the engine layout, global words 0-91 and field words 0-111 are the engine's,
    // with definitions under the names of progs_builder.cpp's tables.
    explicit ProgsBuilder(int crc = PROGS_CRC_EXTENDED, bool engine_layout = true);
    ProgsBuilder(const ProgsBuilder &) = delete;
    ProgsBuilder &operator=(const ProgsBuilder &) = delete;

    int32_t crc;
    int32_t version = 6;
    std::string file_name = "kit";   // each function's file name

    // Strings: the offset in the block, shared by equal texts; offset 0 is "".
    int32_t String(const std::string &text);

    // Globals: each returns its first word. A vector also gets _x, _y, _z definitions.
    int Global(const std::string &name, int type, bool saved = false);
    int GlobalAt(const std::string &name, int type, int word, bool saved = false);
    int Float(float value);                      // constants, shared by equal values
    int Vector(float x, float y, float z);
    int StringConst(const std::string &text);
    void SetFloat(int word, float value);
    void SetInt(int word, int32_t value);
    void SetVector(int word, float x, float y, float z);
    void SetString(int word, const std::string &text);
    void SetFunction(int word, const std::string &function);   // resolved when built
    bool HasGlobal(const std::string &name) const { return globals_by_name.count(name) != 0; }
    int GlobalWord(const std::string &name) const;
    int GlobalType(const std::string &name) const;
    int WordType(int word) const;                 // ev_void when unknown

    // Fields: the word offset. Also makes the global of the same name holding that offset
    // (type field), as statements name fields through globals. offset -1: the next words.
    int Field(const std::string &name, int type, int offset = -1);
    int FieldRef(const std::string &name) const;  // the field's global word
    int FieldType(const std::string &name) const;
    int FieldOffset(const std::string &name) const;
    int field_words = 0;

    // Functions. A builtin is a function whose first statement is -number.
    int Builtin(const std::string &name, int number, const std::vector<int> &parm_sizes = {});
    ProgsFunction &Function(const std::string &name, const std::vector<int> &parm_types = {},
                            const std::vector<std::string> &parm_names = {});
    int FunctionIndex(const std::string &name);   // reserved on first mention
    int FunctionRef(const std::string &name);     // its global word (type function)
    // Points the nine engine function globals that are still 0 at one empty function.
    void DefaultEngineFunctions();

    // The file. Throws ProgsError on an undefined function, too many globals and so on.
    std::vector<uint8_t> Build();
    void Write(const std::string &path);   // makes the folders

    // ---- internals, public for the assembler and for patches ----
    struct def_t {
        int type;
        int ofs;
        std::string name;
    };
    struct func_t {
        std::string name;
        int builtin = 0;          // > 0 for a builtin
        std::vector<int> parm_sizes;
        bool defined = false;
        int global_word = -1;
        ProgsFunction *code = nullptr;
    };
    std::vector<def_t> globaldefs, fielddefs;
    std::map<std::string, int> globals_by_name;   // -> index in globaldefs
    std::map<std::string, int> fields_by_name;    // -> index in fielddefs
    std::map<int, int> word_types;
    std::vector<int32_t> global_values;
    std::map<int, std::string> function_values;   // global word -> function name
    std::vector<func_t> functions;                // 0 is the null function
    std::map<std::string, int> functions_by_name;
    std::vector<std::unique_ptr<ProgsFunction>> code_functions;
    std::map<std::string, int32_t> strings_by_text;
    std::string string_block;
    std::map<uint32_t, int> float_consts;
    std::map<std::vector<uint32_t>, int> vector_consts;
    std::map<std::string, int> string_consts;
    int global_top = 0;

private:
    int Allocate(int words);
    void AddGlobalDef(const std::string &name, int type, int word, bool saved);
};

// Reading and patching a built file (hostile cases): the header words, and records by
// section and index.
int32_t Progs_GetInt(const std::vector<uint8_t> &bytes, size_t offset);
void Progs_SetInt(std::vector<uint8_t> *bytes, size_t offset, int32_t value);
void Progs_SetShort(std::vector<uint8_t> *bytes, size_t offset, int value);
int32_t Progs_Header(const std::vector<uint8_t> &bytes, int word);
void Progs_SetHeader(std::vector<uint8_t> *bytes, int word, int32_t value);
// Byte offsets of record `index` of a section.
size_t Progs_StatementAt(const std::vector<uint8_t> &bytes, int index);
size_t Progs_FunctionAt(const std::vector<uint8_t> &bytes, int index);
size_t Progs_GlobalDefAt(const std::vector<uint8_t> &bytes, int index);
size_t Progs_FieldDefAt(const std::vector<uint8_t> &bytes, int index);
size_t Progs_GlobalAt(const std::vector<uint8_t> &bytes, int word);

// The assembler: text to a progs file. Errors throw ProgsError with "name:line: text".
std::vector<uint8_t> Progs_Assemble(const std::string &source, const std::string &source_name = "asm");
// Assembles into an existing builder (which may already hold globals and functions).
void Progs_AssembleInto(ProgsBuilder *builder, const std::string &source,
                        const std::string &source_name = "asm");

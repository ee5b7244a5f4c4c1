// Bytecode interpreter: statements decoded at load, a function run to completion with the
// call and locals stacks, program errors and their trace, statement tracing and "profile".
#include "server/progs.h"

#include <array>
#include <bit>
#include <cstring>

#include "core/console.h"
#include "core/host.h"
#include "core/sys.h"
#include "core/zone.h"
#include "server/server.h"

extern uint64_t pr_edict_recip;
extern prword_t *pr_field_table;

const char *const pr_opnames[OP_COUNT] = {
#define PR_OPCODE_NAME(name, text, a, b, c, handler) text,
    PR_OPCODES(PR_OPCODE_NAME)
#undef PR_OPCODE_NAME
};

const opcode_shape_t pr_opshapes[OP_COUNT] = {
#define PR_OPCODE_SHAPE(name, text, a, b, c, handler) {OPND_##a, OPND_##b, OPND_##c},
    PR_OPCODES(PR_OPCODE_SHAPE)
#undef PR_OPCODE_SHAPE
};

struct prstack_t {
    int s;
    dfunction_t *f;
};

// One entry more than the depth limit: the stack dump records the current function at
// the depth that overflowed.
static prstack_t pr_stack[PR_MAX_STACK_DEPTH + 1];
int pr_depth;
static prword_t pr_localstack[PR_LOCALSTACK_SIZE];
static int pr_localstack_used;

dfunction_t *pr_xfunction;
int pr_xstatement;
int pr_argc;
int pr_trace;
builtin_t pr_builtins[PR_MAX_BUILTINS];

void PR_InstallBuiltins(const builtin_t *table, int count) {
    for (int i = 0; i < count && i < PR_MAX_BUILTINS; i++) pr_builtins[i] = table[i];
}

void PR_RunBuiltin(int number) {
    if (number < 0 || number >= PR_MAX_BUILTINS) PR_Fault("Bad builtin call number");
    if (!pr_builtins[number]) PR_Fault("unimplemented builtin");
    pr_builtins[number]();
}

// ---------------------------------------------------------------------------------------
// Printing.

void PR_TraceStatement(const dstatement_t *s) {
    char line[4096];
    int n = 0;
    auto add = [&](const char *text) {
        size_t len = strlen(text);
        if (len > sizeof(line) - 1 - (size_t)n) len = sizeof(line) - 1 - (size_t)n;
        Mem_Copy(line + n, text, len);
        n += (int)len;
        line[n] = 0;
    };
    line[0] = 0;
    if (s->op < OP_COUNT) {
        add(pr_opnames[s->op]);
        add(" ");
        for (size_t i = strlen(pr_opnames[s->op]); i < 10; i++) add(" ");
    }
    char branch[32];
    if (s->op == OP_IF || s->op == OP_IFNOT) {
        add(PR_DescribeGlobal(s->a));
        snprintf(branch, sizeof(branch), "branch %i", (int16_t)s->b);
        add(branch);
    } else if (s->op == OP_GOTO) {
        snprintf(branch, sizeof(branch), "branch %i", (int16_t)s->a);
        add(branch);
    } else if (s->op >= OP_STORE_F && s->op <= OP_STORE_FNC) {
        add(PR_DescribeGlobal(s->a));
        add(PR_DescribeGlobalName(s->b));
    } else {
        if (s->a) add(PR_DescribeGlobal(s->a));
        if (s->b) add(PR_DescribeGlobal(s->b));
        if (s->c) add(PR_DescribeGlobalName(s->c));
    }
    Con_Message("%s\n", line);
}

void PR_DumpCallStack(void) {
    if (pr_depth == 0) {
        Con_Message("<NO STACK>\n");
        return;
    }
    pr_stack[pr_depth].f = pr_xfunction;
    for (int i = pr_depth; i >= 0; i--) {
        const dfunction_t *f = pr_stack[i].f;
        if (!f) Con_Message("<NO FUNCTION>\n");
        else Con_Message("%12s : %s\n", progs.strings + f->s_file, progs.strings + f->s_name);
    }
}

void PR_Profile_f(void) {
    int printed = 0;
    for (;;) {
        dfunction_t *best = nullptr;
        uint64_t max = 0;
        for (int i = 0; i < progs.num_functions; i++) {
            if (progs.functions[i].profile > max) {
                max = progs.functions[i].profile;
                best = &progs.functions[i];
            }
        }
        if (!best) break;
        if (printed < progs.num_functions - 1)
            Con_Message("%7llu %s\n", (unsigned long long)best->profile, progs.strings + best->s_name);
        printed++;
        best->profile = 0;
    }
}

void PR_Fault(const char *format, ...) {
    char message[1024];
    COM_FORMAT_ARGS(message, format);
    // outside any call (a builtin run by the engine itself) no statement is being run
    if (pr_depth > 0 && progs.statements && pr_xstatement >= 0 && pr_xstatement <= progs.num_statements)
        PR_TraceStatement(&progs.statements[pr_xstatement]);
    PR_DumpCallStack();
    Con_Message("%s\n", message);
    PR_ClearStacks();
    Host_Error("Program error");
}

// ---------------------------------------------------------------------------------------
// Frames. The words a function uses for its parameters and locals are saved on entry and
// restored on return, which is how recursion works with storage in the global block.

// Frame words, four at a time (the last four ending at the last word) when there are
// that many: frames are a few words long.
[[gnu::always_inline]] static inline void PR_CopyWords(prword_t *__restrict to, const prword_t *__restrict from,
                                                       int count) {
    if (count < 4) {
        for (int i = 0; i < count; i++) to[i] = from[i];
        return;
    }
    for (int i = 0; i < count - 4; i += 4) memcpy(to + i, from + i, 4 * sizeof(prword_t));
    memcpy(to + count - 4, from + count - 4, 4 * sizeof(prword_t));
}

// The stack depth, the locals stack's use and the running function as the interpreter
// keeps them, in registers; the globals of the same names follow every change, for
// builtins, errors and dumps.
struct pr_frames_t {
    int depth;
    int used;
    dfunction_t *function;
};

static inline pr_frames_t PR_Frames(void) { return {pr_depth, pr_localstack_used, pr_xfunction}; }

// Inlined into the interpreter's call and return: a call costs a few word copies.
// `statement` is the caller's, to return to.
[[gnu::always_inline]] static inline int PR_PushFrame(pr_frames_t &fr, prword_t *g, dfunction_t *f, int statement) {
    pr_stack[fr.depth].s = statement;
    pr_stack[fr.depth].f = fr.function;
    pr_depth = ++fr.depth;
    if (fr.depth >= PR_MAX_STACK_DEPTH) PR_Fault("stack overflow");
    const int count = f->locals, start = f->parm_start, parm_words = f->parm_words, first = f->first_statement;
    if (fr.used + count > PR_LOCALSTACK_SIZE) PR_Fault("PR_ExecuteProgram: locals stack overflow\n");
    PR_CopyWords(&pr_localstack[fr.used], &g[start], count);
    pr_localstack_used = fr.used += count;
    prword_t *const frame = &g[start];
    for (int i = 0; i < parm_words; i++) frame[i] = g[f->parm_from[i]];
    pr_xfunction = fr.function = f;
    return first;
}

// Returns the statement of the call being returned to.
[[gnu::always_inline]] static inline int PR_PopFrame(pr_frames_t &fr, prword_t *g) {
    if (fr.depth <= 0) Sys_Fatal("prog stack underflow");
    const dfunction_t *const f = fr.function;
    pr_localstack_used = fr.used -= f->locals;
    if (fr.used < 0) PR_Fault("PR_ExecuteProgram: locals stack underflow\n");
    PR_CopyWords(&g[f->parm_start], &pr_localstack[fr.used], f->locals);
    pr_depth = --fr.depth;
    pr_xfunction = fr.function = pr_stack[fr.depth].f;
    return pr_stack[fr.depth].s;
}

// Byte-wise compare giving the difference of the first differing bytes.
static inline int PR_CompareStrings(const char *a, const char *b) {
    while (*a && *a == *b) {
        a++;
        b++;
    }
    return (int)(unsigned char)*a - (int)(unsigned char)*b;
}

// ---------------------------------------------------------------------------------------
// Decoding. When the progs loads, every statement gets the handler that runs it: the
// opcode's own, or a form that reads operand a or b from a register holding the word the
// statement before it wrote (the forwarded word: a chain of arithmetic then never waits
// for a result to come back from memory), or for an ADDRESS followed by the STOREP through
// its pointer, one handler for the pair. Every form does exactly what the opcode does; the
// forwarded word is written to the globals too.

// The binary float opcodes, c = the expression of a and b; each has forms reading a (_A)
// or b (_B) from the register.
#define PR_BINARY_FLOAT_OPS(X) \
    X(MUL_F, a * b) X(DIV_F, a / b) X(ADD_F, a + b) X(SUB_F, a - b) \
    X(EQ_F, (float)(a == b)) X(NE_F, (float)(a != b)) \
    X(LE, (float)(a <= b)) X(GE, (float)(a >= b)) X(LT, (float)(a < b)) X(GT, (float)(a > b)) \
    X(AND, (float)(a != 0 && b != 0)) X(OR, (float)(a != 0 || b != 0)) \
    X(BITAND, (float)(PR_FloatToInt(a) & PR_FloatToInt(b))) \
    X(BITOR, (float)(PR_FloatToInt(a) | PR_FloatToInt(b)))

// Handler numbers: 0-65 are the opcodes' own handlers.
enum pr_form_e : uint8_t {
    PRF_BAD = OP_COUNT,
#define PR_FORM_NUMBERS(name, expr) PRF_##name##_A, PRF_##name##_B,
    PR_BINARY_FLOAT_OPS(PR_FORM_NUMBERS)
#undef PR_FORM_NUMBERS
    PRF_STORE_A, PRF_NOT_F_A, PRF_IF_A, PRF_IFNOT_A, PRF_RETURN_A,
    PRF_ADDRESS_STOREP, PRF_ADDRESS_STOREP_V,
    PRF_COUNT
};

// What a statement does to the forwarded word.
enum pr_flow_e : uint8_t {
    FLOW_KEEP,       // writes no global
    FLOW_SET_C,      // writes the one word c, and forwards it
    FLOW_SET_B,      // writes the one word b (the stores), and forwards it
    FLOW_WRITE_C1,   // writes word c without forwarding it
    FLOW_WRITE_C3,   // writes the vector c
    FLOW_WRITE_B3,   // writes the vector b
    FLOW_CALL,       // the result word is forwarded to the next statement
    FLOW_END,        // does not go on to the next statement
};

struct pr_opflow_t {
    uint8_t flow;
    uint8_t form_a, form_b;   // 0: none
};

static constexpr std::array<pr_opflow_t, OP_COUNT> PR_MakeOpFlows(void) {
    std::array<pr_opflow_t, OP_COUNT> t{};
    t.fill({FLOW_END, 0, 0});   // forwards nothing: safe for any opcode not named below
#define PR_BINARY_FLOW(name, expr) t[OP_##name] = {FLOW_SET_C, PRF_##name##_A, PRF_##name##_B};
    PR_BINARY_FLOAT_OPS(PR_BINARY_FLOW)
#undef PR_BINARY_FLOW
    t[OP_NOT_F] = {FLOW_SET_C, PRF_NOT_F_A, 0};
    for (int op : {OP_MUL_V, OP_EQ_V, OP_EQ_S, OP_EQ_E, OP_EQ_FNC, OP_NE_V, OP_NE_S, OP_NE_E, OP_NE_FNC, OP_LOAD_F,
                   OP_LOAD_S, OP_LOAD_ENT, OP_LOAD_FLD, OP_LOAD_FNC, OP_NOT_V, OP_NOT_S, OP_NOT_ENT, OP_NOT_FNC})
        t[op] = {FLOW_SET_C, 0, 0};
    for (int op : {OP_STORE_F, OP_STORE_S, OP_STORE_ENT, OP_STORE_FLD, OP_STORE_FNC}) t[op] = {FLOW_SET_B, PRF_STORE_A, 0};
    t[OP_ADDRESS] = {FLOW_WRITE_C1, 0, 0};
    for (int op : {OP_MUL_FV, OP_MUL_VF, OP_ADD_V, OP_SUB_V, OP_LOAD_V}) t[op] = {FLOW_WRITE_C3, 0, 0};
    t[OP_STORE_V] = {FLOW_WRITE_B3, 0, 0};
    // the pointer stores and STATE write entity fields only
    for (int op : {OP_STOREP_F, OP_STOREP_V, OP_STOREP_S, OP_STOREP_ENT, OP_STOREP_FLD, OP_STOREP_FNC, OP_STATE})
        t[op] = {FLOW_KEEP, 0, 0};
    t[OP_IF] = {FLOW_KEEP, PRF_IF_A, 0};
    t[OP_IFNOT] = {FLOW_KEEP, PRF_IFNOT_A, 0};
    for (int op = OP_CALL0; op <= OP_CALL8; op++) t[op] = {FLOW_CALL, 0, 0};
    t[OP_DONE] = t[OP_RETURN] = {FLOW_END, PRF_RETURN_A, 0};
    t[OP_GOTO] = {FLOW_END, 0, 0};
    return t;
}
static constexpr std::array<pr_opflow_t, OP_COUNT> pr_opflows = PR_MakeOpFlows();

// The entity stride as an odd factor and a power of two: v * inverse(odd), rotated right
// by the power, is v / stride when the stride divides v, and a number of at least
// 2^32 / stride (far above any edict count) when it does not.
static uint32_t pr_entity_inverse;
static int pr_entity_shift;

void PR_DecodeStatements(void) {
    const int count = progs.num_statements;
    pr_code_t *const code = (pr_code_t *)Hunk_AllocName((count + 1) * (int)sizeof(pr_code_t), "progdecode");
    progs.code = code;

    const uint32_t stride = (uint32_t)pr_edict_size;
    pr_entity_shift = std::countr_zero(stride);
    const uint32_t odd = stride >> pr_entity_shift;
    uint32_t inverse = odd;   // right in 3 bits; each step doubles them
    for (int i = 0; i < 5; i++) inverse *= 2 - odd * inverse;
    pr_entity_inverse = inverse;

    // statements reached other than from the one before start with nothing forwarded:
    // mark jump targets and function entries (in op, before it is filled in)
    for (int i = 0; i <= count; i++) code[i].op = 0;
    for (int i = 0; i < count; i++) {
        const dstatement_t &s = progs.statements[i];
        if (s.op >= OP_COUNT) continue;
        if (pr_opshapes[s.op].a == OPND_JUMP) code[i + (int16_t)s.a].op = 1;
        if (pr_opshapes[s.op].b == OPND_JUMP) code[i + (int16_t)s.b].op = 1;
    }
    for (int i = 0; i < progs.num_functions; i++)
        if (progs.functions[i].builtin < 0) code[progs.functions[i].first_statement].op = 1;

    int forwarded = -1;   // the word the register holds when statement i starts
    for (int i = 0; i <= count; i++) {
        const dstatement_t &s = progs.statements[i];
        pr_code_t &d = code[i];
        if (d.op) forwarded = -1;
        d.a = s.a;
        d.b = s.b;
        d.c = s.c;
        if (s.op >= OP_COUNT) {
            d.op = d.base = PRF_BAD;
            forwarded = -1;
            continue;
        }
        const pr_opflow_t &flow = pr_opflows[s.op];
        d.op = d.base = (uint8_t)s.op;
        if (flow.form_a && s.a == forwarded) d.op = flow.form_a;
        else if (flow.form_b && s.b == forwarded) d.op = flow.form_b;
        if (s.op == OP_ADDRESS && i < count) {
            const dstatement_t &next = progs.statements[i + 1];
            if (next.b == s.c && next.op >= OP_STOREP_F && next.op <= OP_STOREP_FNC)
                d.op = next.op == OP_STOREP_V ? PRF_ADDRESS_STOREP_V : PRF_ADDRESS_STOREP;
        }
        switch (flow.flow) {
        case FLOW_KEEP: break;
        case FLOW_SET_C: forwarded = s.c; break;
        case FLOW_SET_B: forwarded = s.b; break;
        case FLOW_WRITE_C1:
            if (forwarded == s.c) forwarded = -1;
            break;
        case FLOW_WRITE_C3:
            if (forwarded >= s.c && forwarded < s.c + 3) forwarded = -1;
            break;
        case FLOW_WRITE_B3:
            if (forwarded >= s.b && forwarded < s.b + 3) forwarded = -1;
            break;
        case FLOW_CALL: forwarded = OFS_RETURN; break;
        default: forwarded = -1; break;
        }
    }
}

// ---------------------------------------------------------------------------------------
// The interpreter. Operands were checked against the global block when the progs loaded;
// here only entity, field, pointer and string values are checked, as they are used.

// Every handler ends in its own dispatch (threaded code); GCC would otherwise merge the
// dispatches into one shared indirect jump, which predicts far worse. It would also turn
// the frame copies into calls of memmove, slower for a few words.
#if defined(__GNUC__) && !defined(__clang__)
#define PR_THREADED [[gnu::optimize("no-crossjumping", "no-gcse", "no-tree-loop-distribute-patterns")]]
#else
#define PR_THREADED
#endif

PR_THREADED static void PR_Run(func_t fnum);

void PR_ClearStacks(void) {
    pr_depth = 0;
    pr_localstack_used = 0;
    pr_xfunction = nullptr;
}

void PR_ExecuteProgram(func_t fnum) {
    if (pr_depth) {
        PR_Run(fnum);
        return;
    }
    // whatever ends the outermost call (a host error from a builtin, a fatal error in a
    // test) leaves the stacks empty for the next one
    try {
        PR_Run(fnum);
    } catch (...) {
        PR_ClearStacks();
        throw;
    }
}

PR_THREADED static void PR_Run(func_t fnum) {
    if (fnum <= 0 || fnum >= progs.num_functions) {
        if (pr_global && pr_global->self)
            if (edict_t *self = PR_EdictFromValueOrNull(pr_global->self)) ED_Dump(self);
        Host_Error("PR_ExecuteProgram: NULL function");
    }
    dfunction_t *const functions = progs.functions;
    if (functions[fnum].builtin >= 0) {
        // a builtin named where a function is expected (a think, touch...) just runs
        pr_argc = 0;
        PR_RunBuiltin(functions[fnum].builtin < PR_MAX_BUILTINS ? functions[fnum].builtin : -1);
        return;
    }

    pr_trace = 0;
    const int exitdepth = pr_depth;
    const pr_code_t *const code = progs.code;
    pr_frames_t fr = PR_Frames();
    const pr_code_t *st = &code[PR_PushFrame(fr, pr_globals, &functions[fnum], pr_xstatement)];
    int runaway = PR_RUNAWAY_LIMIT;
    int mark = runaway;   // the runaway count when the current function's counter was last updated
    float acc = 0;        // the forwarded word

    prword_t *const g = pr_globals;
    const uint32_t nfunctions = (uint32_t)progs.num_functions;
    const uint32_t stride = (uint32_t)pr_edict_size;
    const uint64_t recip = pr_edict_recip;
    const uint32_t einverse = pr_entity_inverse;
    const int eshift = pr_entity_shift;
    const uint32_t maxed = server.edicts ? (uint32_t)server.max_edicts : 0;
    const uint32_t maxed_less1 = maxed ? maxed - 1 : 0;   // edicts 1 to maxed - 1 are not the world
    const uint32_t nfields = (uint32_t)progs.entity_fields;
    const uint32_t vector_fields = nfields >= 3 ? nfields - 2 : 0;   // offsets a vector fits at
    const uint32_t fbw = (uint32_t)progs.field_block_words;
    prword_t *const fieldtab = pr_field_table;
    const char *const strings = progs.strings;
    const uint32_t strsize = (uint32_t)progs.strings_size;

#define A (g[st->a])
#define B (g[st->b])
#define C (g[st->c])
#define AV(i) (g[st->a + (i)])
#define BV(i) (g[st->b + (i)])
#define CV(i) (g[st->c + (i)])
#define SET_C(value) (C.f = acc = (value))
#define FLUSH_PROFILE() \
    do { \
        fr.function->profile += (uint64_t)(mark - runaway); \
        mark = runaway; \
    } while (0)
#define FAULT(...) \
    do { \
        FLUSH_PROFILE(); \
        pr_xstatement = (int)(st - code); \
        PR_Fault(__VA_ARGS__); \
    } while (0)
#define DISPATCH() \
    do { \
        if (__builtin_expect(--runaway == 0, 0)) goto runaway_fault; \
        goto *table[st->op]; \
    } while (0)
#define NEXT() \
    do { \
        st++; \
        DISPATCH(); \
    } while (0)
#define JUMP(offset) \
    do { \
        st += (int16_t)(offset); \
        DISPATCH(); \
    } while (0)
// Entity value to edict number: exact multiples of the stride below the table size.
#define ENTITY_NUMBER(value, out) \
    do { \
        out = std::rotr((uint32_t)(value) * einverse, eshift); \
        if (out >= maxed) FAULT("PR_EdictFromValue: bad entity value %i", (int32_t)(value)); \
    } while (0)
// A field offset below the count of offsets where a word (nfields) or vector fits.
#define FIELD_CHECK(offset, limit) \
    do { \
        if ((uint32_t)(offset) >= (limit)) \
            FAULT("PR_ExecuteProgram: bad field offset %i", (int32_t)(offset)); \
    } while (0)
// Pointer value to the words it designates, inside one entity's field block.
#define POINTER_WORDS(value, width, out) \
    do { \
        uint32_t p_ = (uint32_t)(value); \
        uint32_t n_ = (uint32_t)(((uint64_t)p_ * recip) >> 32); \
        int64_t r_ = (int64_t)p_ - (int64_t)n_ * stride; \
        if (r_ < 0) { \
            n_--; \
            r_ += stride; \
        } \
        r_ -= PR_EDICT_HEADER_BYTES; \
        if (n_ >= maxed || r_ < 0 || (r_ & 3) || (r_ >> 2) + (width) > nfields) \
            FAULT("PR_PointerToWords: bad pointer %i", (int32_t)p_); \
        out = &fieldtab[(size_t)n_ * fbw + (size_t)(r_ >> 2)]; \
    } while (0)
#define STRING(value, out) \
    do { \
        if ((uint32_t)(value) < strsize) { \
            out = strings + (value); \
        } else { \
            FLUSH_PROFILE(); \
            pr_xstatement = (int)(st - code); \
            out = PR_GetString(value); \
        } \
    } while (0)

    static const void *const dispatch_table[] = {
#define PR_OPCODE_LABEL(name, text, a, b, c, handler) &&op_##handler,
        PR_OPCODES(PR_OPCODE_LABEL)
#undef PR_OPCODE_LABEL
        &&op_BAD,
#define PR_FORM_LABELS(name, expr) &&op_##name##_A, &&op_##name##_B,
        PR_BINARY_FLOAT_OPS(PR_FORM_LABELS)
#undef PR_FORM_LABELS
        &&op_STORE_A, &&op_NOT_F_A, &&op_IF_A, &&op_IFNOT_A, &&op_RETURN_A,
        &&op_ADDRESS_STOREP, &&op_ADDRESS_STOREP_V,
    };
    static_assert(sizeof(dispatch_table) / sizeof(dispatch_table[0]) == PRF_COUNT);

    // while tracing, every statement goes through trace_statement first
#define T8 &&trace_statement, &&trace_statement, &&trace_statement, &&trace_statement, \
           &&trace_statement, &&trace_statement, &&trace_statement, &&trace_statement
    static const void *const trace_table[] = {T8, T8, T8, T8, T8, T8, T8, T8, T8, T8, T8, T8, T8, T8, T8, T8};
#undef T8
    static_assert(sizeof(trace_table) / sizeof(trace_table[0]) >= PRF_COUNT);
    const void *const *table = dispatch_table;

    DISPATCH();

trace_statement:
    pr_xstatement = (int)(st - code);
    PR_TraceStatement(&progs.statements[pr_xstatement]);
    goto *dispatch_table[st->base];   // the statement's own handler: a pair is traced one by one

runaway_fault:
    // (the barrier keeps the compiler from preparing this rare path in every handler)
    asm volatile("" : "+r"(runaway), "+r"(mark), "+r"(fr.function)::"memory");
    runaway++;   // the statement that ran out of budget does not count as run
    FAULT("runaway loop error");

op_BAD:
    FAULT("Bad opcode %i", progs.statements[st - code].op);

    // c = a op b for the binary float opcodes, in their three forms
#define PR_BINARY_HANDLERS(name, expr) \
    op_##name: { \
        const float a = A.f, b = B.f; \
        SET_C(expr); \
        NEXT(); \
    } \
    op_##name##_A: { \
        const float a = acc, b = B.f; \
        SET_C(expr); \
        NEXT(); \
    } \
    op_##name##_B: { \
        const float a = A.f, b = acc; \
        SET_C(expr); \
        NEXT(); \
    }
    PR_BINARY_FLOAT_OPS(PR_BINARY_HANDLERS)
#undef PR_BINARY_HANDLERS

    // c = dot product of vectors a and b
op_MUL_V:
    SET_C(AV(0).f * BV(0).f + AV(1).f * BV(1).f + AV(2).f * BV(2).f);
    NEXT();
    // vector c = float a * vector b
op_MUL_FV:
    CV(0).f = A.f * BV(0).f;
    CV(1).f = A.f * BV(1).f;
    CV(2).f = A.f * BV(2).f;
    NEXT();
    // vector c = vector a * float b
op_MUL_VF:
    CV(0).f = B.f * AV(0).f;
    CV(1).f = B.f * AV(1).f;
    CV(2).f = B.f * AV(2).f;
    NEXT();
    // vector c = a + b
op_ADD_V:
    CV(0).f = AV(0).f + BV(0).f;
    CV(1).f = AV(1).f + BV(1).f;
    CV(2).f = AV(2).f + BV(2).f;
    NEXT();
    // vector c = a - b
op_SUB_V:
    CV(0).f = AV(0).f - BV(0).f;
    CV(1).f = AV(1).f - BV(1).f;
    CV(2).f = AV(2).f - BV(2).f;
    NEXT();
    // c = 1.0 when equal, else 0.0; entities and functions compare as words
op_EQ_V:
    SET_C((float)(AV(0).f == BV(0).f && AV(1).f == BV(1).f && AV(2).f == BV(2).f));
    NEXT();
op_EQ_S: {
    const char *x, *y;
    STRING(A.i, x);
    STRING(B.i, y);
    SET_C((float)(A.i == B.i || !PR_CompareStrings(x, y)));
    NEXT();
}
op_EQ_W:
    SET_C((float)(A.i == B.i));
    NEXT();
    // c = 1.0 when different; NE_S gives the compare result itself
op_NE_V:
    SET_C((float)(AV(0).f != BV(0).f || AV(1).f != BV(1).f || AV(2).f != BV(2).f));
    NEXT();
op_NE_S: {
    const char *x, *y;
    STRING(A.i, x);
    STRING(B.i, y);
    SET_C((float)PR_CompareStrings(x, y));
    NEXT();
}
op_NE_W:
    SET_C((float)(A.i != B.i));
    NEXT();
    // c = word b of entity a's field block (one word, or a vector)
op_LOAD_W: {
    uint32_t n;
    ENTITY_NUMBER(A.i, n);
    FIELD_CHECK(B.i, nfields);
    const prword_t word = fieldtab[n * fbw + B.u];
    C = word;
    acc = word.f;
    NEXT();
}
op_LOAD_V: {
    uint32_t n;
    ENTITY_NUMBER(A.i, n);
    FIELD_CHECK(B.i, vector_fields);
    const prword_t *f = &fieldtab[n * fbw + B.u];
    CV(0) = f[0];
    CV(1) = f[1];
    CV(2) = f[2];
    NEXT();
}
    // c = pointer to word b of entity a: its byte distance from the first edict
op_ADDRESS: {
    uint32_t n;
    ENTITY_NUMBER(A.i, n);
    if (n == 0 && server.state == SERVER_ACTIVE) FAULT("assignment to world entity");
    FIELD_CHECK(B.i, nfields);
    C.i = (int32_t)(n * stride + PR_EDICT_HEADER_BYTES + 4 * B.u);
    NEXT();
}
    // ADDRESS e, f, p then STOREP v, p: the pair at once. Anything out of the way (the
    // world, a value that fails a check, the budget ending between the two) runs them
    // one by one instead.
op_ADDRESS_STOREP: {
    const uint32_t n = std::rotr(A.u * einverse, eshift), f = B.u;
    if (n - 1 >= maxed_less1 || f >= nfields || runaway == 1) goto op_ADDRESS;
    C.i = (int32_t)(n * stride + PR_EDICT_HEADER_BYTES + 4 * f);
    fieldtab[n * fbw + f] = g[st[1].a];
    runaway--;
    st += 2;
    DISPATCH();
}
op_ADDRESS_STOREP_V: {
    const uint32_t n = std::rotr(A.u * einverse, eshift), f = B.u;
    if (n - 1 >= maxed_less1 || f >= vector_fields || runaway == 1) goto op_ADDRESS;
    C.i = (int32_t)(n * stride + PR_EDICT_HEADER_BYTES + 4 * f);
    prword_t *const p = &fieldtab[n * fbw + f];
    const prword_t *const v = &g[st[1].a];
    p[0] = v[0];
    p[1] = v[1];
    p[2] = v[2];
    runaway--;
    st += 2;
    DISPATCH();
}
    // word(s) b = word(s) a
op_STORE_W: {
    const prword_t word = A;
    B = word;
    acc = word.f;
    NEXT();
}
op_STORE_A:
    B.f = acc;
    NEXT();
op_STORE_V:
    BV(0) = AV(0);
    BV(1) = AV(1);
    BV(2) = AV(2);
    NEXT();
    // the word(s) pointer b designates = word(s) a
op_STOREP_W: {
    prword_t *p;
    POINTER_WORDS(B.i, 1, p);
    *p = A;
    NEXT();
}
op_STOREP_V: {
    prword_t *p;
    POINTER_WORDS(B.i, 3, p);
    p[0] = AV(0);
    p[1] = AV(1);
    p[2] = AV(2);
    NEXT();
}
    // DONE and RETURN: words a, a+1, a+2 become the result (in that order, so a result
    // overlapping them sees its own first words); leave the function
op_RETURN_A:
    g[OFS_RETURN].f = acc;
    goto return_rest;
op_RETURN: {
    const prword_t result = A;
    g[OFS_RETURN] = result;
    acc = result.f;
}
return_rest: {
    g[OFS_RETURN + 1] = AV(1);
    g[OFS_RETURN + 2] = AV(2);
    FLUSH_PROFILE();
    const dfunction_t *const left = fr.function;
    st = &code[PR_PopFrame(fr, g)];
    if (fr.depth == exitdepth) return;
    // the caller's next statement reads the result from the register, unless the frame
    // just restored covers it
    if ((uint32_t)(OFS_RETURN - left->parm_start) < (uint32_t)left->locals) acc = g[OFS_RETURN].f;
    NEXT();
}
    // c = 1.0 when a is zero, the zero vector, an empty string, the world or no function
op_NOT_F:
    SET_C((float)(A.f == 0));
    NEXT();
op_NOT_F_A:
    SET_C((float)(acc == 0));
    NEXT();
op_NOT_V:
    SET_C((float)(AV(0).f == 0 && AV(1).f == 0 && AV(2).f == 0));
    NEXT();
op_NOT_S: {
    const char *x = "";
    if (A.i) STRING(A.i, x);
    SET_C((float)!*x);
    NEXT();
}
op_NOT_W:
    SET_C((float)(A.i == 0));
    NEXT();
    // jump by b when the word a is non-zero (so -0.0 counts as true), or zero
op_IF:
    if (A.i) JUMP(st->b);
    NEXT();
op_IF_A:
    if (std::bit_cast<int32_t>(acc)) JUMP(st->b);
    NEXT();
op_IFNOT:
    if (!A.i) JUMP(st->b);
    NEXT();
op_IFNOT_A:
    if (!std::bit_cast<int32_t>(acc)) JUMP(st->b);
    NEXT();
    // call function a with the argument count of the opcode
op_CALL: {
    const int32_t fn = A.i;
    if ((uint32_t)fn - 1 >= nfunctions - 1) {
        if (!fn) FAULT("NULL function");
        FAULT("PR_ExecuteProgram: bad function number %i", fn);
    }
    dfunction_t *f = &functions[fn];
    FLUSH_PROFILE();
    pr_xstatement = (int)(st - code);
    if (f->builtin >= 0) {
        pr_argc = st->base - OP_CALL0;
        if (f->builtin >= PR_MAX_BUILTINS) FAULT("Bad builtin call number");
        builtin_t b = pr_builtins[f->builtin];
        if (!b) FAULT("unimplemented builtin");
        b();
        fr = PR_Frames();
        acc = g[OFS_RETURN].f;
        table = pr_trace ? trace_table : dispatch_table;
        NEXT();
    }
    st = &code[PR_PushFrame(fr, g, f, pr_xstatement)];
    DISPATCH();
}
    // self.next_think = time + 0.1; self.frame = a; self.think = b
op_STATE: {
    uint32_t n;
    ENTITY_NUMBER(pr_global->self, n);
    entvars_t *v = reinterpret_cast<entvars_t *>(&fieldtab[n * fbw]);
    v->next_think = (float)((double)pr_global->time + 0.1);
    if (A.f != v->frame) v->frame = A.f;
    v->think = B.i;
    NEXT();
}
op_GOTO:
    JUMP(st->a);

#undef A
#undef B
#undef C
#undef AV
#undef BV
#undef CV
#undef SET_C
#undef FLUSH_PROFILE
#undef FAULT
#undef DISPATCH
#undef NEXT
#undef JUMP
#undef ENTITY_NUMBER
#undef FIELD_CHECK
#undef POINTER_WORDS
#undef STRING
}

// Bytecode interpreter: runs one function of the loaded progs to completion, with the
// call and locals stacks, program errors and their trace, statement tracing and "profile".
#include "server/progs.h"

#include <cstring>

#include "core/console.h"
#include "core/host.h"
#include "core/sys.h"
#include "server/server.h"

extern uint64_t pr_edict_recip;
extern prword_t *pr_field_table;

const char *const pr_opnames[OP_COUNT] = {
    "DONE", "MUL_F", "MUL_V", "MUL_FV", "MUL_VF", "DIV",
    "ADD_F", "ADD_V", "SUB_F", "SUB_V",
    "EQ_F", "EQ_V", "EQ_S", "EQ_E", "EQ_FNC",
    "NE_F", "NE_V", "NE_S", "NE_E", "NE_FNC",
    "LE", "GE", "LT", "GT",
    "INDIRECT", "INDIRECT", "INDIRECT", "INDIRECT", "INDIRECT", "INDIRECT",
    "ADDRESS",
    "STORE_F", "STORE_V", "STORE_S", "STORE_ENT", "STORE_FLD", "STORE_FNC",
    "STOREP_F", "STOREP_V", "STOREP_S", "STOREP_ENT", "STOREP_FLD", "STOREP_FNC",
    "RETURN",
    "NOT_F", "NOT_V", "NOT_S", "NOT_ENT", "NOT_FNC",
    "IF", "IFNOT",
    "CALL0", "CALL1", "CALL2", "CALL3", "CALL4", "CALL5", "CALL6", "CALL7", "CALL8",
    "STATE", "GOTO",
    "AND", "OR", "BITAND", "BITOR",
};

namespace {
constexpr uint8_t N = OPND_NONE, G1 = OPND_G1, G3 = OPND_G3, R = OPND_RESULT, J = OPND_JUMP;
}

const opcode_shape_t pr_opshapes[OP_COUNT] = {
    {R, N, N},                                                    // DONE: returns a, a+1, a+2
    {G1, G1, G1}, {G3, G3, G1}, {G1, G3, G3}, {G3, G1, G3}, {G1, G1, G1},
    {G1, G1, G1}, {G3, G3, G3}, {G1, G1, G1}, {G3, G3, G3},
    {G1, G1, G1}, {G3, G3, G1}, {G1, G1, G1}, {G1, G1, G1}, {G1, G1, G1},
    {G1, G1, G1}, {G3, G3, G1}, {G1, G1, G1}, {G1, G1, G1}, {G1, G1, G1},
    {G1, G1, G1}, {G1, G1, G1}, {G1, G1, G1}, {G1, G1, G1},
    {G1, G1, G1}, {G1, G1, G3}, {G1, G1, G1}, {G1, G1, G1}, {G1, G1, G1}, {G1, G1, G1},
    {G1, G1, G1},                                                 // ADDRESS
    {G1, G1, N}, {G3, G3, N}, {G1, G1, N}, {G1, G1, N}, {G1, G1, N}, {G1, G1, N},
    {G1, G1, N}, {G3, G1, N}, {G1, G1, N}, {G1, G1, N}, {G1, G1, N}, {G1, G1, N},
    {R, N, N},                                                    // RETURN
    {G1, N, G1}, {G3, N, G1}, {G1, N, G1}, {G1, N, G1}, {G1, N, G1},
    {G1, J, N}, {G1, J, N},
    {G1, N, N}, {G1, N, N}, {G1, N, N}, {G1, N, N}, {G1, N, N},
    {G1, N, N}, {G1, N, N}, {G1, N, N}, {G1, N, N},
    {G1, G1, N}, {J, N, N},                                       // STATE, GOTO
    {G1, G1, G1}, {G1, G1, G1}, {G1, G1, G1}, {G1, G1, G1},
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
    va_list args;
    va_start(args, format);
    vsnprintf(message, sizeof(message), format, args);
    va_end(args);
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

// Inlined into the interpreter's call and return: a call costs a few word copies.
[[gnu::always_inline]] static inline int PR_PushFrame(dfunction_t *f) {
    pr_stack[pr_depth].s = pr_xstatement;
    pr_stack[pr_depth].f = pr_xfunction;
    pr_depth++;
    if (pr_depth >= PR_MAX_STACK_DEPTH) PR_Fault("stack overflow");
    const int c = f->locals;
    if (pr_localstack_used + c > PR_LOCALSTACK_SIZE) PR_Fault("PR_ExecuteProgram: locals stack overflow\n");
    prword_t *const g = pr_globals;
    prword_t *const saved = &pr_localstack[pr_localstack_used];
    const prword_t *const frame = &g[f->parm_start];
    for (int i = 0; i < c; i++) saved[i] = frame[i];
    pr_localstack_used += c;
    prword_t *const o = &g[f->parm_start];
    for (int i = 0; i < f->parm_words; i++) o[i] = g[f->parm_from[i]];
    pr_xfunction = f;
    return f->first_statement;
}

[[gnu::always_inline]] static inline int PR_PopFrame(void) {
    if (pr_depth <= 0) Sys_Fatal("prog stack underflow");
    const int c = pr_xfunction->locals;
    pr_localstack_used -= c;
    if (pr_localstack_used < 0) PR_Fault("PR_ExecuteProgram: locals stack underflow\n");
    prword_t *const frame = &pr_globals[pr_xfunction->parm_start];
    const prword_t *const saved = &pr_localstack[pr_localstack_used];
    for (int i = 0; i < c; i++) frame[i] = saved[i];
    pr_depth--;
    pr_xfunction = pr_stack[pr_depth].f;
    return pr_stack[pr_depth].s;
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
// The interpreter. Operands were checked against the global block when the progs loaded;
// here only entity, field, pointer and string values are checked, as they are used.

// Every handler ends in its own dispatch (threaded code); GCC would otherwise merge the
// dispatches into one shared indirect jump, which predicts far worse.
#if defined(__GNUC__) && !defined(__clang__)
#define PR_THREADED [[gnu::optimize("no-crossjumping", "no-gcse")]]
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
    int s = PR_PushFrame(&functions[fnum]);
    int runaway = PR_RUNAWAY_LIMIT;
    int mark = runaway;   // the runaway count when the current function's counter was last updated

    prword_t *const g = pr_globals;
    const dstatement_t *const statements = progs.statements;
    const dstatement_t *st;
    const uint32_t nfunctions = (uint32_t)progs.num_functions;
    const uint32_t stride = (uint32_t)pr_edict_size;
    const uint64_t recip = pr_edict_recip;
    const uint32_t maxed = server.edicts ? (uint32_t)server.max_edicts : 0;
    const uint32_t nfields = (uint32_t)progs.entity_fields;
    const size_t fbw = (size_t)progs.field_block_words;
    prword_t *const fieldtab = pr_field_table;
    const char *const strings = progs.strings;
    const uint32_t strsize = (uint32_t)progs.strings_size;

#define A (g[st->a])
#define B (g[st->b])
#define C (g[st->c])
#define AV(i) (g[st->a + (i)])
#define BV(i) (g[st->b + (i)])
#define CV(i) (g[st->c + (i)])
#define FLUSH_PROFILE() \
    do { \
        pr_xfunction->profile += (uint64_t)(mark - runaway); \
        mark = runaway; \
    } while (0)
#define FAULT(...) \
    do { \
        FLUSH_PROFILE(); \
        pr_xstatement = s; \
        PR_Fault(__VA_ARGS__); \
    } while (0)
#define DISPATCH() \
    do { \
        st = &statements[s]; \
        if (__builtin_expect(--runaway == 0, 0)) goto runaway_fault; \
        goto *table[st->op < OP_COUNT ? st->op : (unsigned)OP_COUNT]; \
    } while (0)
#define NEXT() \
    do { \
        s++; \
        DISPATCH(); \
    } while (0)
#define JUMP(offset) \
    do { \
        s += (int16_t)(offset); \
        DISPATCH(); \
    } while (0)
// Entity value to edict number: exact multiples of the stride below the table size.
#define ENTITY_NUMBER(value, out) \
    do { \
        uint32_t v_ = (uint32_t)(value); \
        uint32_t n_ = (uint32_t)(((uint64_t)v_ * recip) >> 32); \
        if ((uint64_t)n_ * stride != v_ || n_ >= maxed) FAULT("PR_EdictFromValue: bad entity value %i", (int32_t)v_); \
        out = n_; \
    } while (0)
#define FIELD_CHECK(offset, width) \
    do { \
        if ((uint64_t)(uint32_t)(offset) + (width) > nfields) \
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
            pr_xstatement = s; \
            out = PR_GetString(value); \
        } \
    } while (0)

    static const void *const dispatch_table[OP_COUNT + 1] = {
        &&op_RETURN, &&op_MUL_F, &&op_MUL_V, &&op_MUL_FV, &&op_MUL_VF, &&op_DIV,
        &&op_ADD_F, &&op_ADD_V, &&op_SUB_F, &&op_SUB_V,
        &&op_EQ_F, &&op_EQ_V, &&op_EQ_S, &&op_EQ_W, &&op_EQ_W,
        &&op_NE_F, &&op_NE_V, &&op_NE_S, &&op_NE_W, &&op_NE_W,
        &&op_LE, &&op_GE, &&op_LT, &&op_GT,
        &&op_LOAD_W, &&op_LOAD_V, &&op_LOAD_W, &&op_LOAD_W, &&op_LOAD_W, &&op_LOAD_W,
        &&op_ADDRESS,
        &&op_STORE_W, &&op_STORE_V, &&op_STORE_W, &&op_STORE_W, &&op_STORE_W, &&op_STORE_W,
        &&op_STOREP_W, &&op_STOREP_V, &&op_STOREP_W, &&op_STOREP_W, &&op_STOREP_W, &&op_STOREP_W,
        &&op_RETURN,
        &&op_NOT_F, &&op_NOT_V, &&op_NOT_S, &&op_NOT_W, &&op_NOT_W,
        &&op_IF, &&op_IFNOT,
        &&op_CALL, &&op_CALL, &&op_CALL, &&op_CALL, &&op_CALL, &&op_CALL, &&op_CALL, &&op_CALL, &&op_CALL,
        &&op_STATE, &&op_GOTO,
        &&op_AND, &&op_OR, &&op_BITAND, &&op_BITOR,
        &&op_BAD,
    };

    // while tracing, every opcode goes through trace_statement first
    static const void *const trace_table[OP_COUNT + 1] = {
#define T10 &&trace_statement, &&trace_statement, &&trace_statement, &&trace_statement, &&trace_statement, \
            &&trace_statement, &&trace_statement, &&trace_statement, &&trace_statement, &&trace_statement
        T10, T10, T10, T10, T10, T10, &&trace_statement, &&trace_statement, &&trace_statement,
        &&trace_statement, &&trace_statement, &&trace_statement, &&trace_statement,
#undef T10
    };
    const void *const *table = dispatch_table;

    DISPATCH();

trace_statement:
    pr_xstatement = s;
    PR_TraceStatement(st);
    goto *dispatch_table[st->op < OP_COUNT ? st->op : (unsigned)OP_COUNT];

runaway_fault:
    runaway = 1;   // the statement that ran out of budget does not count as run
    FAULT("runaway loop error");

op_BAD:
    FAULT("Bad opcode %i", st->op);

    // c = a * b
op_MUL_F:
    C.f = A.f * B.f;
    NEXT();
    // c = dot product of vectors a and b
op_MUL_V:
    C.f = AV(0).f * BV(0).f + AV(1).f * BV(1).f + AV(2).f * BV(2).f;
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
    // c = a / b
op_DIV:
    C.f = A.f / B.f;
    NEXT();
    // c = a + b, floats or vectors
op_ADD_F:
    C.f = A.f + B.f;
    NEXT();
op_ADD_V:
    CV(0).f = AV(0).f + BV(0).f;
    CV(1).f = AV(1).f + BV(1).f;
    CV(2).f = AV(2).f + BV(2).f;
    NEXT();
    // c = a - b, floats or vectors
op_SUB_F:
    C.f = A.f - B.f;
    NEXT();
op_SUB_V:
    CV(0).f = AV(0).f - BV(0).f;
    CV(1).f = AV(1).f - BV(1).f;
    CV(2).f = AV(2).f - BV(2).f;
    NEXT();
    // c = 1.0 when equal, else 0.0; entities and functions compare as words
op_EQ_F:
    C.f = (float)(A.f == B.f);
    NEXT();
op_EQ_V:
    C.f = (float)(AV(0).f == BV(0).f && AV(1).f == BV(1).f && AV(2).f == BV(2).f);
    NEXT();
op_EQ_S: {
    const char *x, *y;
    STRING(A.i, x);
    STRING(B.i, y);
    C.f = (float)(A.i == B.i || !PR_CompareStrings(x, y));
    NEXT();
}
op_EQ_W:
    C.f = (float)(A.i == B.i);
    NEXT();
    // c = 1.0 when different; NE_S gives the compare result itself
op_NE_F:
    C.f = (float)(A.f != B.f);
    NEXT();
op_NE_V:
    C.f = (float)(AV(0).f != BV(0).f || AV(1).f != BV(1).f || AV(2).f != BV(2).f);
    NEXT();
op_NE_S: {
    const char *x, *y;
    STRING(A.i, x);
    STRING(B.i, y);
    C.f = (float)PR_CompareStrings(x, y);
    NEXT();
}
op_NE_W:
    C.f = (float)(A.i != B.i);
    NEXT();
    // c = a compared with b
op_LE:
    C.f = (float)(A.f <= B.f);
    NEXT();
op_GE:
    C.f = (float)(A.f >= B.f);
    NEXT();
op_LT:
    C.f = (float)(A.f < B.f);
    NEXT();
op_GT:
    C.f = (float)(A.f > B.f);
    NEXT();
    // c = word b of entity a's field block (one word, or a vector)
op_LOAD_W: {
    uint32_t n;
    ENTITY_NUMBER(A.i, n);
    FIELD_CHECK(B.i, 1);
    C = fieldtab[n * fbw + (uint32_t)B.i];
    NEXT();
}
op_LOAD_V: {
    uint32_t n;
    ENTITY_NUMBER(A.i, n);
    FIELD_CHECK(B.i, 3);
    const prword_t *f = &fieldtab[n * fbw + (uint32_t)B.i];
    CV(0) = f[0];
    CV(1) = f[1];
    CV(2) = f[2];
    NEXT();
}
    // c = pointer to word b of entity a: its byte distance from the first edict
op_ADDRESS: {
    uint32_t n;
    ENTITY_NUMBER(A.i, n);
    if (n == 0 && server.state == 1) FAULT("assignment to world entity");
    FIELD_CHECK(B.i, 1);
    C.i = (int32_t)(n * stride + PR_EDICT_HEADER_BYTES + 4 * (uint32_t)B.i);
    NEXT();
}
    // word(s) b = word(s) a
op_STORE_W:
    B = A;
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
    // DONE and RETURN: words a, a+1, a+2 become the result; leave the function
op_RETURN:
    g[OFS_RETURN] = AV(0);
    g[OFS_RETURN + 1] = AV(1);
    g[OFS_RETURN + 2] = AV(2);
    FLUSH_PROFILE();
    s = PR_PopFrame();
    if (pr_depth == exitdepth) return;
    NEXT();
    // c = 1.0 when a is zero, the zero vector, an empty string, the world or no function
op_NOT_F:
    C.f = (float)(A.f == 0);
    NEXT();
op_NOT_V:
    C.f = (float)(AV(0).f == 0 && AV(1).f == 0 && AV(2).f == 0);
    NEXT();
op_NOT_S: {
    const char *x = "";
    if (A.i) STRING(A.i, x);
    C.f = (float)!*x;
    NEXT();
}
op_NOT_W:
    C.f = (float)(A.i == 0);
    NEXT();
    // jump by b when the word a is non-zero (so -0.0 counts as true), or zero
op_IF:
    if (A.i) JUMP(st->b);
    NEXT();
op_IFNOT:
    if (!A.i) JUMP(st->b);
    NEXT();
    // call function a with the argument count of the opcode
op_CALL: {
    pr_argc = st->op - OP_CALL0;
    int32_t fn = A.i;
    if (!fn) FAULT("NULL function");
    if ((uint32_t)fn >= nfunctions) FAULT("PR_ExecuteProgram: bad function number %i", fn);
    dfunction_t *f = &functions[fn];
    FLUSH_PROFILE();
    pr_xstatement = s;
    if (f->builtin >= 0) {
        if (f->builtin >= PR_MAX_BUILTINS) FAULT("Bad builtin call number");
        builtin_t b = pr_builtins[f->builtin];
        if (!b) FAULT("unimplemented builtin");
        b();
        table = pr_trace ? trace_table : dispatch_table;
        NEXT();
    }
    s = PR_PushFrame(f);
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
    // logic and bit operations on floats
op_AND:
    C.f = (float)(A.f != 0 && B.f != 0);
    NEXT();
op_OR:
    C.f = (float)(A.f != 0 || B.f != 0);
    NEXT();
op_BITAND:
    C.f = (float)(PR_FloatToInt(A.f) & PR_FloatToInt(B.f));
    NEXT();
op_BITOR:
    C.f = (float)(PR_FloatToInt(A.f) | PR_FloatToInt(B.f));
    NEXT();

#undef A
#undef B
#undef C
#undef AV
#undef BV
#undef CV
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

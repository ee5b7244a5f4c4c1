// The interpreter on assembled progs: every opcode family, calls with parameters and
// locals, builtins, the runaway and stack limits, program errors with their trace, and
// checked entity, field, pointer and string values.
#include "tests/vm_fixture.h"

#include <bit>
#include <cmath>

namespace {

// Runs short programs written as assembly text and checks what they leave in memory and what they
// print. A test assembles its source, starts a map, and only then pokes operands into pr_globals
// by looking up each global's offset by name. Functions are run by name through Call, whose result
// is the text printed on the way, so an empty string means the run finished quietly. Results are
// read back from globals or entity fields; a failed run is recognised by its message followed by
// the Host_Error line. Several tests make another call after a failure to prove that no frame was
// left over.
class VmExec : public VmTest {};

// One row of the opcode table. Only one of the two expected results is compared, and the other is
// filler: the test looks for "rv" in the code text to decide which.
struct op_case_t {
    const char *code;   // stores its result into r (float) or rv (vector)
    float r;
    float rv[3];
};

TEST_F(VmExec, OpcodesComputeWhatTheyShould) {
    // Worked rows: mul_v is the dot product, 1*4 + 2*5 + 3*6 = 32. The bit operators truncate to
    // integers first, so 7.9 & 3 is 7 & 3 = 3, 4.5 | 1 is 4 | 1 = 5, and -1.5 & 3 is -1 & 3 = 3.
    // The entity rows need self and other to hold the same value, the world's 0, which is why
    // not_ent self gives 1. In the last row, goto +2 counts from the goto itself, so it skips
    // store 5 and the add turns 0 into 1.
    const op_case_t cases[] = {
        {"mul_f 3, 4, r", 12, {}},
        {"mul_v '1 2 3', '4 5 6', r", 32, {}},
        {"mul_fv 2, '1 2 3', rv", 0, {2, 4, 6}},
        {"mul_vf '1 2 3', 3, rv", 0, {3, 6, 9}},
        {"div 1, 4, r", 0.25f, {}},
        {"add_f 1.5, 2.25, r", 3.75f, {}},
        {"add_v '1 2 3', '10 20 30', rv", 0, {11, 22, 33}},
        {"sub_f 1, 3, r", -2, {}},
        {"sub_v '1 2 3', '1 1 1', rv", 0, {0, 1, 2}},
        {"eq_f 2, 2, r", 1, {}},
        {"eq_f 2, 3, r", 0, {}},
        {"eq_v '1 2 3', '1 2 3', r", 1, {}},
        {"eq_v '1 2 3', '1 2 4', r", 0, {}},
        {"ne_v '1 2 3', '1 2 4', r", 1, {}},
        {"ne_f 1, 1, r", 0, {}},
        {"eq_s \"abc\", copy, r", 1, {}},   // same text, other string value
        {"eq_s \"abc\", \"abd\", r", 0, {}},
        {"ne_s \"abc\", \"abd\", r", -1, {}},   // the compare result itself
        {"ne_s \"b\", \"abc\", r", 1, {}},
        {"ne_s \"abc\", copy, r", 0, {}},
        {"eq_e self, other, r", 1, {}},
        {"ne_e self, other, r", 0, {}},
        {"eq_fnc target, target, r", 1, {}},
        {"ne_fnc target, nothing, r", 1, {}},
        {"le 2, 2, r", 1, {}},
        {"ge 1, 2, r", 0, {}},
        {"lt 1, 2, r", 1, {}},
        {"gt 1, 2, r", 0, {}},
        {"not_f 0, r", 1, {}},
        {"not_f negzero, r", 1, {}},
        {"not_v '0 0 0', r", 1, {}},
        {"not_v '0 0 1', r", 0, {}},
        {"not_s \"\", r", 1, {}},
        {"not_s nostring, r", 1, {}},
        {"not_s \"x\", r", 0, {}},
        {"not_ent self, r", 1, {}},
        {"not_fnc nothing, r", 1, {}},
        {"not_fnc target, r", 0, {}},
        {"and 1, 0, r", 0, {}},
        {"and negzero, 1, r", 0, {}},   // a float test: -0 is false here
        {"or 0, 2, r", 1, {}},
        {"bitand 7.9, 3, r", 3, {}},
        {"bitor 4.5, 1, r", 5, {}},
        {"bitand -1.5, 3, r", 3, {}},
        {"bitor notanumber, 1, r", 1, {}},           // NaN truncates to 0
        {"bitand 1e10, 1e10, r", 2147483647.0f, {}},  // saturates
        // IF tests the word: -0.0 is non-zero
        {"store 0, r\n if negzero, yes\n return\nyes: store 1, r", 1, {}},
        {"store 0, r\n ifnot 0, yes\n return\nyes: store 1, r", 1, {}},
        {"store 0, r\n goto +2\n store 5, r\n add_f r, 1, r", 1, {}},
    };
    // nostring and nothing are left unset on purpose, as the null string and the null function.
    // target has an empty body because the rows only need a function value that is not null.
    std::string source =
        "global float r\nglobal vector rv\nglobal string copy\nglobal string nostring\n"
        "global float negzero = -0\nglobal float notanumber\nglobal function nothing\n"
        "function target()\nend\n";
    // The number in the function name is the row's index; the loop that runs the cases rebuilds
    // the same name from it.
    for (size_t i = 0; i < std::size(cases); i++)
        source += "function t" + std::to_string(i) + "()\n" + cases[i].code + "\nend\n";
    LoadAsm(source);
    StartMap();
    // Interning at run time gives copy a string value of its own, apart from the assembled
    // constant "abc", so eq_s and ne_s can only pass by comparing the text.
    pr_globals[ED_GlobalDefByName("copy")->ofs].i = ED_InternString("abc");
    pr_globals[ED_GlobalDefByName("notanumber")->ofs].f = std::nanf("");
    for (size_t i = 0; i < std::size(cases); i++) {
        const op_case_t &c = cases[i];
        // No row expects -99, so a case that never writes r fails instead of passing on the result
        // of the row before.
        pr_globals[ED_GlobalDefByName("r")->ofs].f = -99;
        EXPECT_EQ(Call(("t" + std::to_string(i)).c_str()), "") << c.code;
        // A substring test on the code: a float row whose text happened to contain "rv" would be
        // checked against the wrong result.
        bool vector = std::string(c.code).find("rv") != std::string::npos;
        if (!vector) {
            EXPECT_EQ(GlobalFloat("r"), c.r) << c.code;
        } else {
            // A vector takes three consecutive global words, starting at the offset of its
            // definition.
            const prword_t *v = &pr_globals[ED_GlobalDefByName("rv")->ofs];
            EXPECT_EQ(v[0].f, c.rv[0]) << c.code;
            EXPECT_EQ(v[1].f, c.rv[1]) << c.code;
            EXPECT_EQ(v[2].f, c.rv[2]) << c.code;
        }
    }
}

// A result read back by the next statement comes from a register; it must be the value
// memory holds, for every operand position and every reader.
TEST_F(VmExec, ResultsReadByTheNextStatementAreWhatMemoryHolds) {
    // Pairs an opcode with the same calculation in C++, so the expected value is computed for each
    // operand pair and not listed by hand. Comparisons and logic yield 0 or 1 as a float.
    struct binop_t {
        const char *name;
        float (*f)(float, float);
    } ops[] = {
        {"mul_f", [](float a, float b) { return a * b; }},
        {"div", [](float a, float b) { return a / b; }},
        {"add_f", [](float a, float b) { return a + b; }},
        {"sub_f", [](float a, float b) { return a - b; }},
        {"eq_f", [](float a, float b) { return (float)(a == b); }},
        {"ne_f", [](float a, float b) { return (float)(a != b); }},
        {"le", [](float a, float b) { return (float)(a <= b); }},
        {"ge", [](float a, float b) { return (float)(a >= b); }},
        {"lt", [](float a, float b) { return (float)(a < b); }},
        {"gt", [](float a, float b) { return (float)(a > b); }},
        {"and", [](float a, float b) { return (float)(a != 0 && b != 0); }},
        {"or", [](float a, float b) { return (float)(a != 0 || b != 0); }},
        {"bitand", [](float a, float b) { return (float)(PR_FloatToInt(a) & PR_FloatToInt(b)); }},
        {"bitor", [](float a, float b) { return (float)(PR_FloatToInt(a) | PR_FloatToInt(b)); }},
    };
    // x is made by the statement before: as operand a, then as operand b
    std::string source = "global float p\nglobal float q\nglobal float x\nglobal float r\n";
    // Adding 0 copies an operand into x as a fresh result that the very next statement reads. With
    // p = 3 and q = 4, a_sub_f makes x = 3 and computes x - q, while b_sub_f makes x = 4 and
    // computes p - x; both must give -1, so the two forms share one expected value.
    for (const binop_t &op : ops) {
        source += std::string("function a_") + op.name + "()\n    add_f p, 0, x\n    " + op.name + " x, q, r\nend\n";
        source += std::string("function b_") + op.name + "()\n    add_f q, 0, x\n    " + op.name + " p, x, r\nend\n";
    }
    // These functions cover the readers that are not binary operators: a store, a not, both
    // conditional jumps, a return and the caller's use of the return word. iterate tests its
    // condition after the body, so it makes n passes for n of 1 or more.
    source +=
        "global float negzero = -0\n"
        "function store_it()\n    sub_f p, q, x\n    store x, r\nend\n"
        "function not_it()\n    sub_f p, p, x\n    not_f x, r\nend\n"
        "function if_it()\n    store 0, r\n    mul_f negzero, 1, x\n    if x, yes\n    return\nyes:\n    store 1, r\nend\n"
        "function ifnot_it()\n    store 0, r\n    mul_f p, 0, x\n    ifnot x, yes\n    return\nyes:\n    store 1, r\nend\n"
        "function give()\n    add_f p, q, x\n    return x\nend\n"
        "function return_it()\n    call give\n    mul_f return, 2, r\nend\n"
        // the arithmetic chain of a loop, every result read by the next statement
        "function iterate(float n)\n    local float i\n    local float c\n    store 0, i\n    store 1, x\n"
        "again:\n    mul_f x, 1.0001, x\n    add_f x, 0.5, x\n    sub_f x, 0.25, x\n    div x, 1.0002, x\n"
        "    add_f i, 1, i\n    lt i, n, c\n    if c, again\n    return x\nend\n"
        "function run_iterate()\n    call iterate 1000 -> r\nend\n";
    LoadAsm(source);
    StartMap();
    // The pairs mix signs, a zero on either side, equal operands and fractions. -2.5 / 0 is an
    // infinity and still compares equal to itself; a pair of two zeros would make div yield NaN,
    // which equals nothing, and the check would fail.
    const float pairs[][2] = {{3, 4}, {-2.5f, 0}, {0, 7}, {5, 5}, {7.75f, -3}};
    for (const binop_t &op : ops) {
        for (const auto &pq : pairs) {
            pr_globals[ED_GlobalDefByName("p")->ofs].f = pq[0];
            pr_globals[ED_GlobalDefByName("q")->ofs].f = pq[1];
            for (const char *form : {"a_", "b_"}) {
                pr_globals[ED_GlobalDefByName("r")->ofs].f = -99;
                EXPECT_EQ(Call((form + std::string(op.name)).c_str()), "");
                EXPECT_EQ(GlobalFloat("r"), op.f(pq[0], pq[1])) << form << op.name << " " << pq[0] << ", " << pq[1];
            }
        }
    }
    pr_globals[ED_GlobalDefByName("p")->ofs].f = 6;
    pr_globals[ED_GlobalDefByName("q")->ofs].f = 2.5f;
    // With p = 6 and q = 2.5: store_it gives 6 - 2.5 = 3.5; not_it negates 6 - 6 = 0 to 1; if_it
    // jumps because -0 * 1 is still -0, a non-zero word; ifnot_it jumps on 6 * 0 = 0; return_it
    // doubles the returned 8.5 to 17.
    struct {
        const char *function;
        float r;
    } readers[] = {{"store_it", 3.5f}, {"not_it", 1}, {"if_it", 1}, {"ifnot_it", 1}, {"return_it", 17}};
    for (const auto &c : readers) {
        EXPECT_EQ(Call(c.function), "");
        EXPECT_EQ(GlobalFloat("r"), c.r) << c.function;
    }
    // Mirrors iterate step by step in single precision: multiply, add, subtract, divide, in that
    // order. The comparison is exact, so merging 0.5 - 0.25 into one constant or computing in
    // double could round differently and break it.
    float x = 1;
    for (int i = 0; i < 1000; i++) x = (x * 1.0001f + 0.5f - 0.25f) / 1.0002f;
    EXPECT_EQ(Call("run_iterate"), "");
    EXPECT_EQ(GlobalFloat("r"), x);
}

// Where a statement can be reached another way, or a word is overwritten by more than
// one result, the next statement reads memory.
TEST_F(VmExec, NothingIsReadFromTheRegisterPastAnotherWayInOrAnOverwrite) {
    // Each function first puts one value in a word and then lets something else change that word
    // or the path to its reader. In vector_add, v_y is made 2 and the vector add turns it into 12,
    // so a stale read would store 2. In jumped, memory holds x = 5 and r must be 6; taking the
    // skipped store before the label would give 2, and taking the last result, y, would give 8.
    const char *source =
        "global float x\nglobal float y\nglobal float r\nglobal vector v\nglobal float p\n"
        // the statement before the label leaves x in the register; the jump brings y
        "function jumped()\n    store 5, x\n    store 7, y\n    goto in\n    store 1, x\n"
        "in:\n    add_f x, 1, r\nend\n"
        "function vector_add()\n    add_f 1, 1, v_y\n    add_v v, '10 10 10', v\n    store v_y, r\nend\n"
        "function vector_store()\n    add_f 1, 1, v_z\n    store '4 5 6', v\n    store v_z, r\nend\n"
        "function vector_load()\n    add_f 1, 1, v_x\n    load self.origin, v\n    store v_x, r\nend\n"
        "function pointer()\n    add_f 1, 1, p\n    address self, health, p\n    store p, r\nend\n"
        "function clobber()\n    return 5\nend\n"
        "function restored()\n    store 9, return\n    call clobber -> r\nend\n";
    // Built by hand and not through LoadAsm, because the bytes of one function record have to be
    // changed between building and loading.
    ProgsBuilder b;
    Progs_AssembleInto(&b, vmtest::builtin_decls + std::string(source), "test.qasm");
    b.DefaultEngineFunctions();
    std::vector<uint8_t> bytes = b.Build();
    // a (hostile) function whose frame is the result word: its return restores it
    size_t clobber = Progs_FunctionAt(bytes, b.FunctionIndex("clobber"));
    // The two ints written here are where the function's frame starts and how many words it spans.
    // With the frame set to the return word, one word long, entering clobber saves the 9 stored by
    // the caller and leaving it puts the 9 back over the returned 5, so r must read 9.
    Progs_SetInt(&bytes, clobber + 4, OFS_RETURN);
    Progs_SetInt(&bytes, clobber + 8, 1);
    Load(bytes);
    StartMap();
    // vector_load and pointer go through self, so it has to name an entity, and the 42 in its
    // origin is what the load must bring into v_x.
    pr_global->self = PR_EdictToValue(EDICT_NUM(1));
    EDICT_NUM(1)->v->origin[0] = 42;
    struct {
        const char *function;
        float r;
    } cases[] = {{"jumped", 6}, {"vector_add", 12}, {"vector_store", 6}, {"vector_load", 42}, {"restored", 9}};
    for (const auto &c : cases) {
        pr_globals[ED_GlobalDefByName("r")->ofs].f = -99;
        EXPECT_EQ(Call(c.function), "") << c.function;
        EXPECT_EQ(GlobalFloat("r"), c.r) << c.function;
    }
    EXPECT_EQ(Call("pointer"), "");
    // Read as an integer because the word now holds a pointer and not a float. The pointer is a
    // byte offset: one whole edict to pass the world, then the header, then 48 field words of 4
    // bytes. A stale read would show the bits of 2.0 instead.
    EXPECT_EQ(GlobalInt("r"), pr_edict_size + PR_EDICT_HEADER_BYTES + 4 * 48);   // self.health
}

// An ADDRESS and the STOREP through its pointer run together; every check and count of
// the two alone still holds.
TEST_F(VmExec, AnAddressAndTheStoreThroughItKeepEveryCheck) {
    // Separate functions let the check in ADDRESS and the check in STOREP fail on their own.
    // itself stores the pointer through the pointer, so the store has to see the value that
    // ADDRESS has just produced. In traced and spin, a store to an entity field assembles to the
    // same pair.
    LoadAsm(
        "global float x\nglobal float p\nglobal float r\nglobal entity e\n"
        "function word()\n    address self, x, p\n    storep_f 7, p\nend\n"
        "function vec()\n    address self, x, p\n    storep_v '1 2 3', p\nend\n"
        "function itself()\n    address self, x, p\n    storep_f p, p\nend\n"
        "function entity()\n    address e, health, p\n    storep_f 1, p\nend\n"
        "function traced()\n    call traceon\n    store 3, self.health\nend\n"
        // three statements a pass after two: the budget runs out between the pair
        "function spin()\n    store 0, r\n    store 0, r\nagain:\n    store 1, self.frags\n    goto again\nend\n");
    // The offsets and messages below are worked out from this size: a 200-byte header and 112
    // field words of 4 bytes, 200 + 448 = 648. If the layout changes, the table has to be
    // recomputed, so the test stops here.
    ASSERT_EQ(pr_edict_size, 648);
    StartMap();
    const entval_t one = PR_EdictToValue(EDICT_NUM(1));
    pr_global->self = one;
    prword_t *words = ED_FieldWords(EDICT_NUM(1));
    // Field words run from 0 to 111. word at 112 is refused by ADDRESS, but vec at 110 has a valid
    // first word and fails only in STOREP_V, since words 110 to 112 run past the end; its pointer
    // is 648 + 200 + 4*110 = 1288. Entity value 13 is not a multiple of 648. The expected word is
    // compared as raw bits because itself leaves an integer pointer there, 648 + 200 + 4*100 =
    // 1248.
    struct {
        const char *function;
        int32_t x;
        const char *message;   // null: runs and writes `word` at field x
        int32_t word;
    } cases[] = {
        {"word", 111, nullptr, std::bit_cast<int32_t>(7.0f)},
        {"word", 112, "PR_ExecuteProgram: bad field offset 112", 0},
        {"vec", 109, nullptr, std::bit_cast<int32_t>(1.0f)},
        {"vec", 110, "PR_PointerToWords: bad pointer 1288", 0},
        {"itself", 100, nullptr, 648 + 200 + 400},
        {"entity", 13, "PR_EdictFromValue: bad entity value 13", 0},
        {"entity", 512 * 648, "PR_EdictFromValue: bad entity value 331776", 0},
    };
    for (const auto &c : cases) {
        pr_globals[ED_GlobalDefByName("x")->ofs].i = c.x;
        // The same number goes into both globals, as a function here uses either x as a field
        // offset or e as an entity, not both.
        pr_globals[ED_GlobalDefByName("e")->ofs].i = c.x;
        std::string out = Call(c.function);
        if (!c.message) {
            EXPECT_EQ(out, "") << c.function << " " << c.x;
            EXPECT_EQ(words[c.x].i, c.word) << c.function << " " << c.x;
            continue;
        }
        EXPECT_NE(out.find(std::string("\n") + c.message + "\nHost_Error: Program error\n"), std::string::npos)
            << c.function << ": " << out;
        // the trace names the statement that failed
        const char *op = strstr(c.message, "bad pointer") ? "STOREP_V   " : "ADDRESS    ";
        // The printout begins with the failing statement, its opcode name padded to a column of 11
        // characters. This shows which half of the pair made the check.
        EXPECT_EQ(out.substr(0, 11), op) << out;
    }
    // The refused vec at 110 ran after the good one at 109. Had it written part of its vector
    // before failing, word 111 would hold 2 and not 3.
    EXPECT_EQ(words[111].f, 3);   // the vector's last word

    // Although the pair runs together, the trace must still print one line for each of the two
    // statements.
    std::string trace = Call("traced");
    EXPECT_EQ(trace.substr(0, 8), "ADDRESS ") << trace;
    EXPECT_NE(trace.find("\nSTOREP_F "), std::string::npos) << trace;
    EXPECT_EQ(EDICT_NUM(1)->v->health, 3);

    // Printing the profile also clears it, which drops the counts of the calls above so that only
    // spin is listed afterwards.
    Run("profile\n");
    // Two statements and 33332 passes of three make 99998; the ADDRESS of the next pass is number
    // 99999, and the limit then strikes at its STOREP_F. The profile must count the ADDRESS but
    // not the store.
    std::string out = Call("spin");
    EXPECT_EQ(out.substr(0, 11), "STOREP_F   ") << out;
    EXPECT_NE(out.find("\nrunaway loop error\n"), std::string::npos) << out;
    EXPECT_EQ(Run("profile\n"), "  99999 spin\n");
    EXPECT_EQ(EDICT_NUM(1)->v->frags, 1);
}

TEST_F(VmExec, CallsPassParametersAndRestoreLocals) {
    // Recursion in fact needs the locals saved at each call, since n, t and c occupy the same
    // global words in every activation. many takes the full eight parameters with vectors, a
    // string and an entity mixed in, so a parameter copied to the wrong place or with the wrong
    // size changes the sum.
    LoadAsm(
        "global float r\nglobal vector rv\n"
        "function fact(float n)\n"
        "    local float t\n"
        "    local float c\n"
        "    le n, 1, c\n"
        "    ifnot c, more\n"
        "    return 1\n"
        "more:\n"
        "    sub_f n, 1, t\n"
        "    call fact t\n"
        "    mul_f n, return, t\n"     // n and t are this call's again
        "    return t\n"
        "end\n"
        "function many(float a, vector b, string c, entity d, float e, vector f, float g, float h)\n"
        "    local float t\n"
        "    local float s\n"
        "    mul_v b, '0 0 1', t\n"        // b_z = 4
        "    add_f a, t, s\n"
        "    mul_v f, '1 0 0', t\n"        // f_x = 6
        "    add_f s, t, s\n"
        "    add_f s, e, s\n"
        "    add_f s, g, s\n"
        "    add_f s, h, s\n"
        "    eq_s c, \"text\", t\n"
        "    add_f s, t, s\n"
        "    return s\n"
        "end\n"
        "function vec()\n"
        "    return '1 2 3'\n"
        "end\n"
        "function calls()\n"
        "    call fact 10 -> r\n"
        "end\n"
        "function calls_many()\n"
        "    call many 1, '2 3 4', \"text\", self, 5, '6 7 8', 9, 10 -> r\n"
        "    call vec -> rv\n"
        "end\n"
        "function count_args()\n"
        "    call argcount 1, 2, 3 -> r\n"
        "end\n"
        "function inner()\n"
        "    store 5, r\n"
        "end\n"
        "function outer()\n"
        "    call run inner\n"
        "    add_f r, 1, r\n"
        "end\n");
    StartMap();
    EXPECT_EQ(Call("calls"), "");
    // 10! is small enough for a float to hold exactly, so a plain equality is enough.
    EXPECT_EQ(GlobalFloat("r"), 3628800);
    EXPECT_EQ(Call("calls_many"), "");
    // In the order they are added: a, b_z, f_x, e, g, h, and 1 for the matching string, 36 in all.
    EXPECT_EQ(GlobalFloat("r"), 1 + 4 + 6 + 5 + 9 + 10 + 1);
    EXPECT_EQ(pr_globals[ED_GlobalDefByName("rv")->ofs + 2].f, 3);
    EXPECT_EQ(Call("count_args"), "");
    EXPECT_EQ(GlobalFloat("r"), 3);
    // a builtin that runs game code again: the outer call goes on after it
    EXPECT_EQ(Call("outer"), "");
    // inner, run from inside the builtin, sets r to 5, and outer then adds 1. Both steps must
    // happen, in that order.
    EXPECT_EQ(GlobalFloat("r"), 6);
    EXPECT_EQ(pr_depth, 0);
}

TEST_F(VmExec, FieldsAreReadWrittenAndStatedThroughEntities) {
    // Covers float, vector and string fields in both directions. self is pointed at the new entity
    // before state, because state writes the frame, the think function and the next think time
    // into self.
    LoadAsm(
        "global entity e\nglobal float r\nglobal vector rv\n"
        "function fields()\n"
        "    call spawn -> e\n"
        "    store 5, e.health\n"
        "    store '1 2 3', e.origin\n"
        "    store \"thing\", e.classname\n"
        "    load e.health, r\n"
        "    load e.origin, rv\n"
        "    store e, self\n"
        "    state 7, next\n"
        "end\n"
        "function next()\nend\n"
        "function world_write()\n"
        "    store 1, self.health\n"
        "end\n");
    StartMap();
    // state schedules the next think 0.1 after the current time, so a time of 2 must give 2.1; the
    // check allows for float rounding.
    pr_global->time = 2;
    EXPECT_EQ(Call("fields"), "");
    edict_t *e = PR_EdictFromValue(GlobalInt("e"));
    // Entities 0 and 1 are already taken once the map has started, so the first spawn yields
    // number 2.
    EXPECT_EQ(NUM_FOR_EDICT(e), 2);
    EXPECT_EQ(e->v->health, 5);
    EXPECT_EQ(e->v->origin[2], 3);
    EXPECT_STREQ(PR_GetString(e->v->classname), "thing");
    EXPECT_EQ(GlobalFloat("r"), 5);
    EXPECT_EQ(pr_globals[ED_GlobalDefByName("rv")->ofs + 1].f, 2);
    EXPECT_FLOAT_EQ(e->v->next_think, 2.1f);
    EXPECT_EQ(e->v->frame, 7);
    EXPECT_EQ(e->v->think, ED_FunctionNumber(ED_FunctionByName("next")));

    // the world's fields may be written while the map loads, not once it runs
    pr_global->self = 0;
    EXPECT_EQ(Call("world_write"), "");
    EXPECT_EQ(EDICT_NUM(0)->v->health, 1);
    server.state = 1;
    std::string out = Call("world_write");
    EXPECT_NE(out.find("\nassignment to world entity\nHost_Error: Program error\n"), std::string::npos) << out;
}

TEST_F(VmExec, RunawayLoopStopsAfter99999Statements) {
    LoadAsm("function spin()\nloop:\n    goto loop\nend\n");
    StartMap();
    // The loop is a single goto that jumps to itself, hence branch 0. The whole output is
    // compared: the statement, the call stack down to its empty bottom, the message and the host
    // error.
    EXPECT_EQ(Call("spin"),
              "GOTO       branch 0\n"
              "   test.qasm : spin\n"
              "<NO FUNCTION>\n"
              "runaway loop error\n"
              "Host_Error: Program error\n");
    EXPECT_EQ(pr_depth, 0);
    EXPECT_EQ(Run("profile\n"), "  99999 spin\n");
    // The first printout reset the counts, and functions with a count of zero are not listed.
    EXPECT_EQ(Run("profile\n"), "");
}

TEST_F(VmExec, ThirtyOneFramesWorkAndTheThirtySecondOverflows) {
    // deep n calls itself down to 0 and so uses n + 1 frames, counting each entry in depth. go29
    // needs 30 of them plus its own, 31; go30 needs one more and must fail.
    LoadAsm(
        "global float depth\nglobal float r\n"
        "function deep(float n)\n"
        "    local float c\n"
        "    add_f depth, 1, depth\n"
        "    not_f n, c\n"
        "    if c, bottom\n"
        "    sub_f n, 1, c\n"
        "    call deep c\n"
        "bottom:\n"
        "    return n\n"
        "end\n"
        "function go29()\n    call deep 29\nend\n"
        "function go30()\n    call deep 30\nend\n");
    StartMap();
    EXPECT_EQ(Call("go29"), "");   // go29 and 30 deep frames: 31 in all
    EXPECT_EQ(GlobalFloat("depth"), 30);
    std::string out = Call("go30");
    EXPECT_NE(out.find("\nstack overflow\nHost_Error: Program error\n"), std::string::npos) << out;
    EXPECT_EQ(out.substr(0, 11), "CALL1      ");
    // the dump shows the frame that overflowed and every one below it
    size_t frames = 0;
    // The increment moves past the match just found; without it the search would find the same
    // place forever.
    for (size_t at = 0; (at = out.find(" : deep\n", at)) != std::string::npos; at++) frames++;
    // deep 30 down to deep 0 makes 31 lines, which includes the call that did not fit.
    EXPECT_EQ(frames, 31u);
    EXPECT_NE(out.find("   test.qasm : go30\n<NO FUNCTION>\n"), std::string::npos);
}

TEST_F(VmExec, RecursionWhoseLocalsExceedTheStackOverflowsIt) {
    // 367 vectors of three words plus the parameter make 1102 words of locals. One activation fits
    // on the locals stack; a second one on top needs 2204 and does not. once enters big a single
    // time, while twice passes 1 so that big calls itself again.
    std::string source = "global float r\nfunction big(float again)\n";
    for (int i = 0; i < 367; i++) source += "    local vector v" + std::to_string(i) + "\n";
    source += "    ifnot again, out\n    call big 0\nout:\n    store 1, r\nend\n"
              "function once()\n    call big 0\nend\nfunction twice()\n    call big 1\nend\n";
    LoadAsm(source);
    StartMap();
    EXPECT_EQ(Call("once"), "");
    EXPECT_EQ(GlobalFloat("r"), 1);
    std::string out = Call("twice");
    // This message ends in a newline of its own, so a blank line stands before Host_Error, unlike
    // in the other program errors.
    EXPECT_NE(out.find("\nPR_ExecuteProgram: locals stack overflow\n\nHost_Error: Program error\n"),
              std::string::npos)
        << out;
    // the stacks are empty again: a new call works
    EXPECT_EQ(Call("once"), "");
}

TEST_F(VmExec, BadCallsAreProgramErrors) {
    // The rows fail at different points: a null function value, a function number beyond the
    // table, two builtin numbers with different complaints, and an opcode the interpreter does not
    // know, emitted raw with op.
    struct {
        const char *code, *message;
    } cases[] = {
        {"call0 nothing", "NULL function"},
        {"call0 faraway", "PR_ExecuteProgram: bad function number 9999"},
        {"call #120", "Bad builtin call number"},
        {"call #33", "unimplemented builtin"},
        {"op 66 1, 2, 3", "Bad opcode 66"},
    };
    std::string source = "global function nothing\nglobal function faraway\n";
    for (size_t i = 0; i < std::size(cases); i++)
        source += "function t" + std::to_string(i) + "()\n" + cases[i].code + "\nend\n";
    LoadAsm(source);
    StartMap();
    // The number is written into the global after loading, so the bad value is met only when the
    // call statement uses it.
    pr_globals[ED_GlobalDefByName("faraway")->ofs].i = 9999;
    for (size_t i = 0; i < std::size(cases); i++) {
        std::string out = Call(("t" + std::to_string(i)).c_str());
        EXPECT_NE(out.find(std::string("\n") + cases[i].message + "\nHost_Error: Program error\n"), std::string::npos)
            << cases[i].code << ": " << out;
    }
}

TEST_F(VmExec, AHostErrorInABuiltinLeavesNoFrameBehind) {
    LoadAsm("function inner()\n    call fail\nend\nfunction outer()\n    call inner\nend\n"
            "function spin()\nloop:\n    goto loop\nend\n");
    StartMap();
    // An error raised by the builtin itself prints just its own line, with no statement or call
    // stack, and has to unwind both inner and outer.
    EXPECT_EQ(Call("outer"), "Host_Error: builtin failed\n");
    EXPECT_EQ(pr_depth, 0);
    EXPECT_EQ(pr_xfunction, nullptr);
    // A frame left from the aborted call would show up in this dump between spin and the end of
    // the stack, so the exact text proves the stack started empty.
    EXPECT_EQ(Call("spin"), "GOTO       branch 0\n   test.qasm : spin\n<NO FUNCTION>\nrunaway loop error\n"
                            "Host_Error: Program error\n");
}

TEST_F(VmExec, EntryWithoutAFunctionIsAHostError) {
    LoadAsm("function f()\nend\n");
    StartMap();
    // Gives the entity one non-zero field, so its dump has a known line to compare.
    EDICT_NUM(1)->v->health = 50;
    // Zero is the null function, num_functions is the first number past the table, and -1 lies
    // below it. All three must end in the same message.
    for (int fnum : {0, progs.num_functions, -1}) {
        for (entval_t self : {0, PR_EdictToValue(EDICT_NUM(1))}) {
            pr_global->self = self;
            // Called directly because Call takes a name and these numbers have none. The abort
            // therefore arrives here as an exception, and the printed text is fetched with Output.
            // When self is not the world, the entity is dumped ahead of the error.
            EXPECT_THROW(PR_ExecuteProgram(fnum), host_abort_t);
            std::string dump = self ? "\nEDICT 1:\nhealth          50.0\n" : "";
            EXPECT_EQ(Output(), dump + "Host_Error: PR_ExecuteProgram: NULL function\n") << fnum;
        }
    }
}

TEST_F(VmExec, HostileValuesAreRefusedWhereTheyAreUsed) {
    // The global x is declared float but gets a raw integer, which each row then uses as an
    // entity, a field offset, a pointer or a string. Pointers are byte offsets with the first
    // field of entity 1 at 648 + 200 = 848: 748 falls in the header, 849 is not on a word
    // boundary, and 1288 leaves room for only two words of a vector.
    struct {
        const char *code;
        int32_t value;   // for the global x
        const char *message;
    } cases[] = {
        {"load_f x, health, r", 13, "PR_EdictFromValue: bad entity value 13"},
        {"load_f x, health, r", -1, "PR_EdictFromValue: bad entity value -1"},
        {"load_f x, health, r", 512 * 648, "PR_EdictFromValue: bad entity value 331776"},
        {"load_f self, x, r", 112, "PR_ExecuteProgram: bad field offset 112"},
        {"load_f self, x, r", -1, "PR_ExecuteProgram: bad field offset -1"},
        {"load_v self, x, rv", 110, "PR_ExecuteProgram: bad field offset 110"},
        {"address self, x, r", 112, "PR_ExecuteProgram: bad field offset 112"},
        {"storep_f 1, x", 648 + 100, "PR_PointerToWords: bad pointer 748"},       // the header
        {"storep_f 1, x", 648 + 201, "PR_PointerToWords: bad pointer 849"},       // between words
        {"storep_v '1 2 3', x", 648 + 200 + 4 * 110, "PR_PointerToWords: bad pointer 1288"},
        {"storep_f 1, x", 512 * 648 + 200, "PR_PointerToWords: bad pointer 331976"},
        {"not_s x, r", -99999, "PR_GetString: bad string -99999"},
        {"eq_s x, \"a\", r", 1 << 20, "PR_GetString: bad string 1048576"},
        {"store_ent x, self\n state 1, self", 7, "PR_EdictFromValue: bad entity value 7"},
    };
    std::string source = "global float r\nglobal vector rv\nglobal float x\n";
    for (size_t i = 0; i < std::size(cases); i++)
        source += "function t" + std::to_string(i) + "()\n" + cases[i].code + "\nend\n";
    LoadAsm(source);
    ASSERT_EQ(pr_edict_size, 648);   // 112 field words
    StartMap();
    for (size_t i = 0; i < std::size(cases); i++) {
        // Rows that go through self need a valid entity there, so that x is the only bad value.
        pr_global->self = 0;
        pr_globals[ED_GlobalDefByName("x")->ofs].i = cases[i].value;
        std::string out = Call(("t" + std::to_string(i)).c_str());
        EXPECT_NE(out.find(std::string("\n") + cases[i].message + "\nHost_Error: Program error\n"), std::string::npos)
            << cases[i].code << ": " << out;
    }
    // the last field word itself is fine
    pr_globals[ED_GlobalDefByName("x")->ofs].i = 648 + 200 + 4 * 111;
    LoadAsm("global float x\nfunction ok()\n storep_f 9, x\nend\n");
    StartMap();
    // The second program has its own globals, so x must be set after it is loaded. 648 + 200 +
    // 4*111 = 1292 is the last word of entity 1, which ends at 2*648 = 1296.
    pr_globals[ED_GlobalDefByName("x")->ofs].i = 648 + 200 + 4 * 111;
    EXPECT_EQ(Call("ok"), "");
    EXPECT_EQ(EDICT_NUM(1)->v->magnet_strength, 9);
}

// Pads an operand text as the trace does: to 20 characters, then one blank.
std::string Pad(std::string text) {
    while (text.size() < 20) text += ' ';
    // A text already longer than 20 characters is not cut; it just gets the one blank.
    return text + ' ';
}

TEST_F(VmExec, TraceShowsEachStatementBeforeItRuns) {
    LoadAsm(
        "global float r\n"
        "function traced()\n"
        "    call traceon\n"
        "    store 2, r\n"
        "    add_f r, 1, r\n"
        "    if r, next\n"
        "next:\n"
        "    goto +1\n"
        "    call traceoff\n"
        "    store 3, r\n"
        "end\n");
    StartMap();
    const dfunction_t *f = ED_FunctionByName("traced");
    // Statement 0 is the call to traceon, so s[1] is the store, s[2] the add and s[5] the call to
    // traceoff.
    const dstatement_t *s = &progs.statements[f->first_statement];
    const int r = ED_GlobalDefByName("r")->ofs;
    // Constants get their global offsets from the assembler, so the test reads them out of the
    // statements and does not hard-code them.
    const int two = s[1].a, one = s[2].b, off = s[5].a;
    char buf[64];
    // Formats an operand as offset, name in brackets, then value. Sharing buf is fine because Pad
    // returns a copy before the next use.
    auto describe = [&](int w, const char *name, const char *value) {
        snprintf(buf, sizeof(buf), "%i(%s)%s", w, name, value);
        return Pad(buf);
    };
    // traceon is missing because tracing starts only after it has run, while traceoff appears
    // because its line is printed first. The values are those before each statement: r shows 2.0
    // at the add and 3.0 at the IF. A destination is printed without a value.
    std::string expected = "STORE_F    " + describe(two, "const", "  2.0") + Pad(std::to_string(r) + "(r)") + "\n" +
                           "ADD_F      " + describe(r, "r", "  2.0") + describe(one, "const", "  1.0") +
                           Pad(std::to_string(r) + "(r)") + "\n" +
                           "IF         " + describe(r, "r", "  3.0") + "branch 1\n" +
                           "GOTO       branch 1\n" +
                           "CALL0      " + describe(off, "traceoff", "traceoff()") + "\n";
    EXPECT_EQ(Call("traced"), expected);
    // The store after traceoff printed nothing but still ran.
    EXPECT_EQ(GlobalFloat("r"), 3);
}

TEST_F(VmExec, ProfileListsFunctionsByStatementsAndResets) {
    LoadAsm(
        "global float r\n"
        "function leaf()\n    add_f r, 1, r\nend\n"
        "function busy()\n"
        "    call leaf\n    call leaf\n    call leaf\n"
        "    add_f r, 1, r\n    add_f r, 1, r\n    add_f r, 1, r\n    add_f r, 1, r\n"
        "end\n"
        "function idle()\nend\n");
    StartMap();
    Call("busy");
    // busy: 3 calls, 4 adds and its DONE; leaf: 3 times an add and a DONE
    EXPECT_EQ(Run("profile\n"), "      8 busy\n      6 leaf\n");
    EXPECT_EQ(Run("profile\n"), "");
}

}  // namespace

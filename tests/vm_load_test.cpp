// The progs loader on real files in a temporary game tree: both system-definition words
// and their banners, the file search, definition lookups, and hostile or truncated files.
#include "tests/vm_fixture.h"

#include <cstdio>
#include <functional>

namespace {

// Builds progs images in memory, writes them into the temporary game tree, loads them, and checks
// the printed text, the loaded tables or the fatal message. SmallProgs supplies the usual image,
// which several tests patch at byte level before loading. Load writes kv1/progs.dat unless told
// otherwise, so with mod_progs at its default "game.dat" such a load goes through the fallback.
// FatalOf turns a fatal stop into a string, and VmLoad makes Load public so that this free
// function can call it. Tests that execute progs code first load a file and then call StartMap.
class VmLoad : public VmTest {
public:
    using VmTest::Load;
};

// The 27-character rule that the loader prints above and below its banner: one left end, 25 middle
// characters, one right end.
std::string Bar() { return "\x1d" + std::string(25, '\x1e') + "\x1f"; }

// CRC-16/CCITT-FALSE bit by bit, to check the loader's table-driven one.
uint16_t ReferenceCrc(const std::vector<uint8_t> &bytes) {
    // The register starts at all ones, so an empty input gives 0xffff.
    uint16_t crc = 0xffff;
    for (uint8_t b : bytes) {
        // Each byte enters at the high end, because bits are consumed from the top. A first byte
        // of 0xff turns 0xffff into 0x00ff; its eight shifts meet no set top bit, which leaves
        // 0xff00.
        crc ^= (uint16_t)(b << 8);
        // The shift is done in int, so the cast back to 16 bits is what drops the bit pushed out
        // at the top.
        for (int i = 0; i < 8; i++) crc = (uint16_t)((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

// Tests patch this code by statement number, so adding or moving an instruction here means
// renumbering them. With a zero, f falls through and sets g to 1; with a nonzero, the jump leaves
// g as it was. The locals take four words: one for a and three for t.
const char *const small_source =
    "global float g\n"
    "global vector v\n"
    "global float marker = 1\n"
    "field float speed\n"
    "function f(float a)\n"
    "    local vector t\n"
    "    add_v v, v, t\n"          // statement 1
    "    if a, skip\n"             // statement 2
    "    store 1, g\n"             // statement 3
    "skip:\n"
    "    return g\n"               // statement 4
    "end\n";

// The marker value is set after assembly, so files with the same code can be told apart once
// loaded.
std::vector<uint8_t> SmallProgs(int crc = PROGS_CRC_EXTENDED, float marker = 1) {
    ProgsBuilder b(crc);
    Progs_AssembleInto(&b, small_source, "small.qasm");
    b.SetFloat(b.GlobalWord("marker"), marker);
    return b.Build();
}

// Only test_fatal_t is caught; any other exception escapes and fails the test. A successful load
// yields "(loaded)", which matches none of the expected fatal texts.
std::string FatalOf(VmLoad *t, const std::vector<uint8_t> &bytes) {
    try {
        t->Load(bytes);
    } catch (const test_fatal_t &e) {
        return e.what();
    }
    return "(loaded)";
}

TEST_F(VmLoad, BothSystemWordsLoadWithTheirBanners) {
    struct {
        int crc;
        float old;
        const char *line;
    } cases[] = {
        {PROGS_CRC_CLASSIC, 1, "HevroZerak or Standard Zerak Compatible Mod. CRC is 5927\n"},
        {PROGS_CRC_EXTENDED, 0, "Enhanced Morvasen Mod found. CRC is 65093.\n"},
    };
    for (const auto &c : cases) {
        std::vector<uint8_t> bytes = SmallProgs(c.crc);
        // Starts from the opposite value, so the check below passes only if the loader itself sets
        // the variable: for the classic word it goes from 0 to 1.
        old_progsdat.value = 1 - c.old;
        // Loading under the name mod_progs asks for keeps the "not found" line out of the exact
        // output compared next.
        Load(bytes, "game.dat");
        EXPECT_EQ(Output(), "\n\nprogs.dat " + Bar() + "\n\n" + c.line + "\n" + Bar() + "\n\n");
        EXPECT_EQ(old_progsdat.value, c.old);
        EXPECT_EQ(progs.crc, c.crc);
        EXPECT_EQ(progs.file_crc, ReferenceCrc(bytes));
    }
}

TEST_F(VmLoad, AnyOtherSystemWordIsFatal) {
    EXPECT_EQ(FatalOf(this, SmallProgs(1234)), "progs.dat system vars not supported by engine.");
}

TEST_F(VmLoad, ModProgsNamesTheFileAndProgsDatIsTheFallBack) {
    struct {
        const char *mod_progs;
        bool game_dat, progs_dat;
        const char *printed;
        float marker;   // 2 from game.dat, 1 from progs.dat, 0 for the fatal error
    } cases[] = {
        {"game.dat", true, true, "", 2},
        {"game.dat", false, true, "game.dat not found, searching progs.dat\n", 1},
        {"game.dat", false, false, "game.dat not found, searching progs.dat\n", 0},
        // a name from outside never reaches beyond the game tree
        {"../outside.dat", false, true, "../outside.dat not found, searching progs.dat\n", 1},
    };
    // Sits beside kv1, where "../outside.dat" would lead if the name were followed. Its marker of
    // 3 appears in no expected row, so loading it would show.
    tree.Write("outside.dat", SmallProgs(PROGS_CRC_EXTENDED, 3));
    for (const auto &c : cases) {
        // Files from the previous row must go first, or a row that expects a missing file would
        // find the old one. Failure is ignored, since in the first row there is nothing to remove.
        std::remove(tree.Path("kv1/game.dat").c_str());
        std::remove(tree.Path("kv1/progs.dat").c_str());
        if (c.game_dat) tree.Write("kv1/game.dat", SmallProgs(PROGS_CRC_EXTENDED, 2));
        if (c.progs_dat) tree.Write("kv1/progs.dat", SmallProgs(PROGS_CRC_EXTENDED, 1));
        Cvar_Set("mod_progs", c.mod_progs);
        std::string fatal;
        try {
            PR_LoadProgs();
        } catch (const test_fatal_t &e) {
            fatal = e.what();
        }
        std::string out = Output();
        EXPECT_EQ(out.substr(0, strlen(c.printed)), c.printed) << c.mod_progs;
        // An empty prefix matches any output, so rows that expect no message need this separate
        // search.
        if (!*c.printed) {
            EXPECT_EQ(out.find("not found"), std::string::npos);
        }
        // The globals are read only when a load should have succeeded; the zero row checks the
        // fatal text instead.
        if (c.marker) {
            EXPECT_EQ(GlobalFloat("marker"), c.marker) << c.mod_progs;
        } else {
            EXPECT_EQ(fatal, "PR_LoadProgs: couldn't load progs.dat");
        }
    }
}

TEST_F(VmLoad, DeveloperSeesTheSize) {
    std::vector<uint8_t> bytes = SmallProgs();
    // The padding raises the printed figure by exactly 4, which shows that the whole file is
    // measured and not just its sections. The division by 1024 rounds down.
    bytes.resize(bytes.size() + 4096, 0);   // trailing bytes belong to no section
    Cvar_Set("developer", "1");
    Load(bytes, "game.dat");
    EXPECT_EQ(Output(), "Programs occupy " + std::to_string(bytes.size() / 1024) + "K.\n\n\nprogs.dat " + Bar() +
                            "\n\nEnhanced Morvasen Mod found. CRC is 65093.\n\n" + Bar() + "\n\n");
}

TEST_F(VmLoad, DefinitionsAreFoundByExactNameAndFirstOffset) {
    ProgsBuilder b;
    Progs_AssembleInto(&b,
                       "field float alpha\nfield string targetname\nglobal vector v\nglobal float f\n"
                       "function Think()\nend\n");
    Load(b.Build());
    // Builder offsets count words while the engine's count bytes, hence the factor of 4. Optional
    // fields that the progs does not declare, such as scale and gravity below, read as 0.
    EXPECT_EQ(pr_optfields.alpha, b.FieldOffset("alpha") * 4);
    EXPECT_EQ(pr_optfields.targetname, b.FieldOffset("targetname") * 4);
    EXPECT_EQ(pr_optfields.scale, 0);
    EXPECT_EQ(pr_optfields.gravity, 0);
    EXPECT_EQ(ED_FieldDefByName("Alpha"), nullptr);
    EXPECT_EQ(ED_FieldOffset("nosuch"), 0);
    EXPECT_EQ(ED_GlobalOffset("f"), b.GlobalWord("f") * 4);
    // the vector's definition comes before its components at the same word
    ddef_t *d = ED_GlobalDefByOffset(b.GlobalWord("v"));
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(progs.strings + d->s_name, "v");
    // Unlike the byte offsets above, this lookup takes a word offset, the same unit as GlobalWord.
    d = ED_FieldDefByOffset(10);
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(progs.strings + d->s_name, "origin");
    dfunction_t *fn = ED_FunctionByName("Think");
    ASSERT_NE(fn, nullptr);
    EXPECT_EQ(ED_FunctionNumber(fn), b.FunctionIndex("Think"));
    EXPECT_EQ(ED_FunctionByName("think"), nullptr);
}

// These cases run the assembler alone and load nothing. The duplicate global and the undefined
// function are reported without a file and line prefix.
TEST_F(VmLoad, AssemblerErrorsNameTheirLine) {
    struct {
        const char *source, *error;
    } cases[] = {
        {"function f()\n    add_f x, 1, x\nend\n", "t.qasm:2: unknown name x"},
        {"function f()\n    goto nowhere\nend\n", "t.qasm:2: unknown label nowhere"},
        {"global float a\nglobal float a\n", "global a defined twice"},
        {"function f()\n    frobnicate 1\nend\n", "t.qasm:2: unknown instruction frobnicate"},
        {"function f()\n    not_f 1, 2, 3\nend\n", "t.qasm:2: too many operands for not_f"},
        {"function f()\n    call g\nend\n", "t.qasm:2: unknown function g"},
        {"global float s = \"text\"\n", "t.qasm:1: the value does not suit the type"},
        {"function f()\n", "t.qasm:1: function f has no 'end'"},
        {"global vector v = '1 2'\n", "t.qasm:1: a vector needs three numbers"},
        {"set start_frame_func Missing\n", "function Missing is used but never defined"},
    };
    for (const auto &c : cases) {
        // Stays in place if the source assembles without complaint, so a missing error fails the
        // comparison.
        std::string error = "(none)";
        try {
            Progs_Assemble(c.source, "t.qasm");
        } catch (const ProgsError &e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error) << c.source;
    }
}

TEST_F(VmLoad, HostileFilesAreRefusedWithAClearText) {
    const std::vector<uint8_t> good = SmallProgs();
    // Reads header words from the unpatched image, so limits such as the number of globals stay
    // those of the good file while a patch edits its copy.
    auto header = [&](int w) { return Progs_Header(good, w); };
    const int globals = header(PH_NUM_GLOBALS), statements = header(PH_NUM_STATEMENTS);
    // The function's index is not looked up in the bytes; assembling the same source again gives a
    // builder that can be asked for it.
    ProgsBuilder names;
    Progs_AssembleInto(&names, small_source);
    const int fnum = names.FunctionIndex("f");
    // Finds a definition's index by following the name offset, four bytes into its record, to the
    // string block. Patches need the index because the builder may place other definitions around
    // the ones in small_source.
    auto def_index = [&](const char *name) {
        for (int i = 0; i < header(PH_NUM_GLOBALDEFS); i++) {
            int32_t s = Progs_GetInt(good, Progs_GlobalDefAt(good, i) + 4);
            if (!strcmp((const char *)good.data() + header(PH_OFS_STRINGS) + s, name)) return i;
        }
        return -1;
    };
    auto field_index = [&](const char *name) {
        for (int i = 0; i < header(PH_NUM_FIELDDEFS); i++) {
            int32_t s = Progs_GetInt(good, Progs_FieldDefAt(good, i) + 4);
            if (!strcmp((const char *)good.data() + header(PH_OFS_STRINGS) + s, name)) return i;
        }
        return -1;
    };
    // Each row breaks one rule, mostly by the smallest step. A vector at globals - 2 covers three
    // words, so its last lands one past the end. A count of 0x20000000 statements of 8 bytes makes
    // 0x100000000, whose low 32 bits are 0, so a 32-bit size check would accept it. Jumps are
    // relative: -10 from statement 2 aims at -8.
    struct {
        const char *what;
        std::function<void(std::vector<uint8_t> *)> patch;
        const char *text;   // the start of the fatal text
    } cases[] = {
        {"short header", [](std::vector<uint8_t> *p) { p->resize(59); }, "PR_LoadProgs: file too short"},
        {"statements past the end",
         [](std::vector<uint8_t> *p) { Progs_SetHeader(p, PH_OFS_STATEMENTS, (int32_t)p->size()); },
         "PR_LoadProgs: statements out of bounds"},
        {"negative count", [](std::vector<uint8_t> *p) { Progs_SetHeader(p, PH_NUM_FUNCTIONS, -1); },
         "PR_LoadProgs: functions out of bounds"},
        {"count wrapping 32 bits", [](std::vector<uint8_t> *p) { Progs_SetHeader(p, PH_NUM_STATEMENTS, 0x20000000); },
         "PR_LoadProgs: statements out of bounds"},
        {"negative offset", [](std::vector<uint8_t> *p) { Progs_SetHeader(p, PH_OFS_GLOBALS, -4); },
         "PR_LoadProgs: globals out of bounds"},
        {"empty string block", [](std::vector<uint8_t> *p) { Progs_SetHeader(p, PH_NUM_STRINGS, 0); },
         "PR_LoadProgs: string block does not end"},
        {"unterminated strings",
         [](std::vector<uint8_t> *p) {
             (*p)[Progs_Header(*p, PH_OFS_STRINGS) + Progs_Header(*p, PH_NUM_STRINGS) - 1] = 'x';
         },
         "PR_LoadProgs: string block does not end"},
        {"huge field count", [](std::vector<uint8_t> *p) { Progs_SetHeader(p, PH_ENTITY_FIELDS, 70000); },
         "PR_LoadProgs: bad entity field count 70000"},
        {"negative field count", [](std::vector<uint8_t> *p) { Progs_SetHeader(p, PH_ENTITY_FIELDS, -1); },
         "PR_LoadProgs: bad entity field count -1"},
        {"global name outside the strings",
         [&](std::vector<uint8_t> *p) { Progs_SetInt(p, Progs_GlobalDefAt(*p, def_index("g")) + 4, header(PH_NUM_STRINGS)); },
         "PR_LoadProgs: global definition"},
        {"vector global past the globals",
         [&](std::vector<uint8_t> *p) { Progs_SetShort(p, Progs_GlobalDefAt(*p, def_index("v")) + 2, globals - 2); },
         "PR_LoadProgs: global definition"},
        {"saved field definition",
         [&](std::vector<uint8_t> *p) { Progs_SetShort(p, Progs_FieldDefAt(*p, field_index("speed")), ev_float | 0x8000); },
         "PR_LoadProgs: pr_fielddefs[i].type & DEF_SAVEGLOBAL"},
        {"field past the entity fields",
         [&](std::vector<uint8_t> *p) { Progs_SetShort(p, Progs_FieldDefAt(*p, field_index("speed")) + 2, header(PH_ENTITY_FIELDS)); },
         "PR_LoadProgs: field definition"},
        {"function starting past the statements",
         [&](std::vector<uint8_t> *p) { Progs_SetInt(p, Progs_FunctionAt(*p, fnum), statements + 1); },
         "PR_LoadProgs: function"},
        {"locals past the globals",
         [&](std::vector<uint8_t> *p) { Progs_SetInt(p, Progs_FunctionAt(*p, fnum) + 4, globals - 1); },
         "PR_LoadProgs: function"},
        {"negative locals",
         [&](std::vector<uint8_t> *p) { Progs_SetInt(p, Progs_FunctionAt(*p, fnum) + 8, -5); },
         "PR_LoadProgs: function"},
        {"nine parameters",
         [&](std::vector<uint8_t> *p) { Progs_SetInt(p, Progs_FunctionAt(*p, fnum) + 24, 9); },
         "PR_LoadProgs: function"},
        {"parameter of four words",
         [&](std::vector<uint8_t> *p) { (*p)[Progs_FunctionAt(*p, fnum) + 28] = 4; },
         "PR_LoadProgs: function"},
        {"parameters beyond the locals",
         [&](std::vector<uint8_t> *p) {
             // Two parameters of three words need six, but f has only four words of locals. Each
             // value is legal alone; only their sum breaks the rule.
             Progs_SetInt(p, Progs_FunctionAt(*p, fnum) + 24, 2);
             (*p)[Progs_FunctionAt(*p, fnum) + 28] = 3;
             (*p)[Progs_FunctionAt(*p, fnum) + 29] = 3;
         },
         "PR_LoadProgs: function"},
        {"function name outside the strings",
         [&](std::vector<uint8_t> *p) { Progs_SetInt(p, Progs_FunctionAt(*p, fnum) + 16, -1); },
         "PR_LoadProgs: function"},
        {"vector result past the globals",
         [&](std::vector<uint8_t> *p) { Progs_SetShort(p, Progs_StatementAt(*p, 1) + 6, globals - 2); },
         "PR_LoadProgs: statement 1 (ADD_V)"},
        {"store past the globals",
         [&](std::vector<uint8_t> *p) { Progs_SetShort(p, Progs_StatementAt(*p, 3) + 4, globals); },
         "PR_LoadProgs: statement 3 (STORE_F)"},
        {"operand read as negative",
         [&](std::vector<uint8_t> *p) { Progs_SetShort(p, Progs_StatementAt(*p, 3) + 2, 0xfff0); },
         "PR_LoadProgs: statement 3"},
        {"jump before the first statement",
         [&](std::vector<uint8_t> *p) { Progs_SetShort(p, Progs_StatementAt(*p, 2) + 4, -10); },
         "PR_LoadProgs: statement 2 (IF)"},
        {"jump past the last statement",
         [&](std::vector<uint8_t> *p) { Progs_SetShort(p, Progs_StatementAt(*p, 2) + 4, statements); },
         "PR_LoadProgs: statement 2 (IF)"},
    };
    for (const auto &c : cases) {
        // A fresh copy per row keeps one patch from hiding or causing the failure of the next.
        std::vector<uint8_t> bytes = good;
        c.patch(&bytes);
        std::string text = FatalOf(this, bytes);
        // Only the start is compared, because some messages go on with details; the full text is
        // printed on failure.
        EXPECT_EQ(text.substr(0, strlen(c.text)), c.text) << c.what << ": " << text;
    }
}

TEST_F(VmLoad, EveryTruncationIsRefused) {
    const std::vector<uint8_t> good = SmallProgs();
    // Starts with an empty file. Steps of three give lengths of every remainder modulo 4, so cuts
    // fall inside words as well as between them. The last length tried is one to three bytes short
    // of the full file.
    for (size_t len = 0; len < good.size(); len += 3) {
        std::vector<uint8_t> bytes(good.begin(), good.begin() + (long)len);
        std::string text = FatalOf(this, bytes);
        // Which check fires depends on where the cut falls, so only the 14-character prefix is
        // fixed.
        EXPECT_EQ(text.substr(0, 14), "PR_LoadProgs: ") << len << ": " << text;
    }
}

TEST_F(VmLoad, MisalignedSectionsAndUnknownOpcodesStillLoad) {
    std::vector<uint8_t> bytes = SmallProgs();
    // shift every section by three bytes, so no record is 4-aligned in the file
    bytes.insert(bytes.begin() + PROGS_HEADER_BYTES, 3, 0);
    // The header still holds the old offsets after the insertion, so each must move by the same
    // three bytes. This has to come before the opcode patch, which finds statement 4 through the
    // header.
    for (int w : {PH_OFS_STATEMENTS, PH_OFS_GLOBALDEFS, PH_OFS_FIELDDEFS, PH_OFS_FUNCTIONS, PH_OFS_STRINGS, PH_OFS_GLOBALS})
        Progs_SetHeader(&bytes, w, Progs_Header(bytes, w) + 3);
    Progs_SetShort(&bytes, Progs_StatementAt(bytes, 4), 70);   // refused when it runs
    Load(bytes);
    StartMap();
    // Passes zero as a, so the jump is not taken and statement 3 stores 1 in g before the bad
    // opcode is reached. The last check thus shows that the statements ahead of it did run.
    pr_globals[OFS_PARM0].f = 0;
    EXPECT_NE(Call("f").find("Bad opcode 70\n"), std::string::npos);
    EXPECT_EQ(GlobalFloat("g"), 1);
}

TEST_F(VmLoad, SmallBlocksStillHoldTheEngineWords) {
    // The progs declares a single field, yet the engine reads and writes its own fixed words
    // through structures laid over these blocks. The loaded blocks must therefore be at least as
    // large as the engine's layout, whatever counts the file gives.
    ProgsBuilder b(PROGS_CRC_CLASSIC, false);
    b.Global("x", ev_float);
    b.Field("f", ev_float);
    Load(b.Build());
    EXPECT_EQ(progs.entity_fields, 1);
    EXPECT_EQ(pr_edict_size, 204);
    EXPECT_GE(progs.global_words, PR_ENGINE_GLOBAL_WORDS);
    EXPECT_GE(progs.field_block_words, PR_ENGINE_FIELD_WORDS);
    StartMap();
    // the engine writes its fixed words whatever the progs declares
    pr_global->set_change_parms_func = 0;
    // A high entity number checks that the space is there far into the table as well, not just for
    // the first entities.
    EDICT_NUM(511)->v->magnet_strength = 1;
    EXPECT_EQ(EDICT_NUM(511)->v->magnet_strength, 1);
    // An entity's value is its byte distance from the start of the table, so entity 3 gives 612.
    EXPECT_EQ(PR_EdictToValue(EDICT_NUM(3)), 3 * 204);
}

}  // namespace

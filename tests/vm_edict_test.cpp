// The edict table and the texts around it: allocation passes, release, checked values and
// engine strings, value texts, dumps, save blocks and their parsing, map spawning with
// its rules and native classnames, and the console commands.
#include "tests/vm_fixture.h"

#include <cstdio>
#include <functional>

#include "tests/support/runner.h"
#include "tests/support/server_fixture.h"

namespace {

// Most tests here assemble a small progs with LoadAsm, start a map on it with StartMap, and then
// work on the edict table directly; the progs has to be loaded first, since it sets the fields an
// edict has. The helpers turn what the engine writes to a file, or says when it gives up, into
// strings that can be compared whole.
class VmEdict : public VmTest {
protected:
    // LightsAndNativeModels sets these two to steer what a light entity becomes; both start at "0"
    // for each test.
    cvar_t showlight{"mod_showlight", "0", 0, 0, 0, 0, nullptr};
    cvar_t duskwater{"mod_duskwater", "0", 0, 0, 0, 0, nullptr};

    void SetUp() override {
        VmTest::SetUp();
        Cvar_RegisterVariable(&showlight);
        Cvar_RegisterVariable(&duskwater);
    }

    static std::string Saved(void (*write)(FILE *, edict_t *), edict_t *ed) {
        FILE *f = tmpfile();
        write(f, ed);
        return ReadBack(f);
    }
    static std::string SavedGlobals() {
        FILE *f = tmpfile();
        ED_SaveGlobals(f);
        return ReadBack(f);
    }
    // The rewind is also what allows reading after writing on the same stream. The character is
    // held in an int so that a byte of 255 is not taken for EOF, and closing a tmpfile deletes it.
    static std::string ReadBack(FILE *f) {
        std::string text;
        rewind(f);
        for (int c; (c = fgetc(f)) != EOF;) text += (char)c;
        fclose(f);
        return text;
    }
    // Tells three endings apart: a fatal error gives its own text, a host error gives "host error:
    // " and what reached the console, and a normal return gives "(none)". The console is drained
    // first, so earlier messages do not end up in the host error's text.
    std::string FatalOf(const std::function<void()> &fn) {
        Output();
        try {
            fn();
        } catch (const test_fatal_t &e) {
            return e.what();
        } catch (const host_abort_t &) {
            return "host error: " + Output();
        }
        return "(none)";
    }
};

// The functions leave marks that tests can read: "spawned" counts the runs of worldspawn and
// info_test, and the monsters store different health values, so the health tells which one ran.
// The fields add types and names that the parsing tests need, such as a field that holds a field.
const char *const spawn_source =
    "field float light_lev\n"
    "field string target\n"
    "field field which\n"
    "field entity buddy\n"
    "field float z\n"
    "global float spawned\n"
    "function worldspawn()\n    add_f spawned, 1, spawned\nend\n"
    "function info_test()\n    add_f spawned, 1, spawned\nend\n"
    "function monster_army()\n    store 7, self.health\nend\n"
    "function monster_enforcer()\n    store 8, self.health\nend\n";

TEST_F(VmEdict, AllocationWaitsBeforeReusingASlot) {
    LoadAsm(spawn_source);
    StartMap();
    edict_t *a = ED_Alloc();
    // The world is edict 0 and the player slot edict 1, so the first free number is 2.
    EXPECT_EQ(NUM_FOR_EDICT(a), 2);
    server.time = 5;
    ED_Release(a);
    server.time = 5.3;
    EXPECT_EQ(NUM_FOR_EDICT(ED_Alloc()), 3);   // released 0.3 s ago: a new slot
    server.time = 5.6;
    EXPECT_EQ(ED_Alloc(), a);                  // 0.6 s: reused, cleared, in use
    EXPECT_EQ(a->free, 0);
    // Release and allocation happen at the same moment, so just the rule for early releases can
    // hand the slot back.
    server.time = 1.5;
    ED_Release(a);
    EXPECT_EQ(ED_Alloc(), a);                  // released in the first 2 s of the map
}

// Fills the table and walks through the fallbacks of ED_Alloc: a shorter wait, releases from
// before 32 s, entities with effects bit 16, then flying ones with a console message, and at last
// a fatal error. Each step leaves a single slot that the rule under test can pick.
TEST_F(VmEdict, AtTheLimitAllocationTakesOverEntities) {
    LoadAsm(spawn_source);
    StartMap();
    Cvar_Set("developer", "1");
    while (server.num_edicts < MAX_EDICTS) ED_Alloc();
    // Past both the first 2 s and the 32 s mark, so the slot released here gets no exemption and
    // has to wait.
    server.time = 40;
    ED_Release(EDICT_NUM(10));
    server.time = 40.01;
    // Bit 8 is set as well, to show that it does not protect an entity that has bit 16; further
    // down it does protect edict 200 from the flying rule.
    EDICT_NUM(100)->v->effects = 16 + 8;
    EXPECT_EQ(ED_Alloc(), EDICT_NUM(100));     // too soon for slot 10: effects bit 16 first
    server.time = 40.1;
    EXPECT_EQ(ED_Alloc(), EDICT_NUM(10));      // 0.05 s is enough at the limit
    server.time = 30;
    ED_Release(EDICT_NUM(11));
    EXPECT_EQ(ED_Alloc(), EDICT_NUM(11));      // released before 32 s
    // Edict 200 has the lower number, so without its effects bit it could be taken before edict
    // 300. It is still protected after that, which leaves nothing for the last allocation and
    // makes it fatal.
    EDICT_NUM(200)->v->movetype = 9;
    EDICT_NUM(200)->v->effects = 8;            // kept by effects bit 8
    EDICT_NUM(300)->v->movetype = 10;
    Output();
    EXPECT_EQ(ED_Alloc(), EDICT_NUM(300));
    EXPECT_EQ(Output(), "Fly entity removed by engine, MAX_EDICTS error\n");
    EXPECT_EQ(FatalOf([] { ED_Alloc(); }), "ED_Alloc: no free edicts");
}

// Release clears a chosen set of fields and leaves the others as they were: health is still 9
// afterwards. The edict is also taken out of the area list it was linked into, so the list head
// must point to itself again.
TEST_F(VmEdict, ReleaseClearsTheShownStateAndUnlinks) {
    LoadAsm(spawn_source);
    StartMap();
    edict_t *e = ED_Alloc();
    link_t head;
    Link_Init(&head);
    Link_InsertBefore(&e->area, &head);
    e->v->model = ED_InternString("m");
    e->v->take_damage = 2;
    e->v->model_index = 3;
    e->v->colormap = 4;
    e->v->skin = 5;
    e->v->frame = 6;
    e->v->origin[1] = 7;
    e->v->angles[2] = 8;
    e->v->solid = 2;
    e->v->health = 9;
    server.time = 12.5;
    ED_Release(e);
    EXPECT_EQ(e->free, 1);
    EXPECT_EQ(e->free_time, 12.5f);
    EXPECT_EQ(e->v->next_think, -1);
    EXPECT_EQ(e->v->model, 0);
    for (float f : {e->v->take_damage, e->v->model_index, e->v->colormap, e->v->skin, e->v->frame,
                    e->v->origin[1], e->v->angles[2], e->v->solid})
        EXPECT_EQ(f, 0);
    EXPECT_EQ(e->v->health, 9);
    EXPECT_EQ(e->area.prev, nullptr);
    EXPECT_EQ(head.next, &head);
}

TEST_F(VmEdict, NumbersAndValuesAreChecked) {
    LoadAsm(spawn_source);
    StartMap();
    EXPECT_EQ(FatalOf([] { EDICT_NUM(512); }), "host error: Host_Error: EDICT_NUM: bad number 512\n");
    EXPECT_EQ(FatalOf([] { EDICT_NUM(-1); }), "host error: Host_Error: EDICT_NUM: bad number -1\n");
    // EDICT_NUM accepts numbers up to the table's limit, but NUM_FOR_EDICT refuses edicts beyond
    // those in use, and edict 5 has not been allocated yet.
    EXPECT_EQ(FatalOf([] { NUM_FOR_EDICT(EDICT_NUM(5)); }), "NUM_FOR_EDICT: bad pointer");
    // An entity value is a byte offset into the table, so edict n is n * pr_edict_size. An offset
    // inside an edict (s + 4), a negative one, or one at or past 512 edicts gives null instead of
    // an error.
    const int32_t s = pr_edict_size;
    struct {
        int32_t value;
        int number;   // -1: refused
    } cases[] = {{0, 0}, {s, 1}, {511 * s, 511}, {512 * s, -1}, {s + 4, -1}, {-s, -1}, {INT32_MIN, -1}, {INT32_MAX, -1}};
    for (const auto &c : cases) {
        edict_t *e = PR_EdictFromValueOrNull(c.value);
        if (c.number < 0) EXPECT_EQ(e, nullptr) << c.value;
        else EXPECT_EQ(e, EDICT_NUM(c.number)) << c.value;
    }
    // A pointer value also counts bytes from the start of the table: edict 3, then the 200 bytes
    // ahead of its fields, then 48 words of 4 bytes, which lands on field word 48.
    EXPECT_EQ(PR_PointerToWords(3 * s + 200 + 4 * 48, 1), &ED_FieldWords(EDICT_NUM(3))[48]);
}

// Engine strings get negative numbers, which keeps them apart from offsets into the progs' own
// strings. One buffer keeps one number until it is released or another progs is loaded.
TEST_F(VmEdict, EngineStringsHaveOneNumberPerBuffer) {
    LoadAsm(spawn_source);
    static char buffer[32] = "temporary";
    string_t a = PR_SetEngineString(buffer);
    EXPECT_LT(a, 0);
    EXPECT_EQ(PR_SetEngineString(buffer), a);
    EXPECT_STREQ(PR_GetString(a), "temporary");
    // A pointer into the progs' strings comes back as its own offset and takes no slot.
    const char *inside = PR_GetString(ED_FunctionByName("worldspawn")->s_name);
    EXPECT_EQ(PR_SetEngineString(inside), ED_FunctionByName("worldspawn")->s_name);
    EXPECT_EQ(PR_SetEngineString(nullptr), 0);
    PR_ReleaseEngineString(a);
    EXPECT_EQ(PR_EngineStringBuffer(a), nullptr);
    EXPECT_STREQ(PR_GetStringOrEmpty(a), "");
    static char other[8] = "x";
    EXPECT_EQ(PR_SetEngineString(other), a);   // the slot is free again
    // the table lasts one load
    LoadAsm(spawn_source);
    EXPECT_EQ(PR_EngineStringBuffer(a), nullptr);
    // Each byte is a separate address, and so a separate empty string; the extra one is for the
    // call that must fail. The load above emptied the table, so exactly PR_MAX_ENGINE_STRINGS fit
    // and the last number is minus that count.
    std::vector<char> many(PR_MAX_ENGINE_STRINGS + 1, 0);
    for (int i = 0; i < PR_MAX_ENGINE_STRINGS; i++) PR_SetEngineString(&many[i]);
    EXPECT_STREQ(PR_GetString(-PR_MAX_ENGINE_STRINGS), "");
    EXPECT_EQ(FatalOf([&] { PR_SetEngineString(&many[PR_MAX_ENGINE_STRINGS]); }),
              "host error: Host_Error: PR_SetEngineString: too many engine strings\n");
}

// Runs each type through both formatters: the first text is for people and the second is the form
// that goes into saved files. The entity value 2 * pr_edict_size shows as number 2, and the save
// flag on a float's type must not change its text.
TEST_F(VmEdict, ValueTexts) {
    LoadAsm(spawn_source + std::string("global saved float level = 3\n"));
    StartMap();
    const int health = ED_FieldDefByName("health")->ofs;
    const int fn = ED_FunctionNumber(ED_FunctionByName("info_test"));
    prword_t v[3];
    struct {
        int type;
        std::function<void()> set;
        const char *text, *raw;
    } cases[] = {
        {ev_void, [&] {}, "void", "void"},
        {ev_string, [&] { v[0].i = ED_InternString("abc"); }, "abc", "abc"},
        {ev_float, [&] { v[0].f = 1.5f; }, "  1.5", "1.500000"},
        {ev_float | DEF_SAVEGLOBAL, [&] { v[0].f = -2; }, " -2.0", "-2.000000"},
        {ev_vector, [&] { v[0].f = 1, v[1].f = 2, v[2].f = 3; }, "'  1.0   2.0   3.0'", "1.000000 2.000000 3.000000"},
        {ev_entity, [&] { v[0].i = 2 * pr_edict_size; }, "entity 2", "2"},
        {ev_field, [&] { v[0].i = health; }, ".health", "health"},
        {ev_function, [&] { v[0].i = fn; }, "info_test()", "info_test"},
        {ev_pointer, [&] {}, "pointer", "bad type 7"},
        {9, [&] {}, "bad type 9", "bad type 9"},
    };
    for (const auto &c : cases) {
        // Fills the shared words just before formatting, because the cases reuse the same three.
        c.set();
        EXPECT_EQ(std::string(PR_FormatValue(c.type, v)), c.text);
        EXPECT_EQ(std::string(PR_FormatValueRaw(c.type, v)), c.raw);
    }
    const int level = ED_GlobalDefByName("level")->ofs;
    // Pads to 20 characters and then adds one more space, so "30(?]" is followed by 16 spaces; a
    // text of 20 or more gets just the one.
    auto pad = [](std::string s) { return s + std::string(s.size() < 20 ? 20 - s.size() : 0, ' ') + " "; };
    EXPECT_EQ(std::string(PR_DescribeGlobal(level)), pad(std::to_string(level) + "(level)  3.0"));
    EXPECT_EQ(std::string(PR_DescribeGlobalName(level)), pad(std::to_string(level) + "(level)"));
    // No global is defined at offset 30, so "(?]" stands in for the name and no value is shown.
    EXPECT_EQ(std::string(PR_DescribeGlobal(30)), pad("30(?]"));
    EXPECT_EQ(std::string(PR_DescribeGlobalName(30)), pad("30(?]"));
}

// One block exercises the key rules. "angle" 90 becomes angles '0 90 0', "light" goes to
// light_lev, keys that start with an underscore are skipped silently, spaces after a key are cut,
// and a second classname is reported while the first one stays. A vector with too few numbers gets
// 0 for the rest.
TEST_F(VmEdict, ParsingAppliesTheKeyRules) {
    LoadAsm(spawn_source);
    StartMap();
    Cvar_Set("developer", "1");
    edict_t *e = EDICT_NUM(2);
    e->v->health = 99;   // cleared by the parse
    const char *text =
        "\"classname\" \"info_test\"\n"
        "\"angle\" \"90\"\n"
        "\"light\" \"300\"\n"
        "\"_color\" \"1 0 0\"\n"
        "\"classname\" \"second\"\n"
        "\"origin\" \"1 2\"\n"
        "\"target\" \"a\\nb\\tc\\\"\n"
        "\"nosuch\" \"1\"\n"
        "\"z  \" \"4\"\n"
        "\"which\" \"health\"\n"
        "\"buddy\" \"1\"\n"
        "\"think\" \"monster_army\"\n"
        "}\n"
        "rest";
    // The returned pointer is just past the closing brace, so a caller can go on with the next
    // block.
    const char *after = ED_ParseEdict(text, e);
    EXPECT_STREQ(after, "\nrest");
    EXPECT_EQ(Output(), "Double classname!\n'nosuch' is not a field\n");
    EXPECT_STREQ(PR_GetString(e->v->classname), "info_test");
    EXPECT_EQ(e->v->angles[0], 0);
    EXPECT_EQ(e->v->angles[1], 90);
    EXPECT_EQ(e->v->angles[2], 0);
    EXPECT_EQ(Field(e, "light_lev")->f, 300);
    EXPECT_EQ(e->v->origin[0], 1);
    EXPECT_EQ(e->v->origin[1], 2);
    EXPECT_EQ(e->v->origin[2], 0);
    // Backslash n turns into a newline. Before another character the backslash stays and that
    // character is dropped, so \t becomes a lone backslash; a backslash before the closing quote
    // does not keep the string open.
    EXPECT_STREQ(PR_GetString(Field(e, "target")->i), "a\nb\\c\\");
    EXPECT_EQ(Field(e, "z")->f, 4);
    EXPECT_EQ(Field(e, "which")->i, ED_FieldDefByName("health")->ofs);
    EXPECT_EQ(Field(e, "buddy")->i, PR_EdictToValue(EDICT_NUM(1)));
    EXPECT_EQ(e->v->think, ED_FunctionNumber(ED_FunctionByName("monster_army")));
    EXPECT_EQ(e->v->health, 0);
    EXPECT_EQ(e->free, 0);

    // the world keeps what it had; a block without pairs leaves the edict free
    EDICT_NUM(0)->v->health = 5;
    // Parsing cleared the health of 99 on edict 2 above, but edict 0 is exempt and keeps its 5.
    ED_ParseEdict("\"classname\" \"worldspawn\" }", EDICT_NUM(0));
    EXPECT_EQ(EDICT_NUM(0)->v->health, 5);
    ED_ParseEdict("}", EDICT_NUM(3));
    EXPECT_EQ(EDICT_NUM(3)->free, 1);

    // A value that cannot be resolved prints its reason and ends in a host error, while a block
    // that breaks off or closes between key and value is fatal.
    EXPECT_EQ(FatalOf([&] { ED_ParseEdict("\"think\" \"nosuch\" }", e); }),
              "host error: Can't find function nosuch\nHost_Error: ED_ParseEdict: parse error\n");
    EXPECT_EQ(FatalOf([&] { ED_ParseEdict("\"which\" \"nosuch\" }", e); }),
              "host error: Can't find field nosuch\nHost_Error: ED_ParseEdict: parse error\n");
    EXPECT_EQ(FatalOf([&] { ED_ParseEdict("\"health\" \"1\"", e); }), "ED_ParseEntity: EOF without closing brace");
    EXPECT_EQ(FatalOf([&] { ED_ParseEdict("\"health\"", e); }), "ED_ParseEntity: EOF without closing brace");
    EXPECT_EQ(FatalOf([&] { ED_ParseEdict("\"health\" }", e); }), "ED_ParseEntity: closing brace without data");
    // An entity number beyond the table is stopped by EDICT_NUM itself, so the message is that
    // function's and not the parser's.
    EXPECT_EQ(FatalOf([&] { ED_ParseEdict("\"buddy\" \"600\" }", e); }),
              "host error: Host_Error: EDICT_NUM: bad number 600\n");
}

TEST_F(VmEdict, DumpsAndSavesShowTheSetFields) {
    LoadAsm(spawn_source);
    StartMap();
    edict_t *e = EDICT_NUM(1);
    ED_ParseEdict("\"classname\" \"info_test\" \"origin\" \"1 2 3\" \"health\" \"5\" \"z\" \"1\" "
                  "\"think\" \"info_test\" \"buddy\" \"1\" \"which\" \"frags\" }",
                  e);
    // Fields that are zero are left out, and the rest follow the order of their definitions and
    // not that of the parsed text: z was given before think but is shown last.
    ED_DumpNumber(1);
    EXPECT_EQ(Output(),
              "\nEDICT 1:\n"
              "origin         '  1.0   2.0   3.0'\n"
              "classname      info_test\n"
              "think          info_test()\n"
              "health           5.0\n"
              "which          .frags\n"
              "buddy          entity 1\n"
              "z                1.0\n");
    EXPECT_EQ(Saved(ED_Save, e),
              "{\n"
              "\"origin\" \"1.000000 2.000000 3.000000\"\n"
              "\"classname\" \"info_test\"\n"
              "\"think\" \"info_test\"\n"
              "\"health\" \"5.000000\"\n"
              "\"which\" \"frags\"\n"
              "\"buddy\" \"1\"\n"
              "\"z\" \"1.000000\"\n"
              "}\n");
    // string values go out raw, as they are: no escapes are added
    static char odd[] = "say \"hi\"\\now";
    Field(e, "target")->i = PR_SetEngineString(odd);
    EXPECT_NE(Saved(ED_Save, e).find("\"target\" \"say \"hi\"\\now\"\n"), std::string::npos);
    ED_Release(e);
    ED_Dump(e);
    EXPECT_EQ(Output(), "FREE\n");
    // A released edict saves as a block without pairs, which ED_ParseEdict reads back as a free
    // edict.
    EXPECT_EQ(Saved(ED_Save, e), "{\n}\n");
}

TEST_F(VmEdict, SavedGlobalsAndEdictsReadBackTheSame) {
    // This progs declares even classname and origin itself, unlike spawn_source, which relies on
    // LoadAsm for them.
    ProgsBuilder b(PROGS_CRC_EXTENDED, false);
    Progs_AssembleInto(&b,
                       "field string classname\nfield vector origin\nfield entity enemy\nfield function think\n"
                       "global saved float level = 3\nglobal saved string title = \"hall\"\n"
                       "global saved entity hero\nglobal saved vector spot = '1 2 3'\n"
                       "global float unsaved = 4\nglobal saved function hook = go\n"
                       "function go()\nend\n");
    Load(b.Build());
    StartMap();
    pr_globals[ED_GlobalDefByName("hero")->ofs].i = PR_EdictToValue(EDICT_NUM(1));
    const std::string globals = SavedGlobals();
    // Just the floats, strings and entities marked as saved are written: "spot" is a vector and
    // "hook" a function, so both stay out in spite of their mark, and "unsaved" has none.
    EXPECT_EQ(globals, "{\n\"level\" \"3.000000\"\n\"title\" \"hall\"\n\"hero\" \"1\"\n}\n");
    edict_t *e = EDICT_NUM(1);
    ED_ParseEdict("\"classname\" \"thing\" \"origin\" \"-1.5 0 8\" \"enemy\" \"1\" \"think\" \"go\" }", e);
    const std::string block = Saved(ED_Save, e);

    // Cleared first, so that the values checked below can come from nothing but the parsed text.
    for (int w : {ED_GlobalDefByName("level")->ofs, ED_GlobalDefByName("title")->ofs, ED_GlobalDefByName("hero")->ofs})
        pr_globals[w].i = 0;
    // The parsers start behind the opening brace, so the caller takes it off first; COM_NextToken
    // returns the rest of the text and leaves the token in token_text.
    const char *text = COM_NextToken(globals.c_str());
    ASSERT_STREQ(token_text, "{");
    EXPECT_STREQ(ED_ParseGlobals(text), "\n");
    EXPECT_EQ(GlobalFloat("level"), 3);
    EXPECT_STREQ(PR_GetString(GlobalInt("title")), "hall");
    EXPECT_EQ(GlobalInt("hero"), PR_EdictToValue(EDICT_NUM(1)));

    // Edict 0 is not cleared by a parse, so equal texts also show that the world had no other
    // fields set.
    edict_t *copy = EDICT_NUM(0);
    text = COM_NextToken(block.c_str());
    ED_ParseEdict(text, copy);
    EXPECT_EQ(Saved(ED_Save, copy), block);

    Output();
    // An unknown name is reported and skipped, whereas a known global with a bad value stops the
    // parse below.
    ED_ParseGlobals("\"nosuch\" \"1\" }");
    EXPECT_EQ(Output(), "'nosuch' is not a global\n");
    EXPECT_EQ(FatalOf([] { ED_ParseGlobals("\"hook\" \"nosuch\" }"); }),
              "host error: Can't find function nosuch\nHost_Error: ED_ParseGlobals: parse error\n");
    EXPECT_EQ(FatalOf([] { ED_ParseGlobals("\"level\" "); }), "ED_ParseEntity: EOF without closing brace");
    EXPECT_EQ(FatalOf([] { ED_ParseGlobals("\"level\" }"); }), "ED_ParseEntity: closing brace without data");
}

// Slots given up early in the map are reused at once, so the numbers stay low. The inhibited
// info_test gives slot 3 to the next one, the two entities without a classname use slot 4 in turn
// until env_sound keeps it, and the unknown thing and both static models pass slot 5 on to the
// hostage. That leaves six edicts.
TEST_F(VmEdict, MapSpawnRunsSpawnFunctionsAndHandlesTheRest) {
    LoadAsm(spawn_source);
    StartMap();
    Cvar_Set("developer", "1");
    Cvar_Set("skill", "0");
    // Fixes the random draw that picks the hostage's spawn function, so that it can be repeated
    // after the load.
    COM_SeedRandom(1);
    ED_LoadFromFile(
        "{ \"classname\" \"worldspawn\" \"message\" \"Hall\" }\n"
        "{ \"classname\" \"info_test\" \"origin\" \"1 2 3\" }\n"
        "{ \"classname\" \"info_test\" \"spawnflags\" \"256\" }\n"   // not on skill 0
        "{ \"classname\" \"info_test\" \"spawnflags\" \"512\" }\n"
        "{ }\n"
        "{ \"origin\" \"1 1 1\" }\n"
        "{ \"classname\" \"env_sound\" }\n"
        "{ \"classname\" \"unknown_thing\" }\n"
        "{ \"classname\" \"func_wall\" \"model\" \"*1\" \"origin\" \"8 0 0\" }\n"
        "{ \"classname\" \"misc_model\" \"model\" \"progs/tree.mdl\" \"frame\" \"2\" \"angles\" \"0 90 0\" }\n"
        "{ \"classname\" \"hostage_entity\" \"skin\" \"3\" }\n");
    EXPECT_EQ(Output(),
              "No classname for:\n"
              "FREE\n"
              "No classname for:\n"
              "\nEDICT 4:\norigin         '  1.0   1.0   1.0'\n"
              "No spawn function for:\n"
              "\nEDICT 5:\nclassname      unknown_thing\n"
              "1 entities inhibited\n");
    // worldspawn and two of the three info_test entities ran.
    EXPECT_EQ(GlobalFloat("spawned"), 3);
    EXPECT_EQ(server.num_edicts, 6);
    EXPECT_EQ(pr_global->time, 1);
    edict_t *hostage = EDICT_NUM(5);
    EXPECT_EQ(hostage->free, 0);
    EXPECT_EQ(hostage->v->skin, 0);
    COM_SeedRandom(1);
    // The same seed gives the same first draw: an odd number runs monster_army (health 7), an even
    // one monster_enforcer (health 8).
    EXPECT_EQ(hostage->v->health, (COM_Random() & 1) ? 7 : 8);
    EXPECT_STREQ(PR_GetString(EDICT_NUM(4)->v->classname), "env_sound");
    // env_sound has no spawn function either, yet it stays in use and is not reported.
    EXPECT_EQ(EDICT_NUM(4)->free, 0);

    // the two static entities in the signon data: the wall with alpha 255, the model
    const std::vector<uint8_t> signon(server.signon.data, server.signon.data + server.signon.cursize);
    // Each message holds its type, model number, frame, colormap and skin, then a two-byte
    // coordinate and a one-byte angle for each axis: 14 bytes, or 15 with the alpha. Coordinates
    // count eighths (8 * 8 = 64) and angles 256ths of a turn (90 * 256 / 360 = 64).
    const std::vector<uint8_t> expected = {
        45, 1, 0, 0, 0, 64, 0, 0, 0, 0, 0, 0, 0, 0, 255,   // x 8 (coord 64), alpha
        20, 2, 2, 0, 0, 0, 0, 0, 0, 0, 64, 0, 0, 0,        // frame 2, yaw 90 (angle 64)
    };
    EXPECT_EQ(signon, expected);
    EXPECT_STREQ(server.model_names[1], "*1");
    EXPECT_STREQ(server.model_names[2], "progs/tree.mdl");

    EXPECT_EQ(Run("edictcount\n"),
              "num_edicts:  6\nactive    :  6\nview      :  0\ntouch     :  0\nstep      :  0\n");
    EXPECT_EQ(Run("edict 3\n"), "\nEDICT 3:\nclassname      info_test\nspawnflags     512.0\n");
    // Six edicts are in use, so 5 is the last valid number, although the table has room for more.
    EXPECT_EQ(Run("edict 6\n"), "Bad edict number\n");
    EXPECT_EQ(Run("edict -1\n"), "Bad edict number\n");
    std::string all = Run("edicts\n");
    EXPECT_EQ(all.substr(0, 12), "6 entities\n\n");
    EXPECT_NE(all.find("\nEDICT 5:\nclassname      hostage_entity\nhealth"), std::string::npos);
}

// Flag 256 keeps an entity out on skill 0, 512 on skill 1, 1024 on skills 2 and 3, and 2048 in
// deathmatch. The second row shows that the skill flags do not count in deathmatch.
TEST_F(VmEdict, DeathmatchAndSkillInhibitEntities) {
    LoadAsm(spawn_source);
    struct {
        const char *deathmatch, *skill;
        int flags;
        bool spawned;
    } cases[] = {
        {"1", "0", 2048, false}, {"1", "0", 256, true},  {"0", "0", 256, false}, {"0", "1", 512, false},
        {"0", "1", 256, true},   {"0", "2", 1024, false}, {"0", "3", 1024, false}, {"0", "3", 512, true},
    };
    for (const auto &c : cases) {
        StartMap();
        Cvar_Set("deathmatch", c.deathmatch);
        Cvar_Set("skill", c.skill);
        pr_globals[ED_GlobalDefByName("spawned")->ofs].f = 0;
        std::string text = "{ \"classname\" \"worldspawn\" }{ \"classname\" \"info_test\" \"spawnflags\" \"" +
                           std::to_string(c.flags) + "\" }";
        ED_LoadFromFile(text.c_str());
        // worldspawn adds 1 in each case, so 2 means that info_test ran as well.
        EXPECT_EQ(GlobalFloat("spawned"), c.spawned ? 2 : 1) << c.deathmatch << " " << c.skill << " " << c.flags;
    }
    EXPECT_EQ(FatalOf([] { ED_LoadFromFile("{ } x"); }), "ED_LoadFromFile: found x when expecting {");
}

TEST_F(VmEdict, LightsAndNativeModels) {
    LoadAsm(spawn_source +
            std::string("field float alpha\n"
                        "function light()\n    store 1, self.health\nend\n"
                        "function monster_wizard()\n    store 11, self.health\nend\n"
                        "function monster_demon1()\n    store 12, self.health\nend\n"
                        "function monster_hell_knight()\n    store 14, self.health\nend\n"
                        "function monster_shambler()\n    store 16, self.health\nend\n"
                        "function monster_dog()\n    store 17, self.health\nend\n"));
    // Starts over for each entity with an empty signon buffer and model list. The first model then
    // gets number 1, the tested entity is edict 2, and signon.cursize counts the bytes of that
    // entity alone.
    auto spawn = [&](const char *entity) {
        StartMap();
        server.signon.cursize = 0;
        for (auto &name : server.model_names) name = nullptr;
        server.model_names[0] = "";
        std::string text = std::string("{ \"classname\" \"worldspawn\" }") + entity;
        ED_LoadFromFile(text.c_str());
    };
    Cvar_Set("mod_showlight", "1");
    spawn("{ \"classname\" \"light\" }");
    // With the cvar on, the light still runs its own spawn function and gets the static model in
    // addition.
    EXPECT_EQ(EDICT_NUM(2)->v->health, 1);
    EXPECT_STREQ(server.model_names[1], "progs/fx_lux.mdl");
    EXPECT_EQ(server.signon.cursize, 14);
    Cvar_Set("mod_showlight", "0");

    spawn("{ \"classname\" \"light_fluoro\" }");
    EXPECT_STREQ(server.model_names[1], "progs/fx_lux.mdl");
    EXPECT_EQ(EDICT_NUM(2)->free, 1);   // no spawn function: released

    // the other native classnames: a static model of the name they give, then released
    struct {
        const char *entity, *model;
    } natives[] = {
        {"{ \"classname\" \"env_glow\" }", "progs/fx_glow.mdl"},
        {"{ \"classname\" \"light_environment\" }", "progs/fx_lux.mdl"},
        {"{ \"classname\" \"item_mdl\" \"message\" \"progs/gem.mdl\" }", "progs/gem.mdl"},
        {"{ \"classname\" \"func_water\" \"model\" \"*3\" }", "*3"},
    };
    for (const auto &n : natives) {
        spawn(n.entity);
        EXPECT_STREQ(server.model_names[1], n.model) << n.entity;
        ASSERT_EQ(server.signon.cursize, 14) << n.entity;
        EXPECT_EQ(server.signon.data[0], 20);
        EXPECT_EQ(server.signon.data[1], 1);
        EXPECT_EQ(EDICT_NUM(2)->free, 1);
    }

    // the progs has "alpha": its value goes into the wall's alpha byte
    spawn("{ \"classname\" \"func_illusionary\" \"model\" \"*2\" \"alpha\" \"0.5\" }");
    ASSERT_EQ(server.signon.cursize, 15);
    EXPECT_EQ(server.signon.data[0], 45);
    // 0.5 * 255 is 127.5, and the fraction is dropped.
    EXPECT_EQ(server.signon.data[14], 127);

    // A value in this cvar turns lights into monsters, and the health left behind tells which
    // spawn function ran: 3 gives monster_army, 9 gives monster_wizard, and 666 draws one at
    // random.
    Cvar_Set("mod_duskwater", "3");
    spawn("{ \"classname\" \"light\" }");
    EXPECT_EQ(EDICT_NUM(2)->v->health, 7);   // monster_army
    Cvar_Set("mod_duskwater", "9");
    spawn("{ \"classname\" \"light\" }");
    EXPECT_EQ(EDICT_NUM(2)->v->health, 11);   // monster_wizard
    Cvar_Set("mod_duskwater", "666");
    COM_SeedRandom(7);
    // Repeats the draw: 0 to 32767 is scaled to just under 7, and adding 1 before the cut gives 1
    // to 7. A draw of 16384 gives 4.5 and so pick 4, monster_hell_knight with health 14. Entry 0
    // of the table is never picked.
    int pick = (int)((COM_Random() & 32767) * 0.0002136295661330223 + 1);
    const int health[] = {0, 11, 12, 7, 14, 8, 16, 17};
    // Seeds again, because the line above used up the first number and the spawn has to draw the
    // same one.
    COM_SeedRandom(7);
    spawn("{ \"classname\" \"light\" }");
    EXPECT_EQ(EDICT_NUM(2)->v->health, health[pick]);
}

// The names that begin with "saved" are marked for archiving and the others are not; all of them
// start at "0", and none is a server cvar.
TEST_F(VmEdict, SetupRegistersTheCvars) {
    struct {
        const char *name;
        int archive;
    } cases[] = {{"nomonsters", 0}, {"gamecfg", 0},      {"scratch1", 0}, {"scratch2", 0},
                 {"scratch3", 0},   {"scratch4", 0},     {"savedgamecfg", 1}, {"saved1", 1},
                 {"saved2", 1},     {"saved3", 1},       {"saved4", 1}};
    for (const auto &c : cases) {
        cvar_t *v = Cvar_Lookup(c.name);
        ASSERT_NE(v, nullptr) << c.name;
        EXPECT_STREQ(v->string, "0");
        EXPECT_EQ(v->archive, c.archive) << c.name;
        EXPECT_EQ(v->server, 0);
    }
    EXPECT_EQ(Cvar_Lookup("old_progsdat"), nullptr);
}

// The commands on a live dedicated server, typed at its console: the map's entities
// spawned by game code, then "edictcount", "edict", "profile" twice in one frame, and
// the model cache.
TEST(VmCommands, OnALiveDedicatedServer) {
    ServerFixture files;
    files.WriteMap("hall", BspW_DoorMap());
    files.WriteProgs(R"(
global float doors
function info_player_start()
end
function func_door()
    add_f doors, 1, doors
    store 250, self.health
end
function func_rotating()
end
)");
    RunOptions run;
    run.tree = &files.tree;
    run.args = {"-dedicated", "1", "-nolan"};
    // Both "profile" commands sit on one line, so no game code runs between them. "edict 5" is one
    // past the last of five edicts and must be refused.
    run.stdin_text = "map hall\nedictcount\nedict 3\nedict 5\necho [one];profile;echo [two];profile;echo [end]\nmcache\nquit\n";
    RunResult r = RunEngine(run);
    ASSERT_EQ(r.exit_code, 0) << r.out << r.err;
    const std::string &out = r.out;
    EXPECT_NE(out.find("Enhanced Morvasen Mod found. CRC is 65093.\n"), std::string::npos) << out;
    // the world (solid), the one player slot, the start, the door and the bar (models)
    EXPECT_NE(out.find("num_edicts:  5\nactive    :  5\nview      :  3\ntouch     :  1\nstep      :  0\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("\nEDICT 3:\nangles         '  0.0  -1.0   0.0'\nclassname      func_door\nmodel          *1\n"
                       "health         250.0\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("Bad edict number\n"), std::string::npos);
    // what each "profile" printed, between the echoed marks
    auto between = [&](const char *from, const char *to) {
        size_t a = out.find(from), b = out.find(to);
        if (a == std::string::npos || b == std::string::npos || b < a) return std::string("(marks missing)");
        a = out.find('\n', a) + 1;
        return out.substr(a, b - a);
    };
    std::string first = between("[one]", "[two]");
    // most statements first: the door's add, address, store and done
    EXPECT_EQ(first.substr(0, 37), "      4 func_door\n      3 worldspawn\n") << first;
    // The first "profile" sets the counts back to zero, so the second has nothing to list.
    EXPECT_EQ(between("[two]", "[end]"), "");
    EXPECT_NE(out.find(" : maps/hall.bsp\n"), std::string::npos) << out;
    // The submodels are cached under their own names; *1 is the door, and *2 is the bar.
    EXPECT_NE(out.find(" : *2\n"), std::string::npos) << out;
}

}  // namespace

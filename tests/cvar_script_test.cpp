// The cvar script commands: arithmetic and bits with temp2, text and menu helpers,
// their failure texts, the condition filter, and "trigger" on a running level.
#include "tests/core_fixture.h"

#include <cstdio>

#include "core/cvar_script.h"
#include "server/progs.h"
#include "server/server.h"
#include "server/sv_user.h"
#include "tests/support/server_fixture.h"

namespace {

class CvarScript : public CoreTest {
protected:
    // The commands are registered on top of the started core. Cond_Clear drops conditions an
    // earlier test may have left on the stack, since a false one would make the filter skip this
    // test's lines. The last Output() discards the startup prints.
    void SetUp() override {
        CoreTest::SetUp();
        Cvar_RegisterScriptCommands();
        Cond_Clear();
        Output();
    }
    // Values are compared as text, so the tests also pin the number format: "3" and "3.000000" are
    // different results.
    static std::string Str(const char *name) { return Cvar_GetString(name); }
};

// inc, dec, mov, accum and reset work on whole numbers and store them without decimals: 2.7 is cut
// to 2, so inc gives 3 and dec gives 1. add, mul and bound keep the fraction and store six
// decimals. Bit numbers wrap at 32: 33 becomes bit 1, value 2, and -1 becomes bit 31. reset clears
// a bit, so 6 without bit 1 is 4.
TEST_F(CvarScript, ArithmeticResultsAndTemp2) {
    struct {
        const char *script, *name, *want;
    } cases[] = {
        {"set x 2.7\ninc x\n", "x", "3"},
        {"set x 2.7\ndec x\n", "x", "1"},
        {"set x 0\ndec x\n", "x", "0"},
        {"set x -1\ndec x\n", "x", "-2"},
        {"set x 5\nset y 7.9\nmov x y\n", "x", "7"},
        {"set y 1.5\nadd y 2\n", "y", "3.500000"},
        {"set y 1.5\nset z 0.5\nadd y z\n", "y", "2.000000"},
        {"set y 3\nmul y 2.5\n", "y", "7.500000"},
        {"set y 3\nmul y words\n", "y", "0.000000"},   // neither cvar nor number: 0
        {"set b -5\nbound b\n", "b", "0.000000"},
        {"set b 9000\nbound b\n", "b", "8192.000000"},
        {"set b 4\nbound b 5 6\n", "b", "5.000000"},
        {"set b 7\nbound b 5 6\n", "b", "6.000000"},
        {"set a 0\naccum a 33\n", "a", "2"},
        {"set a 0\naccum a -1\n", "a", "-2147483648"},   // bit 31, never a negative shift
        {"set a 6\nreset a 1\n", "a", "4"},
        {"set a 4\nreset a 0\n", "a", "4"},
    };
    for (auto &c : cases) {
        Run(c.script);
        EXPECT_EQ(Str(c.name), c.want) << c.script;
        // Each of these commands leaves its result in temp2 as well as in its destination.
        EXPECT_EQ(Str("temp2"), c.want) << c.script;
    }
}

TEST_F(CvarScript, TextAndMenuHelpers) {
    // List entries are split at '!' and counted from 0, so index 2 picks High_Quality, and its
    // underscore is shown as a space. d is set first because the destination must already exist.
    Run("set temp2 keep\nset l Low!Medium!High_Quality\nset d 0\ncombobox d l 2\n");
    EXPECT_EQ(Str("d"), "High Quality");
    Run("combobox d l 0\n");
    EXPECT_EQ(Str("d"), "Low");
    Run("combobox d Aa!Bb_b 1\n");   // a literal list
    EXPECT_EQ(Str("d"), "Bb b");
    // An index past the last entry empties the destination instead of leaving the old text.
    Run("combobox d l 7\n");
    EXPECT_EQ(Str("d"), "");

    // cd names no cvar and is appended as it stands, while e does, so its value XY is appended.
    Run("set c ab\nconcat c cd\nset e XY\nconcat c e\n");
    EXPECT_EQ(Str("c"), "abcdXY");
    EXPECT_EQ(Str("temp2"), "keep");   // text commands leave temp2 alone
    std::string big(1500, 'q');
    // Doubling 1500 characters would give 3000; the result stops at 1999.
    Run("set c " + big + "\nconcat c c\n");
    EXPECT_EQ(Str("c"), std::string(1999, 'q'));   // cut, never overrun

    // With a maximum, toggle counts up by one and returns to 0 after passing it, storing six
    // decimals. Without one it flips between 0 and 1 and stores a whole number.
    Run("set t 0\n");
    std::string seen;
    for (int i = 0; i < 5; i++) {
        Run("toggle t 3\n");
        seen += Str("t") + " ";
    }
    EXPECT_EQ(seen, "1.000000 2.000000 3.000000 0.000000 1.000000 ");
    Run("toggle t\n");
    EXPECT_EQ(Str("t"), "0");
    Run("toggle t\n");
    EXPECT_EQ(Str("t"), "1");

    // Letters move down by 96 ('a' 97 becomes 1) and low codes move up by 96 ('!' 33 becomes 129).
    Run("set g \"a!b\"\ntoggletext g\n");
    EXPECT_EQ(Str("g"), std::string("\x01\x81\x02", 3));
    Run("toggletext g\n");   // 129 reads as -127, so only the letters come back
    // -127 + 96 is -31, the byte 0xe1. The literal is split because "\xe1b" would be read as one
    // longer hex escape.
    EXPECT_EQ(Str("g"), "a\xe1" "b");

    // Builds the expected bar: ten bytes with the knob replacing the one at its index, so at 0 or
    // 9 it covers an end piece.
    auto bar = [](int knob) {
        std::string s = "\x80\x81\x81\x81\x81\x81\x81\x81\x81\x82";
        s[knob] = '\x83';
        return s;
    };
    Run("set v 10\nslider s v\n");
    EXPECT_EQ(Str("s"), bar(9));
    Run("set v 0\nslider s v 20\n");
    EXPECT_EQ(Str("s"), bar(0));
    Run("set v 5\nslider s v 0\n");   // a maximum of 0 divides nothing
    EXPECT_EQ(Str("s"), bar(0));
    // With one argument the same cvar is source and destination. The bar overwrites the number, so
    // s needs a fresh value first.
    Run("set s 3\nslider s\n");
    EXPECT_EQ(Str("s"), bar(3));
}

TEST_F(CvarScript, SetFlagsAndTheConfigLines) {
    // The flag decides how a cvar is saved: 'a' marks it archived, no flag marks it as a user
    // cvar, and 's' marks it as a server one.
    Run("set r 1 a\nset q 5\nset k 2 s\n");
    cvar_t *r = Cvar_Lookup("r"), *q = Cvar_Lookup("q"), *k = Cvar_Lookup("k");
    ASSERT_TRUE(r && q && k);
    EXPECT_TRUE(r->archive && !r->user);
    EXPECT_TRUE(q->user && !q->archive);
    EXPECT_TRUE(k->server);
    std::string path = dir + "/cfg.txt";
    FILE *f = fopen(path.c_str(), "w");
    Cvar_SaveArchived(f);
    // Closing flushes the buffered text, which must reach the disk before the file is read back.
    fclose(f);
    std::string saved = ReadFile(path);
    EXPECT_NE(saved.find("r \"1\"\n"), std::string::npos) << saved;
    // A user cvar is saved with "set" in front, so running the config creates it again. An
    // archived one is saved as its bare name and value.
    EXPECT_NE(saved.find("set q \"5\"\n"), std::string::npos) << saved;
    // Searching for "k " covers both saved forms, with and without "set".
    EXPECT_EQ(saved.find("k "), std::string::npos) << saved;

    Run("add fresh 1\n");   // no such destination: nothing is created
    EXPECT_EQ(Cvar_Lookup("fresh"), nullptr);
    EXPECT_EQ(Run("eval a b\n# a comment line\n"), "exec -> a \nexec -> b \n\n");
}

TEST_F(CvarScript, FailureTextsChangeNothing) {
    Run("set x 4\n");
    struct {
        const char *line, *want;
    } cases[] = {
        {"set x 1 q\n", "flags can only be 'a' or 's'\n"},
        {"set\n", "usage: set <variable> <value> [u / s]\n"},
        {"inc\n", "usage: inc <variable>\n"},
        {"dec x x\n", "usage: dec <variable>\n"},
        {"inc nosuch\n", "'nosuch' not found\n"},
        {"mov x\n", "usage: mov <dst> <src>\n"},
        {"mov x nosuch\n", "'nosuch' or not found\n"},
        {"mov nosuch x\n", "'nosuch' or not found\n"},
        {"add nosuch 1\n", "'nosuch' or not found\n"},
        {"mul x\n", "usage: mul <dst> <src>\n       mul <dst> <value>\n will be <dst> = <dst> * <src> \n"},
        {"bound\n", "usage: bound <cvar> <min> <max>\n       bound <cvar> <min>\n       bound <cvar>\n"
                    " Default <max> is 8192, default <min> is 0\n"},
        {"concat x\n", "usage: concat <cvar dst> <cvar value>\n       concat <cvar dst> <string literal>\n"},
        {"accum x\n", "usage: accum <dst> <bit>\n"},
        {"reset nosuch 1\n", "'nosuch' or not found\n"},
        {"trigger\n", "usage: trigger <trig> \n"},
        {"trigger door\n", ""},   // no level running
        {"toggle\n", "toggle <cvar> : toggle cvar\n"},
        {"toggletext\n", "usage: toggletext <cvar>\n"},
        {"slider\n", "usage: slider <cvar dst> <cvar value> <max>\n       slider <cvar dst> <cvar value>\n"
                     "       slider <cvar dst>\n max default is 10, <cvar value> default is <cvar dst>\n"},
        {"slider x nosuch\n", "'nosuch' or not found\n"},
        {"combobox x l\n", "usage: combobox <cvar dst> <cvar string> <cvar index>\n"},
        {"combobox nosuch a!b 1\n", "'nosuch' or not found\n"},
    };
    for (auto &c : cases) {
        EXPECT_EQ(Run(c.line), c.want) << c.line;
        // x is checked after every line, so a command that prints its usage but still changes the
        // value is caught.
        EXPECT_EQ(Str("x"), "4") << c.line;
    }
    EXPECT_EQ(Run("doif 1 = 1\n"), "Unknown command \"doif\"\n");
}

// The filter pairs each doif's else and endif, also inside a false branch.
TEST_F(CvarScript, ConditionFilterRunsOnlyTheTrueBranches) {
    // The handler is called directly on a tokenized line because doif is not a registered command
    // here; typed with no condition open, it is unknown.
    auto doif = [](const char *a, const char *op, const char *b) {
        Cmd_TokenizeLine((std::string("doif ") + a + " " + op + " " + b).c_str());
        Cond_Doif_f();
    };
    struct {
        const char *a, *op, *b;
        int top;
    } cases[] = {
        {"2", "<", "3", 1},  {"3", "<", "2", -1}, {"2", ">=", "2", 1}, {"2.0", "=", "2", -1},
        {"2.0", "==", "2", 1}, {"ab", "=", "ab", 1}, {"1", "<=", "0", -1},
    };
    for (auto &c : cases) {
        // The top of the stack is 1 for true and -1 for false. "=" compares text, so 2.0 and 2
        // differ, while "==" compares numbers and finds them equal.
        doif(c.a, c.op, c.b);
        EXPECT_EQ(Cond_Top(), c.top) << c.a << c.op << c.b;
        Cond_Clear();
    }
    // An unknown operator prints the usage and pushes nothing, so no endif is owed for it.
    doif("1", "!", "2");
    EXPECT_EQ(Cond_Depth(), 0);
    EXPECT_EQ(Output(), "doif val1 <|>|=|<=|>=|== val2 : your typical if statement\n");

    Run("set hit 0\n");
    doif("1", ">", "2");   // false
    // The outer false condition is still open from the line before. The inner doif is true by
    // itself but must stay skipped, and its else and endif must pair with it: if the first else
    // flipped the outer condition, hit would become 3. Only the second else opens the branch that
    // sets out.
    Run("set hit 1\ndoif 1 = 1\nset hit 2\nelse\nset hit 3\nendif\nelse\nset out yes\nendif\nset after 1\n");
    EXPECT_EQ(Str("hit"), "0");
    EXPECT_EQ(Str("out"), "yes");
    EXPECT_EQ(Str("after"), "1");
    EXPECT_EQ(Cond_Depth(), 0);
    EXPECT_EQ(Run("endif\n"), "Unknown command \"endif\"\n");   // the filter is off when empty

    // The stack holds 100 conditions. One more is reported and dropped, leaving the depth at 100.
    for (int i = 0; i < 100; i++) Cond_Push(1);
    Output();
    Cond_Push(1);
    EXPECT_EQ(Output(), "doif: Stack overflow. The following execution will be erroneous.\n");
    EXPECT_EQ(Cond_Depth(), 100);
    Cond_Clear();
    Cond_Pop();
    EXPECT_EQ(Output(), "doif: Stack underflow. Too many endifs?\n");
}

// pressed leaves two marks: presses counts its calls, and the health of 55 shows which entity was
// self.
const char *const trigger_progs = R"(
field string targetname
global float presses
function button()
end
function lamp()
end
function pressed()
    add_f presses, 1, presses
    store 55, self.health
end
)";

// This suite has its own name because gtest does not allow TEST and TEST_F in one suite.
TEST(CvarScriptTrigger, RunsTheTouchOfEveryEntityWithTheName) {
    ServerFixture fx;
    bspw_map_t map = BspW_RoomMap();
    map.entities = "{\n\"classname\" \"worldspawn\"\n}\n"
                   "{\n\"classname\" \"button\"\n\"targetname\" \"door1\"\n\"touch\" \"pressed\"\n}\n"
                   "{\n\"classname\" \"lamp\"\n\"targetname\" \"door1\"\n}\n"
                   "{\n\"classname\" \"button\"\n\"targetname\" \"other\"\n\"touch\" \"pressed\"\n}\n"
                   "{\n\"classname\" \"lamp\"\n}\n";
    fx.WriteMap("room", map);
    fx.WriteProgs(trigger_progs);
    try {
        fx.Start({"-maxplayers", "2"});
        fx.Spawn("room");
    } catch (fixture_fatal_t &e) {
        FAIL() << e.message;
    }
    ASSERT_TRUE(server.active);
    client_t *c = fx.Connect(0);
    host_ready = 0;   // a dedicated start has none of the client's commands
    Cvar_RegisterScriptCommands();
    host_ready = 1;
    // Entity 0 is the world and the player slots follow, so with two slots the map's own entities
    // start at 3: the door1 button is 3, the door1 lamp 4, the other button 5.
    int first = server_static.maxclients + 1;
    char want[128];
    // Both door1 entities are listed, but only the button has a touch function, so only its line
    // says "Touch!" and presses ends at 1.
    snprintf(want, sizeof(want), "%d:door1 Touch!\n%d:door1\n", first, first + 1);
    EXPECT_EQ(fx.Capture([] { Cmd_ExecuteLine("trigger door1", CMD_FROM_LOCAL); }), want);
    EXPECT_EQ(fx.Float("presses"), 1);
    EXPECT_EQ(c->edict->v->health, 55);   // self was the player
    EXPECT_EQ(fx.Capture([] { Cmd_ExecuteLine("trigger nosuch", CMD_FROM_LOCAL); }), "");
    // triggerlist shows every named entity without running anything. The last lamp has no
    // targetname and is left out.
    snprintf(want, sizeof(want), "%d:door1\n%d:door1\n%d:other\n", first, first + 1, first + 2);
    EXPECT_EQ(fx.Capture([] { Cmd_ExecuteLine("triggerlist", CMD_FROM_LOCAL); }), want);
}

}  // namespace

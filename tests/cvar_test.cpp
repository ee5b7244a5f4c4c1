// Console variables: registration, setting from lines, the setters of scripts, listing,
// and "config.cfg" lines that read back exactly.
#include "tests/core_fixture.h"

#include "server/server.h"

namespace {

class Cvar : public CoreTest {
protected:
    cvar_t dm = {"deathmatch", "0", 0, 0, 0, 0, nullptr};
    cvar_t co = {"coop", "0", 0, 0, 0, 0, nullptr};
    cvar_t fps = {"max_fps", "80", 1, 0, 0, 0, nullptr};
    cvar_t frags = {"fraglimit", "0", 0, 1, 0, 0, nullptr};

    void SetUp() override {
        CoreTest::SetUp();
        Cvar_RegisterVariable(&dm);
        Cvar_RegisterVariable(&co);
        Cvar_RegisterVariable(&fps);
        Cvar_RegisterVariable(&frags);
        Output();
    }
};

TEST_F(Cvar, RegistrationKeepsTheFirstRecord) {
    cvar_t again = {"max_fps", "99", 0, 0, 0, 0, nullptr};
    Cvar_RegisterVariable(&again);
    EXPECT_EQ(Output(), "Can't register variable max_fps, allready defined\n");
    EXPECT_EQ(Cvar_Lookup("max_fps"), &fps);
    EXPECT_FLOAT_EQ(Cvar_GetValue("max_fps"), 80);

    cvar_t clash = {"echo", "1", 0, 0, 0, 0, nullptr};
    Cvar_RegisterVariable(&clash);
    EXPECT_EQ(Output(), "Cvar_RegisterVariable: echo is a command\n");
    EXPECT_EQ(Cvar_Lookup("echo"), nullptr);

    // the default is copied: the record's literal is never the live string
    EXPECT_NE(fps.string, (const char *)"80");
    EXPECT_STREQ(Cvar_GetString("nosuch"), "");
    EXPECT_EQ(Cvar_GetValue("nosuch"), 0);
    EXPECT_EQ(Cvar_Lookup("MAX_FPS"), nullptr);   // names are exact
}

TEST_F(Cvar, ShownAndSetFromLines) {
    EXPECT_EQ(Run("max_fps\n"), "\"max_fps\" is \"80\"\n");
    EXPECT_EQ(Run("max_fps 120 extra words\nmax_fps\n"), "\"max_fps\" is \"120\"\n");
    EXPECT_FLOAT_EQ(fps.value, 120);
    EXPECT_EQ(Run("max_fps \"0x10\"\n"), "");
    EXPECT_FLOAT_EQ(fps.value, 16);   // Str_ToFloat reads hexadecimal
    Cvar_Set("nosuch", "1");
    EXPECT_EQ(Output(), "Cvar_Set: variable nosuch not found\n");
    EXPECT_EQ(Cvar_Lookup("nosuch"), nullptr);
    Cvar_SetNumber("max_fps", 80);
    EXPECT_STREQ(fps.string, "80.000000");
}

TEST_F(Cvar, DeathmatchAndCoopExcludeEachOther) {
    Run("coop 1\ndeathmatch 1\n");
    EXPECT_STREQ(co.string, "0");
    EXPECT_STREQ(dm.string, "1");
    Run("coop 1\n");
    EXPECT_STREQ(dm.string, "0");
    Run("deathmatch 0\n");
    EXPECT_STREQ(co.string, "1");
}

TEST_F(Cvar, ServerCvarChangesAreAnnouncedToPlayers) {
    static client_t slot;
    slot.active = slot.spawned = 1;
    slot.reliable_message.data = slot.reliable_buf;
    slot.reliable_message.maxsize = sizeof(slot.reliable_buf);
    server_static.clients = &slot;
    server_static.maxclients = 1;
    auto sent = [&] {
        std::string bytes((char *)slot.reliable_message.data, slot.reliable_message.cursize);
        SZ_Empty(&slot.reliable_message);
        return bytes;
    };

    Cvar_Set("fraglimit", "10");   // no server running: nobody to tell
    EXPECT_EQ(sent(), "");
    server.active = 1;
    Run("fraglimit 20\n");
    EXPECT_EQ(sent(), std::string("\x08\"fraglimit\" changed to \"20\"\n", 29) + '\0');
    Run("fraglimit 20\n");   // the same text again is no change
    EXPECT_EQ(sent(), "");
    Run("max_fps 20\n");   // not a server cvar
    EXPECT_EQ(sent(), "");
    server.active = 0;
    server_static.clients = nullptr;
}

TEST_F(Cvar, SettingItsOwnStringKeepsIt) {
    Cvar_Set("max_fps", "72.5");
    Cvar_Set("max_fps", fps.string);
    EXPECT_STREQ(fps.string, "72.5");
    Cvar_SetWithFlags("max_fps", fps.string, 0);
    EXPECT_STREQ(fps.string, "72.5");
}

TEST_F(Cvar, ScriptSettersUseDecimalConversionAndFlags) {
    Cvar_SetOrCreateUser("u", "0x10");
    cvar_t *u = Cvar_Lookup("u");
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(u->user, 1);
    EXPECT_FLOAT_EQ(u->value, 0);   // decimal reading stops at the x
    struct {
        const char *text;
        float value;
    } decimals[] = {{"1e3", 1000}, {" -2.5x", -2.5f}, {"inf", 0}, {"nan", 0}, {".5e", 0.5f}, {"", 0}};
    for (const auto &d : decimals) {
        Cvar_SetOrCreateUser("u", d.text);
        EXPECT_FLOAT_EQ(u->value, d.value) << d.text;
    }
    Cvar_Set("fraglimit", "0x10");
    EXPECT_FLOAT_EQ(frags.value, 16);

    // server and archived cvars refuse info-breaking texts from "set"
    for (const char *bad : {"a;b", "a\"b", "a\\b"}) {
        Cvar_SetOrCreateUser("fraglimit", bad);
        EXPECT_EQ(Output(), "invalid info cvar value\n") << bad;
    }
    EXPECT_STREQ(frags.string, "0x10");
    EXPECT_EQ(Cvar_FindOrCreate("info", "x;y", CVAR_SERVER), nullptr);
    EXPECT_EQ(Output(), "invalid info cvar value\n");
    EXPECT_EQ(Cvar_FindOrCreate("info", nullptr, 0), nullptr);

    cvar_t *made = Cvar_FindOrCreate("made", "2.5", CVAR_ARCHIVE | CVAR_USER);
    ASSERT_NE(made, nullptr);
    EXPECT_TRUE(made->archive && made->user && !made->server);
    // an existing cvar gets flags applied, never the user flag
    EXPECT_EQ(Cvar_FindOrCreate("max_fps", "1", CVAR_SERVER | CVAR_USER), &fps);
    EXPECT_TRUE(fps.server && fps.archive && !fps.user);
    EXPECT_STREQ(fps.string, "80");

    Cvar_SetWithFlags("quiet", "3", CVAR_ARCHIVE);
    EXPECT_TRUE(Cvar_Lookup("quiet")->archive);
    Cvar_Set("coop", "1");
    Cvar_SetWithFlags("deathmatch", "1", 0);   // no exclusion through this setter
    EXPECT_STREQ(co.string, "1");
}

TEST_F(Cvar, ListingAndCompletion) {
    Cvar_SetOrCreateUser("mine", "v");
    Cvar_CvarList_f();
    std::string list = Output();
    EXPECT_EQ(list.substr(0, list.find('\n') + 1), "  U mine \"v\"\n");
    EXPECT_NE(list.find("*   max_fps \"80\"\n"), std::string::npos);
    EXPECT_NE(list.find(" S  fraglimit \"0\"\n"), std::string::npos);
    EXPECT_NE(list.find("\n6 cvars\n"), std::string::npos);   // con_notifytime, 4 here, mine

    EXPECT_STREQ(Cvar_FirstMatch("m"), "mine");
    EXPECT_EQ(Cvar_CountMatches("m"), 2);
    EXPECT_EQ(Cvar_CountMatches("M"), 0);
    EXPECT_EQ(Cvar_FirstMatch(""), nullptr);
}

TEST_F(Cvar, SavedLinesAreNewestFirstInThePlainForm) {
    Cvar_SetOrCreateUser("made", "5");
    Cvar_SetWithFlags("both", "1", CVAR_ARCHIVE | CVAR_USER);
    std::string path = dir + "/out.cfg";
    FILE *f = fopen(path.c_str(), "w");
    Cvar_SaveArchived(f);
    fclose(f);
    EXPECT_EQ(ReadFile(path), "both \"1\"\nset both \"1\"\nset made \"5\"\nmax_fps \"80\"\n");
}

int planted;
void Planted_f(void) { planted++; }

// The two-argument "set" of the script commands, which the client registers.
void Set_f(void) {
    if (Cmd_ArgCount() == 3) Cvar_SetOrCreateUser(Cmd_ArgAt(1), Cmd_ArgAt(2));
}

// What a user can set, and what code can set, comes back exactly from "config.cfg";
// nothing in a value ever runs as a command.
TEST_F(Cvar, ConfigReadsBackExactlyAndPlantsNothing) {
    Cmd_AddCommand("planted", Planted_f);
    Cmd_AddCommand("set", Set_f);
    struct {
        const char *typed;     // a console line that sets the value
        const char *value;     // what the cvar then holds
    } typed[] = {
        {"max_fps \"a b;planted\"", "a b;planted"},
        {"max_fps x\";planted;\"y", "x\";planted;\"y"},
        {"max_fps a\"b", "a\"b"},
        {"max_fps \"//not a comment\"", "//not a comment"},
        {"max_fps \"\"", ""},
    };
    for (const auto &t : typed) {
        planted = 0;
        Run(std::string(t.typed) + "\n");
        ASSERT_STREQ(fps.string, t.value) << t.typed;
        EXPECT_EQ(planted, 0) << t.typed;
    }

    // values code can set: kept when a quoted or bare token holds them exactly, else
    // left out with a message
    struct {
        const char *value;
        bool kept;
    } coded[] = {
        {"x\";planted;\"y", true},         // a bare word keeps it whole
        {"a\"b;c", true},                   // odd quote count: a comment evens it out
        {"p\"q\"r", true},
        {"ok value; with \xe9 and ()", true},
        {"\";planted;//", false},           // a leading quote starts a quoted token
        {"a\"b\"c;planted", false},         // ';' after an even count would end the line
        {"line\nplanted", false},
        {"tab\tand\"quote", false},
        {"{brace\"}", false},
    };
    for (const auto &c : coded) {
        SCOPED_TRACE(c.value);
        Cvar_Set("max_fps", c.value);
        Cvar_SetOrCreateUser("userval", c.value);
        host_ready = 1;   // config.cfg is written at shutdown of a started client
        Host_SaveConfig();
        host_ready = 0;
        std::string text = ReadFile(dir + "/config.cfg");
        std::string printed = Output();

        Cvar_Set("max_fps", "reset");
        Cvar_SetOrCreateUser("userval", "reset");
        planted = 0;
        EXPECT_EQ(Run("exec config.cfg\n"), "") << text;
        EXPECT_EQ(planted, 0) << text;
        if (c.kept) {
            EXPECT_EQ(printed, "");
            EXPECT_STREQ(fps.string, c.value) << text;
            EXPECT_STREQ(Cvar_GetString("userval"), c.value) << text;
        } else {
            EXPECT_EQ(printed,
                      "Cvar_SaveArchived: userval left out, its value can't be written back safely\n"
                      "Cvar_SaveArchived: max_fps left out, its value can't be written back safely\n");
            EXPECT_STREQ(fps.string, "reset") << text;
        }
    }
}

}   // namespace

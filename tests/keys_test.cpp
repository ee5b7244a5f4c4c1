// Keys: names, bindings and their commands, the key handler's routes, the console line
// editor with history and completion, the chat line and the saved bindings.
#include "tests/core_fixture.h"

#include <SDL.h>

#include "client/client.h"

namespace {

class Keys : public CoreTest {
protected:
    void Press(int key) { Key_HandleEvent(key, true); }
    void Release(int key) { Key_HandleEvent(key, false); }
    void Tap(int key) {
        Press(key);
        Release(key);
    }
    void Type(const char *text) {
        for (const char *p = text; *p; p++) Tap((byte)*p);
    }
    std::string Line() const { return key_lines[key_edit_line]; }
    std::string Take() {
        std::string text = Pending();
        SZ_Empty(&cbuf_text);
        return text;
    }
};

TEST_F(Keys, NamesBothWays) {
    struct {
        const char *name;
        int key;
        const char *back;
    } cases[] = {
        {"a", 'a', "a"},       {"A", 'A', "A"},           {"enter", K_ENTER, "ENTER"},
        {"MOUSE1", 200, "MOUSE1"}, {"aux32", 238, "AUX32"},  {"F12", K_F12, "F12"},
        {"SEMICOLON", 59, ";"}, {";", 59, ";"},           {"space", 32, "SPACE"},
        {"mwheeldown", 240, "MWHEELDOWN"}, {"pause", 255, "PAUSE"}, {"\xa5", 0xa5, "<UNKNOWN KEYNUM>"},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Key_NameToNum(c.name), c.key) << c.name;
        EXPECT_STREQ(Key_NumToName(c.key), c.back) << c.name;
    }
    EXPECT_EQ(Key_NameToNum("NOSUCH"), -1);
    EXPECT_EQ(Key_NameToNum(""), -1);
    EXPECT_EQ(Key_NameToNum(nullptr), -1);
    EXPECT_STREQ(Key_NumToName(-1), "<KEY NOT FOUND>");
    EXPECT_STREQ(Key_NumToName(170), "<UNKNOWN KEYNUM>");
}

TEST_F(Keys, BindCommands) {
    EXPECT_EQ(Run("bind\n"), "bind <key> [command] : attach a command to a key\n");
    EXPECT_EQ(Run("bind q\n"), "\"q\" is not bound\n");
    EXPECT_EQ(Run("bind q \"echo hi\"\nbind q\n"), "\"q\" = \"echo hi\"\n");
    EXPECT_EQ(Run("bind NOSUCH x\n"), "\"NOSUCH\" isn't a valid key\n");
    EXPECT_EQ(Run("bind q a b\n"), "bind <key> [command] : attach a command to a key\n");
    EXPECT_EQ(Run("unbind\n"), "unbind <key> : remove commands from a key\n");
    EXPECT_EQ(Run("unbind nosuch\n"), "\"nosuch\" isn't a valid key\n");
    EXPECT_EQ(Run("unbind q\nbind q\n"), "\"q\" = \"\"\n");
    Run("bind mouse1 +attack\nbind x y\nunbindall\n");
    EXPECT_STREQ(key_bindings[K_MOUSE1], "");
    EXPECT_STREQ(key_bindings['x'], "");
    EXPECT_EQ(key_bindings['z'], nullptr);
}

TEST_F(Keys, PlusBindingsGetTheirMinusTwinOnRelease) {
    Run("bind mouse1 +attack\n");
    Press(K_MOUSE1);
    EXPECT_EQ(Take(), "+attack 200\n");
    Press(K_MOUSE1);   // held: no repeat
    EXPECT_EQ(Take(), "");
    key_dest = key_console;   // the console opened meanwhile: the release still counts
    Release(K_MOUSE1);
    EXPECT_EQ(Take(), "-attack 200\n");

    // a release also ends the '+' binding of the key's shifted number
    key_dest = key_game;
    Run("bind 1 \"impulse 1\"\nbind ! +jump\n");
    Tap('1');
    EXPECT_EQ(Take(), "impulse 1\n-jump 49\n");
}

TEST_F(Keys, RoutesByKeyDestination) {
    Run("bind ` toggleconsole\nbind k \"echo bound\"\nbind f1 help\n");
    // game: bindings run
    key_dest = key_game;
    Tap('k');
    EXPECT_EQ(Take(), "echo bound\n");
    // console: printable keys type, the grave accent still runs its binding
    key_dest = key_console;
    Tap('k');
    EXPECT_EQ(Take(), "");
    EXPECT_EQ(Line(), "]k");
    Tap('`');
    EXPECT_EQ(Take(), "toggleconsole\n");
    // game with the console forced up: console keys edit the line
    key_dest = key_game;
    scr_con_forced_up = 1;
    Tap('k');
    EXPECT_EQ(Take(), "");
    EXPECT_EQ(Line(), "]kk");
    scr_con_forced_up = 0;
    // menu: only menu-bound keys run bindings
    key_dest = key_menu;
    Tap('k');
    EXPECT_EQ(Take(), "");
    Tap(K_F1);
    EXPECT_EQ(Take(), "help\n");
    // ESCAPE in the chat line cancels it
    key_dest = key_message;
    Type("hey");
    Tap(K_ESCAPE);
    EXPECT_EQ(key_dest, key_game);
    EXPECT_EQ(chat_bufferlen, 0);
    EXPECT_EQ(Take(), "");
    // an unknown destination is a programming error
    key_dest = (keydest_t)7;
    EXPECT_THROW(Press('q'), core_fatal_t);
    key_dest = key_game;
    // out-of-range numbers from an input layer are ignored
    Press(-5);
    Press(300);
    EXPECT_EQ(Take(), "");
}

TEST_F(Keys, HoldingAndShift) {
    key_dest = key_console;
    Type("abcd");
    Press(K_LEFTARROW);
    Press(K_LEFTARROW);   // held: moves once
    EXPECT_EQ(key_linepos, 4);
    Release(K_LEFTARROW);
    Press(K_BACKSPACE);
    Press(K_BACKSPACE);   // BACKSPACE repeats while held
    Press(K_BACKSPACE);
    Release(K_BACKSPACE);
    EXPECT_EQ(Line(), "]d");
    EXPECT_EQ(key_linepos, 1);
    Press(K_SHIFT);
    Tap('1');
    Tap('a');
    Tap('\'');
    Release(K_SHIFT);
    Tap('a');
    EXPECT_EQ(Line(), "]!A\"a");   // overwrite mode: '!' replaced the d
}

TEST_F(Keys, UnboundHighKeysAreReportedToDevelopers) {
    developer.value = 1;
    Press(K_MOUSE2);
    EXPECT_EQ(Output(), "MOUSE2 is unbound, hit F4 to set.\n");
    Press(K_MOUSE2);
    EXPECT_EQ(Output(), "");
}

TEST_F(Keys, PromptCounterOnlyRecordsTheKey) {
    Run("bind k \"echo bound\"\n");
    key_counter = -1;
    Press('k');
    EXPECT_EQ(key_last_pressed, 'k');
    EXPECT_EQ(Take(), "");
    Release('k');
    Press('k');
    EXPECT_EQ(Take(), "echo bound\n");
}

TEST_F(Keys, EditingKeys) {
    key_dest = key_console;
    Type("hello");
    Tap(K_HOME);   // HOME scrolls the console, not the line
    Tap(K_LEFTARROW);
    Tap(K_LEFTARROW);
    Tap(K_DEL);
    EXPECT_EQ(Line(), "]helo");
    Tap('X');   // overwrite mode
    EXPECT_EQ(Line(), "]helX");
    Tap(K_INS);
    Tap(K_LEFTARROW);
    Tap('Y');   // insert mode
    EXPECT_EQ(Line(), "]helYX");
    for (int i = 0; i < 10; i++) Tap(K_LEFTARROW);
    EXPECT_EQ(key_linepos, 1);
    Tap(K_BACKSPACE);   // nothing before the prompt
    EXPECT_EQ(Line(), "]helYX");
    Tap(K_INS);

    // a full line in insert mode drops its last character
    Key_ClearEditLine();
    std::string full(254, 'f');
    strcpy(key_lines[key_edit_line] + 1, full.c_str());
    key_linepos = 1;
    Tap(K_INS);
    Tap('g');
    EXPECT_EQ(Line(), "]g" + std::string(253, 'f'));
    key_linepos = 255;
    Tap('h');   // no room after column 254
    EXPECT_EQ(Line().size(), 255u);
    Tap(K_INS);
}

TEST_F(Keys, EnterHistoryAndRecall) {
    key_dest = key_console;
    Type("echo one");
    Output();
    Tap(K_ENTER);
    EXPECT_EQ(Take(), "echo one\n");
    EXPECT_EQ(Output(), "]echo one\n");
    EXPECT_EQ(Line(), "]");
    Type("echo two");
    Tap(K_ENTER);
    Take();

    Tap(K_UPARROW);
    EXPECT_EQ(Line(), "]echo two");
    EXPECT_EQ(key_linepos, 9);
    Tap(K_UPARROW);
    EXPECT_EQ(Line(), "]echo one");
    Tap(K_DOWNARROW);
    EXPECT_EQ(Line(), "]echo two");
    Tap(K_DOWNARROW);   // back at the edit line: prompt and cursor, old text stays
    EXPECT_EQ(key_linepos, 1);
    EXPECT_EQ(Line(), "]echo two");
    Tap(K_DOWNARROW);
    EXPECT_EQ(key_linepos, 1);

    // RIGHTARROW at the end copies from the previous line
    Key_ClearEditLine();
    Tap(K_RIGHTARROW);
    Tap(K_RIGHTARROW);
    EXPECT_EQ(Line(), "]ec");

    // the 33rd line entered overwrites the oldest
    for (int i = 0; i < 33; i++) {
        Key_ClearEditLine();
        Type(("echo n" + std::to_string(i)).c_str());
        Tap(K_ENTER);
    }
    Take();
    std::vector<std::string> history;
    for (int i = 0; i < 40; i++) {
        Tap(K_UPARROW);
        history.push_back(Line());
    }
    EXPECT_EQ(history[0], "]echo n32");
    EXPECT_EQ(history[30], "]echo n2");
    EXPECT_EQ(history[29], "]echo n3");
    EXPECT_EQ(history[31], "]echo n2");   // the oldest kept; n0 and n1 are gone
}

TEST_F(Keys, ConsoleScrollKeys) {
    key_dest = key_console;
    int most = con.totallines - 480 / 8 - 1;
    Tap(K_PGUP);
    EXPECT_EQ(con.backscroll, 20);
    Tap(K_MWHEELDOWN);
    EXPECT_EQ(con.backscroll, 18);
    Tap(K_HOME);
    EXPECT_EQ(con.backscroll, most);
    Tap(K_PGUP);
    EXPECT_EQ(con.backscroll, most);
    Tap(K_END);
    EXPECT_EQ(con.backscroll, 0);
    Tap(K_PGDN);
    EXPECT_EQ(con.backscroll, 0);
}

TEST_F(Keys, TabCompletion) {
    static cvar_t cv1 = {"cl_speed", "1", 0, 0, 0, 0, nullptr};
    static cvar_t cv2 = {"cl_sidespeed", "1", 0, 0, 0, 0, nullptr};
    static cvar_t cv3 = {"cl_gospeed", "1", 0, 0, 0, 0, nullptr};
    Cvar_RegisterVariable(&cv1);
    Cvar_RegisterVariable(&cv2);
    Cvar_RegisterVariable(&cv3);
    Run("alias cl_go echo\nalias clx echo\n");
    key_dest = key_console;

    // one command: completed with a blank
    Type("cond");
    Tap(K_TAB);
    EXPECT_EQ(Line(), "]condump ");
    EXPECT_EQ(key_linepos, 9);

    Key_ClearEditLine();
    Type("cl_sp");
    Tap(K_TAB);
    EXPECT_EQ(Line(), "]cl_speed ");

    // one cvar and an alias: the alias wins
    Key_ClearEditLine();
    Type("cl_go");
    Tap(K_TAB);
    EXPECT_EQ(Line(), "]cl_go ");

    // several commands and cvars: listed, the line left alone
    Key_ClearEditLine();
    Type("c");
    Output();
    Tap(K_TAB);
    EXPECT_EQ(Line(), "]c");
    std::string rule = "\n\x1d" + std::string(35, '\x1e') + "\x1f\n";
    std::string out = Output();
    EXPECT_EQ(out.substr(0, rule.size()), rule);
    EXPECT_NE(out.find("4 possible commands:\ncondump"), std::string::npos) << out;
    EXPECT_NE(out.find("4 possible variables:\ncl_gospeed"), std::string::npos);
    EXPECT_NE(out.find("2 possible aliases:\nclx"), std::string::npos);

    // nothing matches: nothing happens
    Key_ClearEditLine();
    Type("qqq");
    Tap(K_TAB);
    EXPECT_EQ(Line(), "]qqq");
    EXPECT_EQ(Output(), "");

    // a name longer than the line is cut to fit with its blank
    Cvar_SetOrCreateUser(std::string(600, 'v').c_str(), "1");
    Key_ClearEditLine();
    Type("vvv");
    Tap(K_TAB);
    EXPECT_EQ(Line(), "]" + std::string(253, 'v') + " ");
}

TEST_F(Keys, PasteNeedsAVideoSystem) {
    key_dest = key_console;
    Type("say ");
    Press(K_CTRL);
    Tap('v');   // no video system: nothing
    EXPECT_EQ(Line(), "]say ");

    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_SetClipboardText("h\xc3\xa9llo;echo x\nnext");
    Tap('v');
    EXPECT_EQ(Line(), "]say hllo;echo x\nnext");   // ASCII only; newlines kept
    EXPECT_EQ(key_linepos, (int)Line().size());
    // the line never grows past 255 characters
    SDL_SetClipboardText(std::string(400, 'p').c_str());
    Tap('V');
    EXPECT_EQ(Line().size(), 255u);
    EXPECT_EQ(key_linepos, 255);
    Release(K_CTRL);
    SDL_Quit();
}

TEST_F(Keys, ChatLine) {
    key_dest = key_message;
    con_chat_team = 0;
    Type("hi all");
    Tap(K_BACKSPACE);
    Tap(K_ENTER);
    EXPECT_EQ(Take(), "say \"hi al\"\n");
    EXPECT_EQ(key_dest, key_game);

    // quotes can't end the text early and run what follows
    key_dest = key_message;
    con_chat_team = 1;
    Type("x\";quit;\"");
    Tap(K_ENTER);
    EXPECT_EQ(Take(), "say_team \"x';quit;'\"\n");

    key_dest = key_message;
    Type(std::string(40, 'c').c_str());
    EXPECT_EQ(chat_bufferlen, 31);
    Tap(K_ESCAPE);
}

TEST_F(Keys, SavedBindingsReadBackExactly) {
    Run("bind mouse1 +attack\nbind \";\" \"say a;b\"\nbind A x\nbind q \"\"\n");
    Key_AssignCommand('w', "+forward\";quit;\"");
    Key_AssignCommand('e', "a\"b");
    Key_AssignCommand('"', "quoted");
    Key_AssignCommand('r', "\"lead");
    std::string path = dir + "/config.cfg";
    FILE *f = fopen(path.c_str(), "w");
    Key_SaveBindings(f);
    fclose(f);
    std::string text = ReadFile(path);
    EXPECT_EQ(text,
              "bind \"DOUBLEQUOTE\" \"quoted\"\n"
              "bind \";\" \"say a;b\"\n"
              "bind \"A\" \"x\"\n"
              "bind \"e\" a\"b //\"\n"
              "bind \"w\" +forward\";quit;\"\n"
              "bind \"MOUSE1\" \"+attack\"\n");
    EXPECT_EQ(Output(),
              "Key_SaveBindings: binding of r left out, it can't be written back safely\n");

    std::vector<std::string> before;
    for (int i = 0; i < 256; i++) before.push_back(key_bindings[i] ? key_bindings[i] : "");
    Run("unbindall\n");
    Run(text);
    for (int i : {(int)'"', (int)';', (int)'A', (int)'e', (int)'w', (int)K_MOUSE1})
        EXPECT_STREQ(key_bindings[i], before[i].c_str()) << i;
    EXPECT_EQ(Pending(), "");
}

}   // namespace

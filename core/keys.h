// Key numbers and names, the 256 bindings, the key event handler, the console
// line editor with history and completion, and the chat line.
#pragma once

#include "core/common.h"

// Puts keyboard, mouse and joystick inputs in one number space that ends at 255, so a key number
// directly indexes the 256-entry binding, down and repeat arrays. Numbers up to 127 follow ASCII;
// those from 128 up are keys without a character. The editing and chat state is global, so code
// that includes this header shares it and can change it.
enum keynum_e {
    K_TAB = 9, K_ENTER = 13, K_ESCAPE = 27, K_SPACE = 32, K_BACKSPACE = 127,
    K_UPARROW = 128, K_DOWNARROW = 129, K_LEFTARROW = 130, K_RIGHTARROW = 131,
    K_ALT = 132, K_CTRL = 133, K_SHIFT = 134,
    // K_F2 onwards count up from 135, so K_F12 is 146 and ends just below K_INS.
    K_F1 = 135, K_F2, K_F3, K_F4, K_F5, K_F6, K_F7, K_F8, K_F9, K_F10, K_F11, K_F12,
    K_INS = 147, K_DEL = 148, K_PGDN = 149, K_PGUP = 150, K_HOME = 151, K_END = 152,
    K_MOUSE1 = 200, K_MOUSE2 = 201, K_MOUSE3 = 202,
    K_JOY1 = 203, K_JOY2 = 204, K_JOY3 = 205, K_JOY4 = 206,
    // The numbers in between have no names: button n is K_AUX1 + n - 1, so 32 gives 207 + 31 =
    // 238.
    K_AUX1 = 207, K_AUX32 = 238,
    K_MWHEELUP = 239, K_MWHEELDOWN = 240,
    K_PAUSE = 255
};

enum keydest_t { key_game = 0, key_console = 1, key_message = 2, key_menu = 3, key_cmdline = 4 };

constexpr int CON_EDIT_LINES = 32;
// Bytes in a row of key_lines, any terminating zero included.
constexpr int CON_EDIT_WIDTH = 256;

extern keydest_t key_dest;
extern char *key_bindings[256];
extern int key_down[256];
extern int key_repeats[256];
extern int key_last_pressed;
extern int key_counter;
extern int key_insert_mode;
extern char key_lines[CON_EDIT_LINES][CON_EDIT_WIDTH];
extern int key_linepos;
extern int key_edit_line;
extern int key_history_line;
extern char chat_buffer[32];
extern int chat_bufferlen;

void Key_ResetHeapState(void);   // forgets every binding (an entry of Host_ResetHeapState)
void Key_Startup(void);
void Key_HandleEvent(int key, bool down);
void Key_ReleaseAll(void);
int Key_NameToNum(const char *text);
const char *Key_NumToName(int key);
void Key_AssignCommand(int key, const char *text);
void Key_SaveBindings(FILE *file);
void Key_EditConsoleLine(int key);
void Key_EditChatLine(int key);
void Key_ClearEditLine(void);

// Keys, bindings and the console line editor.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "core/keys.h"

keydest_t key_dest;
char *key_bindings[256];
int key_down[256];
int key_repeats[256];
int key_last_pressed;
int key_counter;
int key_insert_mode;
char key_lines[CON_EDIT_LINES][CON_EDIT_WIDTH];
int key_linepos;
int key_edit_line;
int key_history_line;
char chat_buffer[32];
int chat_bufferlen;

void Key_Startup(void) {}
void Key_HandleEvent(int key, bool down) {}
void Key_ReleaseAll(void) {}
int Key_NameToNum(const char *text) { return 0; }
const char * Key_NumToName(int key) { return nullptr; }
void Key_AssignCommand(int key, const char *text) {}
void Key_SaveBindings(FILE *file) {}
void Key_EditConsoleLine(int key) {}
void Key_EditChatLine(int key) {}
void Key_ClearEditLine(void) {}

// Coronas, halos, centre print and the yes/no prompt.
// The coronas, halos and centre print are not built yet: their entry points have empty bodies.
#include "render/render.h"

#include "core/common.h"
#include "core/keys.h"
#include "core/sys.h"
#include "platform/sys.h"
#include "sound/sound.h"

#include <SDL.h>

void Corona_ClearAll(void) {}
void CenterPrint_Begin(const char *) {}
void CenterPrint_ClearTimer(void) {}
void Corona_AddWhite(const vec3_t, float, int, float) {}
void Corona_DrawAll(void) {}
void Glow_DrawEntityHalo(entity_t *) {}
void CenterPrint_Tick(void) {}

// ---- the yes/no prompt ----

namespace {

constexpr int PROMPT_TEXT_SIZE = 1024, PROMPT_LINE_MAX = 40;

struct prompt_t {
    char text[PROMPT_TEXT_SIZE];
    bool dialog;   // the next refresh draws the question
};
prompt_t prompt;

// Only a press answers: a release still queued from before does not.
bool Prompt_IsAnswer(int key) { return (key == 'y' || key == 'n' || key == K_ESCAPE) && key_down[key]; }

}  // namespace

int Prompt_IsShown(void) { return prompt.dialog; }

int Prompt_AskYesNo(const char *text) {
    // No one to ask: a dedicated server, or a run with no window to take the keys.
    if (sys_dedicated || !SDL_WasInit(SDL_INIT_VIDEO)) return 1;
    Str_CopyBounded(prompt.text, text, sizeof(prompt.text));
    prompt.dialog = true;
    SCR_RefreshScreen();
    prompt.dialog = false;
    S_ClearBuffer();
    // The key that opened the prompt must not answer it; each message is taken alone so
    // that no key typed meanwhile reaches the game, and what follows the answer waits.
    key_last_pressed = 0;
    while (!Prompt_IsAnswer(key_last_pressed)) {
        key_counter = -1;   // the key handler keeps the next key to itself
        if (Plat_QuitRequested()) Sys_Leave();
        if (!Sys_PumpOneMessage()) Sys_WaitForInput(50);
    }
    SCR_RefreshScreen();
    return key_last_pressed == 'y';
}

void Prompt_DrawText(void) {
    const char *start = prompt.text;
    int y = (int)((float)vid.conheight * 0.35f);
    for (;;) {
        int length = 0;
        while (length < PROMPT_LINE_MAX && start[length] && start[length] != '\n') length++;
        // a count of 0 would draw the whole rest of the text
        if (length > 0) Draw_Text(((int)vid.conwidth - 8 * length) / 2, y, start, length);
        y += 8;
        while (*start && *start != '\n') start++;
        if (!*start) break;
        start++;
    }
}

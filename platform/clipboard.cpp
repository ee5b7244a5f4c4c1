// The system clipboard through SDL2, available only while its video system runs.
#include "platform/clipboard.h"

#include <SDL.h>

bool Plat_ClipboardText(char *out, int size) {
    if (size <= 0) return false;
    out[0] = 0;
    if (!SDL_WasInit(SDL_INIT_VIDEO) || !SDL_HasClipboardText()) return false;
    char *text = SDL_GetClipboardText();
    if (!text) return false;
    int n = 0;
    for (const unsigned char *p = (const unsigned char *)text; *p && n < size - 1; p++)
        if (*p < 128) out[n++] = (char)*p;
    out[n] = 0;
    SDL_free(text);
    return n > 0;
}

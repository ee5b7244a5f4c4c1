// Server-message parser.
// Not built yet: the parser's entry points come with the client; the worldspawn keys
// are read already, since the map loader needs the texture wads a map names.
#include "client/client.h"

#include <cstring>

#include "core/console.h"
#include "core/cvar.h"
#include "core/wad.h"
#include "render/gl_sky.h"

constexpr int MAX_WAD_LIST = 4096;

// Loads each texture wad of a "wad" value: elements separated by ';', each loaded by the
// part after its last '\\', '/' or ':' from the texture folder.
static void CL_LoadWadList(const char *value) {
    char list[MAX_WAD_LIST + 1];
    Str_CopyBounded(list, value, sizeof(list));
    cvar_t *theme = Cvar_Lookup("gl_themefolder");
    const char *folder = theme && theme->string ? theme->string : "textures";
    char *p = list;
    while (*p) {
        while (*p == ';' || *p == '\\' || *p == '/' || *p == ':') p++;
        if (!*p) break;
        char *end = strchr(p, ';');
        if (end) *end = 0;
        const char *name = p;
        for (const char *s = p; *s; s++)
            if (*s == '\\' || *s == '/' || *s == ':') name = s + 1;
        if (*name) {
            char path[MAX_WAD_LIST + 64];
            snprintf(path, sizeof(path), "%s/%s", folder, name);
            if (COM_IsSafePath(path)) W_LoadTextureWadFile(path, true);
            else Con_Message("CL_ParseWorldspawnKeys: refused the wad %s\n", path);
        }
        if (!end) break;
        p = end + 1;
    }
}

void CL_ParseWorldspawnKeys(const char *text, bool world) {
    // only the level's own world sets the sky; box models loaded later keep it
    if (world) Sky_SetBoxName("");
    const char *data = COM_NextToken(text);
    if (!data || token_text[0] != '{') return;
    for (;;) {
        data = COM_NextToken(data);
        if (!data || token_text[0] == '}') return;
        char key[MAX_TOKEN];
        Str_CopyBounded(key, token_text, sizeof(key));
        for (int n = (int)strlen(key); n > 0 && key[n - 1] == ' '; n--) key[n - 1] = 0;
        data = COM_NextToken(data);
        if (!data) return;
        if (!strcmp(key, "sky") || !strcmp(key, "skyname")) {
            if (world) Sky_SetBoxName(token_text);
        } else if (!strcmp(key, "wad")) {
            CL_LoadWadList(token_text);
        }
    }
}

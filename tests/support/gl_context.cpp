// The kit's video start-up and read-back over the engine's own window unit.
#include "tests/support/gl_context.h"

#include <GL/gl.h>

#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/keys.h"
#include "core/sys.h"
#include "core/wad.h"
#include "render/gl_vid.h"
#include "render/model.h"
#include "render/render.h"
#include "tests/support/inproc.h"
#include "tests/support/wad_writer.h"

// Brings up the engine's window, renderer and 2D drawing in-process and reads back what was drawn.
// Test_StartRenderer runs Test_StartVideo first, while Test_StartDraw needs video already started
// over the same tree. Pixel coordinates count from the top left, and reads come from the back
// buffer, so they belong before Test_SwapFrame.
std::vector<uint8_t> Test_DefaultPalette(void) {
    std::vector<uint8_t> palette(768);
    for (int i = 0; i < 256; i++) {
        palette[i * 3 + 0] = (uint8_t)i;
        palette[i * 3 + 1] = (uint8_t)(255 - i);
        palette[i * 3 + 2] = (uint8_t)(i / 2);
    }
    return palette;
}

void Test_StartVideo(const GameTree &tree, int width, int height, const std::vector<std::string> &extra_args,
                     const std::vector<uint8_t> &palette) {
    std::vector<std::string> args = {"-condebug", "-window", "-width", std::to_string(width), "-height",
                                     std::to_string(height)};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    Test_StartFiles(tree, args);
    key_dest = key_game;
    Cbuf_Setup();
    Cmd_RegisterBuiltins();
    Key_Startup();
    Con_Startup();

    // the host keeps its palette and colour map on the hunk for the whole run
    static std::vector<byte> palette_store, colormap_store;
    palette_store.assign(palette.begin(), palette.end());
    // A shorter palette is padded with zeros and a longer one cut, so host_palette has exactly 768
    // bytes behind it.
    palette_store.resize(768);
    colormap_store.assign(256 * 64 + 1, 0);
    // All 64 rows map each colour to itself, so the shade changes nothing: row 63, entry 200 sits
    // at 16328 and holds 200.
    for (int shade = 0; shade < 64; shade++)
        for (int i = 0; i < 256; i++) colormap_store[shade * 256 + i] = (byte)i;
    host_palette = palette_store.data();
    host_colormap = colormap_store.data();
    VID_Startup(host_palette);
}

void Test_StartRenderer(const GameTree &tree, int width, int height, const std::vector<std::string> &extra_args) {
    sys_dedicated = 0;
    Test_StartVideo(tree, width, height, extra_args);
    R_InitRenderer();
    Mod_Setup();
    R_MakeNoTexture();
    Cvar_Set("gl_dither", "0");
}

void Test_StartDraw(const GameTree &tree) {
    // Files the test wrote itself are kept. Both must exist before the loads below.
    if (!tree.Exists("kv1/gfx.wad")) tree.Write("kv1/gfx.wad", Kit_GfxWadBytes());
    if (!tree.Exists("kv1/gfx/conback.lmp")) tree.Write("kv1/gfx/conback.lmp", Kit_PicLump(320, 200));
    W_LoadWadFile("gfx.wad");
    Draw_Startup();
}

void Test_SwapFrame(void) { GL_FinishFrame(); }

std::vector<uint8_t> Test_ReadPixels(int x, int y, int width, int height) {
    std::vector<uint8_t> bottom_up((size_t)width * height * 4);
    int vx, vy, vw, vh;
    GL_GetViewport(&vx, &vy, &vw, &vh);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    // GL counts rows from the bottom: in a viewport 240 high, a rectangle at y 20 and 10 high
    // starts at GL row 210. The loop below then turns the rows over.
    glReadPixels(x, vh - y - height, width, height, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
    std::vector<uint8_t> rows(bottom_up.size());
    size_t stride = (size_t)width * 4;
    for (int r = 0; r < height; r++)
        std::copy(bottom_up.begin() + (height - 1 - r) * stride, bottom_up.begin() + (height - r) * stride,
                  rows.begin() + r * stride);
    return rows;
}

uint32_t Test_ReadPixel(int x, int y) {
    std::vector<uint8_t> p = Test_ReadPixels(x, y, 1, 1);
    // Red is the lowest byte, so opaque pure red reads as 0xFF0000FF.
    return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
}

// The screen: the console full of text at 640 x 480 through the console drawing, beside
// the same backdrop and glyph quads drawn from one vertex array in the same run
// ("x_array" is the ratio); and a whole host frame of a player on the sample's start map
// as a share of a 72 Hz frame, with the screen refresh's part of it.
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/keys.h"
#include "core/sys.h"
#include "render/gl_vid.h"
#include "render/render.h"
#include "tests/support/gametree.h"
#include "tests/support/gl_context.h"
#include "tests/support/inproc.h"
#include "tests/support/kit_files.h"
#include "tests/support/sample_screen.h"

namespace {

// Both benchmarks draw on one game that StartSampleGame starts on first use, so they share its GL
// context, its console and its client state, and a failed start makes each of them skip with an
// error. Times are summed by hand over the iterations, with a glFinish before each closing clock
// reading so that queued GL work is charged to the side that issued it. The counters are then
// means or ratios of those sums. State that one benchmark changes, such as key_dest, has to be put
// back for the other.
constexpr double FRAME_72HZ = 1.0 / 72.0;
using clock_type = std::chrono::steady_clock;
double Seconds(clock_type::time_point a, clock_type::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// Interleaved so that one array serves both GL pointers: the stride is the size of this struct,
// and the pointers start at st and xy of the first element.
struct quad_vertex_t {
    float st[2];
    float xy[2];
};

// The corners go round the edge, (x0,y0), (x1,y0), (x1,y1), (x0,y1), the order GL_QUADS needs; a
// zigzag order would give a crossed shape.
void AddQuad(std::vector<quad_vertex_t> *out, float x0, float y0, float x1, float y1, float s0, float t0, float s1,
             float t1) {
    out->push_back({{s0, t0}, {x0, y0}});
    out->push_back({{s1, t0}, {x1, y0}});
    out->push_back({{s1, t1}, {x1, y1}});
    out->push_back({{s0, t1}, {x0, y1}});
}

// Only level 0 is uploaded, so the min filter must be one without mipmaps: GL's default filter
// would leave the texture incomplete. The new texture stays bound on return.
GLuint UploadTexture(int width, int height, const std::vector<uint8_t> &rgba) {
    GLuint texture;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    return texture;
}

// The program's own start-up in-process: a player's game on a copy of the sample, with
// the start map loaded and the player signed on.
bool StartSampleGame(std::string *why) {
    // Static because the host is given a pointer into this tree's root path, and one into the heap
    // below, and goes on running after this function returns.
    static GameTree *tree;
    static bool started, ok;
    // Start-up is tried once per process. Later calls get the remembered result, and after a
    // failure only a general message, as the first call already gave the details.
    if (started) {
        if (!ok) *why = "the game did not start";
        return ok;
    }
    started = true;
    // The last argument 0 keeps a value already in the environment, so a run can be sent to a real
    // display or sound driver from outside.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    setenv("SDL_AUDIODRIVER", "dummy", 0);
    tree = new GameTree;
    Kit_CopySample(*tree);
    Test_SetArgs({"-window", "-width", "640", "-height", "480", "-nosound", "-nocdaudio", "-nolan", "-basedir",
                  tree->root});
    sys_dedicated = 0;
    // Set before start-up, so that a fatal error inside the try block below arrives as a
    // test_fatal_t and becomes a skipped benchmark.
    sys_fatal_hook = Test_ThrowOnFatal;
    Sys_Startup();
    static std::vector<char> heap(64 << 20);
    hostparms_t parms{};
    parms.basedir = tree->root.c_str();
    parms.argc = arg_count;
    parms.argv = arg_list;
    parms.membase = heap.data();
    parms.memsize = (int)heap.size();
    try {
        Host_Init(&parms);
        // This only queues the command; the frames run below carry it out.
        Cbuf_AddText("map start\n");
        // The cap of 2000 frames, about 28 seconds of game time, ends the wait when sign-on never
        // completes.
        for (int i = 0; i < 2000 && cl_conn.signon != 4; i++) Host_RunFrame((float)FRAME_72HZ);
        for (int i = 0; i < 72; i++) Host_RunFrame((float)FRAME_72HZ);   // the console has slid away
    } catch (const test_fatal_t &e) {
        *why = e.what();
        return false;
    }
    // Read again after the 72 extra frames, so a player who dropped out during them counts as a
    // failure too.
    ok = cl_conn.signon == 4;
    if (!ok) *why = "the player did not sign on";
    return ok;
}

void BM_ConsoleFullOfText(benchmark::State &state) {
    std::string why;
    if (!StartSampleGame(&why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    Con_FitToWidth();
    const int columns = con.linewidth;
    // a screenful of rows that fill the line without wrapping, in every printable character
    for (int row = 0; row < 80; row++) {
        std::string line;
        // The codes stay within 33 to 126: row 13, k 3 gives (91 + 3) % 94 = 0, hence 33. Each row
        // starts 7 characters further on, so neighbouring rows differ. The reference quads use the
        // same formula.
        for (int k = 0; k < columns - 1; k++) line += (char)(33 + (row * 7 + k) % 94);
        Con_Message("%s\n", line.c_str());
    }
    key_dest = key_console;
    // A height of 480 gives (480 - 16) / 8 = 58 rows, fewer than the 80 printed above, so text
    // fills the whole panel.
    const int height = (int)vid.conheight, rows = (height - 16) / 8;

    // the reference: the backdrop and every glyph of the panel's rows as one array of quads
    std::vector<quad_vertex_t> quads;
    // The backdrop has to be the first quad: it is drawn alone as vertices 0 to 3 with its own
    // texture, and the glyphs follow from vertex 4.
    AddQuad(&quads, 0, 0, (float)vid.conwidth, (float)height, 0, 0, 1, 1);
    for (int r = 0; r < rows; r++)
        for (int k = 0; k < columns - 1; k++) {
            const int c = 33 + (r * 7 + k) % 94;
            // The sheet is 16 by 16 cells, each 0.0625 wide. Code 65 is column 1, row 4, so s =
            // 0.0625 and t = 0.25.
            const float s = (float)(c & 15) / 16, t = (float)(c >> 4) / 16;
            const float x = (float)(8 + 8 * k), y = (float)(height % 8 + 8 * r);
            AddQuad(&quads, x, y, x + 8, y + 8, s, t, s + 0.0625f, t + 0.0625f);
        }
    const std::vector<uint8_t> font = Kit_SampleFontSheet(Kit_SampleFontArt());
    std::vector<uint8_t> font_rgba(font.size() * 4);
    // One font byte becomes four: any nonzero texel turns opaque white, and zero turns fully
    // transparent.
    for (size_t i = 0; i < font.size(); i++)
        for (int c = 0; c < 4; c++) font_rgba[i * 4 + c] = font[i] ? 255 : 0;
    const GLuint font_texture = UploadTexture(KIT_FONT_SIDE, KIT_FONT_SIDE, font_rgba);
    const GLuint back_texture = UploadTexture(256, 256, std::vector<uint8_t>(256 * 256 * 4, 96));

    double engine = 0, reference = 0;
    for (auto _ : state) {
        // Set before the clock starts; both drawings use this projection and neither is charged
        // for it.
        Draw_Setup2DProjection();
        auto t0 = clock_type::now();
        Con_DrawPanel(height, true);
        glFinish();
        auto t1 = clock_type::now();
        glBindTexture(GL_TEXTURE_2D, back_texture);
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, sizeof(quad_vertex_t), &quads[0].st);
        glVertexPointer(2, GL_FLOAT, sizeof(quad_vertex_t), &quads[0].xy);
        glDrawArrays(GL_QUADS, 0, 4);
        glBindTexture(GL_TEXTURE_2D, font_texture);
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        glDrawArrays(GL_QUADS, 4, (GLsizei)quads.size() - 4);
        // Put back inside the timed stretch, so the console drawing of the next pass does not
        // inherit the modulate mode.
        glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glFinish();
        reference += Seconds(t1, clock_type::now());
        engine += Seconds(t0, t1);
        // The swap comes after both clock readings and counts for neither side.
        Test_SwapFrame();
    }
    // The game is shared, so without this the host frame benchmark would run with the keys still
    // directed to the console.
    key_dest = key_game;
    const double n = (double)state.iterations();
    // The backdrop quad is taken off the count.
    state.counters["glyphs"] = benchmark::Counter((double)(quads.size() / 4 - 1));
    state.counters["engine_ms"] = benchmark::Counter(engine * 1e3 / n);
    state.counters["array_ms"] = benchmark::Counter(reference * 1e3 / n);
    state.counters["x_array"] = benchmark::Counter(reference > 0 ? engine / reference : 0);
}
BENCHMARK(BM_ConsoleFullOfText)->Unit(benchmark::kMillisecond);

void BM_HostFrameOnTheStartMap(benchmark::State &state) {
    std::string why;
    if (!StartSampleGame(&why)) {
        state.SkipWithError(why.c_str());
        return;
    }
    Cvar_Set("crosshair", "1");
    double frames = 0, refresh = 0;
    for (auto _ : state) {
        auto t0 = clock_type::now();
        // The frame is told that 1/72 s has passed however long it really takes, so the game
        // advances at the same step on any machine.
        Host_RunFrame((float)FRAME_72HZ);
        glFinish();
        auto t1 = clock_type::now();
        SCR_RefreshScreen();   // the same frame drawn again, alone
        glFinish();
        // This extra refresh is timed apart and is not subtracted from the frame, whose own time
        // already covers the drawing done inside it.
        refresh += Seconds(t1, clock_type::now());
        frames += Seconds(t0, t1);
    }
    const double n = (double)state.iterations();
    state.counters["frame_ms"] = benchmark::Counter(frames * 1e3 / n);
    state.counters["refresh_ms"] = benchmark::Counter(refresh * 1e3 / n);
    // A mean frame of 2 ms gives 0.002 * 72 = 0.144, that is 14.4 percent of the time available.
    state.counters["share_of_72hz"] = benchmark::Counter(frames / n / FRAME_72HZ);
    state.counters["refresh_share_of_72hz"] = benchmark::Counter(refresh / n / FRAME_72HZ);
}
BENCHMARK(BM_HostFrameOnTheStartMap)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

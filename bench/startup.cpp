// The start-up of a player's game to its first swapped frame (the core over a game tree
// and the whole video start-up on a 320 x 240 window), beside creating an SDL window with
// a GL context and swapping it alone, timed in the same run ("x_window" is the ratio).
#include <benchmark/benchmark.h>

#include <GL/gl.h>
#include <SDL.h>

#include <chrono>
#include <cstdlib>

#include "core/sys.h"
#include "render/gl_vid.h"
#include "render/render.h"
#include "tests/support/gl_context.h"
#include "tests/support/inproc.h"

namespace {

using clock_type = std::chrono::steady_clock;

double Seconds(clock_type::time_point a, clock_type::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// The reference: what any program with a GL window must do before its first frame.
bool WindowAlone(void) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    SDL_Window *window = SDL_CreateWindow("reference", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, 320, 240,
                                          SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
    SDL_GLContext context = window ? SDL_GL_CreateContext(window) : nullptr;
    bool ok = context != nullptr;
    if (ok) {
        glClear(GL_COLOR_BUFFER_BIT);
        SDL_GL_SwapWindow(window);
        glFinish();
        SDL_GL_DeleteContext(context);
    }
    if (window) SDL_DestroyWindow(window);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    return ok;
}

void BM_StartupToFirstFrame(benchmark::State &state) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    double engine = 0, reference = 0;
    for (auto _ : state) {
        GameTree tree;
        auto t0 = clock_type::now();
        try {
            Test_StartVideo(tree, 320, 240);
        } catch (const test_fatal_t &e) {
            state.SkipWithError(e.what());
            break;
        }
        GL_FinishFrame();
        auto t1 = clock_type::now();
        VID_CloseDisplay();
        auto t2 = clock_type::now();
        if (!WindowAlone()) {
            state.SkipWithError("no window for the reference");
            break;
        }
        auto t3 = clock_type::now();
        engine += Seconds(t0, t1);
        reference += Seconds(t2, t3);
    }
    sys_fatal_hook = nullptr;
    double n = (double)state.iterations();
    state.counters["engine_ms"] = benchmark::Counter(engine * 1e3 / n);
    state.counters["window_ms"] = benchmark::Counter(reference * 1e3 / n);
    state.counters["x_window"] = benchmark::Counter(reference > 0 ? engine / reference : 0);
}
BENCHMARK(BM_StartupToFirstFrame)->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

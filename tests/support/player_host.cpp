// The whole program in-process on a copy of the sample: the host's start-up, frames in
// real time, keys and the frame read back.
#include "tests/support/player_host.h"

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "core/common.h"
#include "core/host.h"
#include "core/keys.h"
#include "core/sys.h"
#include "platform/sys.h"
#include "tests/support/gl_context.h"
#include "tests/support/inproc.h"
#include "tests/support/kit_files.h"
#include "tests/support/screen_kit.h"

namespace {

// Runs the host inside a test on a copied sample tree and drives it frame by frame. The
// constructor writes the files and sets the arguments before it starts the host, because
// Test_StartHost passes on the command line already set. Frame then advances the host by measured
// time, and Frames and RunUntil loop on it. Results come back as text read from the drawn pixels
// or from the console log.
constexpr int HOST_HEAP = 96 << 20;
void *player_heap;

}  // namespace

PlayerHost::PlayerHost(const std::vector<std::string> &extra) {
    Kit_CopySample(tree);
    Kit_WriteCodeFontFiles(tree);
    std::vector<std::string> args = {"-window", "-width", "320", "-height", "240", "-condebug"};
    args.insert(args.end(), extra.begin(), extra.end());
    args.insert(args.end(), {"-basedir", tree.root});
    Test_SetArgs(args);
    sys_dedicated = 0;
    sys_fatal_hook = Test_ThrowOnFatal;
    Sys_Startup();
    Plat_EventCreate();
    player_heap = std::malloc(HOST_HEAP);
    Test_StartHost(tree, player_heap, HOST_HEAP);
    // Taken after start-up, so the first frame's time leaves out the loading.
    last = Sys_Seconds();
}

PlayerHost::~PlayerHost() { sys_fatal_hook = nullptr; }

void PlayerHost::Frame() {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const double now = Sys_Seconds();
    Host_RunFrame((float)(now - last));
    last = now;
}

void PlayerHost::Frames(int count) {
    // Counts by the host's own frame number, so a call that leaves it unchanged does not count.
    const int until = host_frame_number + count;
    while (host_frame_number < until) Frame();
}

bool PlayerHost::RunUntil(const std::function<bool()> &done, double seconds) {
    // The deadline is tested only between frames and after done, so a condition met by a late last
    // frame still gives true.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds((long)(seconds * 1000));
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        Frame();
    }
    return true;
}

void PlayerHost::Key(int key) {
    Key_HandleEvent(key, true);
    Key_HandleEvent(key, false);
}

void PlayerHost::Keys(const std::vector<int> &keys) {
    for (int k : keys) Key(k);
}

// The events wait in SDL's queue until something polls them, while Key calls the engine's handler
// at once.
void PlayerHost::QueueKey(int scancode) {
    for (Uint32 type : {SDL_KEYDOWN, SDL_KEYUP}) {
        SDL_Event e{};
        e.type = type;
        e.key.keysym.scancode = (SDL_Scancode)scancode;
        SDL_PushEvent(&e);
    }
}

// The size is the one the constructor asks for, so extra switches must not change it.
std::string PlayerHost::Text(int x, int y) { return Kit_ReadText(Test_ReadPixels(0, 0, 320, 240), 320, x, y); }

// Unlike Test_ConsoleOutput, this leaves the log as it is, so a later call returns the earlier
// text too.
std::string PlayerHost::Log() { return tree.Read("kv1/zconsole.log"); }

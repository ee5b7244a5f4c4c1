// The real program on the sample game in a small offscreen window: the player joins a
// map, console lines run at a known frame, and the screenshots come back decoded.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/gametree.h"
#include "tests/support/image_writer.h"
#include "tests/support/runner.h"

struct SampleViewOptions {
    int width = 320, height = 240;
    std::string map = "start";
    std::vector<std::string> args;       // more switches and "+cvar value" pairs, before "+map"
    // Fixed frame time, so the game's clock, light styles and turns move the same way on
    // every run; 0 leaves the host's own clock.
    double host_framerate = 0.05;
    // Frames drawn after the map is loaded before the commands run: the signon is over
    // long before (it takes about three).
    int join_frames = 30;
    // Console lines run in order once the player is in; "wait" draws one frame, and
    // "screenshot" takes a picture at that point (more than one may be taken).
    std::vector<std::string> commands;
    // Frames drawn after the commands before the last picture is taken.
    int settle_frames = 3;
    const GameTree *tree = nullptr;      // the caller's tree (it gets the sample unless it has
                                         // a progs.dat); a tree of the kit's own when null
    // Where the log and the screenshots are written: the game directory that comes first,
    // a mission pack's ("pelth" with "-pelth" in args) over kv1. The kit makes it.
    std::string game_dir = "kv1";
    double timeout_seconds = 90;
};

struct SampleView {
    bool done = false;                   // the run reached its end marker
    std::vector<KitImage> shots;         // every picture of the run in order, RGBA top down
    std::string log;                     // the whole zconsole.log
    RunResult run;
    // The last picture (the kit's own, after the settle frames).
    const KitImage &Shot() const { return shots.back(); }
};

// Runs "morvasen -window -width W -height H -condebug [args] +host_framerate F +map MAP
// +exec <script>" where the script waits join_frames frames, runs the commands, waits
// settle_frames, takes "screenshot", echoes an end marker that the run waits for in the
// log, then the program is ended.
SampleView Kit_RunSampleView(const SampleViewOptions &options);

// One pixel of an RGBA top-down picture as r | g << 8 | b << 16.
uint32_t Kit_PixelRgb(const KitImage &image, int x, int y);

// The console lines that turn the view by exactly `degrees` to the right (negative: to
// the left) at a fixed frame time: "+right" held for two frames (half a frame's turn,
// then a whole one) at the cl_yawspeed that makes the sum, which is then put back to 140.
std::vector<std::string> Kit_TurnCommands(double degrees, double frame_seconds);

// The texels of a texture of a sample map ("start" for maps/start.bsp) as RGB through the
// sample's palette, row by row; empty when the map has no such texture.
std::vector<std::array<int, 3>> Kit_SampleTextureColours(const std::string &map, const std::string &name);
// The names of the textures of a sample map.
std::vector<std::string> Kit_SampleTextureNames(const std::string &map);

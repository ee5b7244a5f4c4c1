// The sample-view runner of the fixture kit: one script queued on the command line
// drives the program frame by frame, and the run ends once the log shows its marker.
#include "tests/support/sample_view.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <memory>

#include "tests/support/bsp_writer.h"
#include "tests/support/kit_files.h"

namespace {

constexpr const char *VIEW_SCRIPT = "kit_view.cfg";
// The script echoes this text and the run's step waits for it in the log, so it must not turn up
// there earlier, for instance through a caller's command.
constexpr const char *VIEW_END = "kit view done";

std::string Waits(int frames) {
    std::string text;
    for (int i = 0; i < frames; i++) text += "wait\n";
    return text;
}

}  // namespace

SampleView Kit_RunSampleView(const SampleViewOptions &options) {
    // Holds the temporary tree when the caller gives none. It lives until the return, after the
    // log and pictures have been read into the result.
    std::unique_ptr<GameTree> own;
    const GameTree *tree = options.tree;
    if (!tree) {
        own = std::make_unique<GameTree>();
        tree = own.get();
    }
    // A tree that already has this file is taken as prepared and is not copied over.
    if (!tree->Exists("kv1/progs.dat")) Kit_CopySample(*tree);
    const std::string shots = options.game_dir + "/shots/";
    tree->MakeDir(options.game_dir + "/shots");

    std::string script = Waits(options.join_frames);
    for (const std::string &line : options.commands) script += line + "\n";
    // The marker comes last, a frame after the screenshot command, because the SIGTERM follows as
    // soon as it shows in the log.
    script += Waits(options.settle_frames) + "screenshot\nwait\necho " + VIEW_END + "\n";
    tree->Write(std::string("kv1/") + VIEW_SCRIPT, script);

    RunOptions run;
    run.tree = tree;
    run.args = {"-window", "-width", std::to_string(options.width), "-height", std::to_string(options.height),
                "-condebug"};
    run.args.insert(run.args.end(), options.args.begin(), options.args.end());
    if (options.host_framerate > 0) {
        char rate[32];
        snprintf(rate, sizeof(rate), "%g", options.host_framerate);
        run.args.insert(run.args.end(), {"+host_framerate", rate});
    }
    run.args.insert(run.args.end(), {"+map", options.map, "+exec", VIEW_SCRIPT});
    // The log that -condebug writes is watched in place of stdout. If the marker never appears,
    // the time-out ends the run.
    run.watch_file = options.game_dir + "/zconsole.log";
    run.timeout_seconds = options.timeout_seconds;
    RunStep end;
    end.after_output = VIEW_END;
    end.signal = SIGTERM;
    run.steps.push_back(end);

    SampleView view;
    view.run = RunEngine(run);
    // The only step is the one waiting for the marker, so a run that ended before it has 0 here.
    view.done = view.run.steps_done == 1;
    view.log = tree->Read(run.watch_file);
    std::vector<std::string> names;
    // Only .png files under the shots directory count. In a caller's tree, pictures from earlier
    // runs are picked up as well.
    for (const std::string &name : tree->List())
        if (name.rfind(shots, 0) == 0 && name.size() > 4 && name.compare(name.size() - 4, 4, ".png") == 0)
            names.push_back(name);
    std::sort(names.begin(), names.end());
    for (const std::string &name : names) {
        KitImage image;
        // Pictures that fail to decode are dropped, so shots can hold fewer entries than there are
        // files.
        if (Kit_DecodePngReference(tree->Read(name), &image)) view.shots.push_back(std::move(image));
    }
    if (view.shots.empty()) view.done = false;
    return view;
}

// Red is in the lowest byte and alpha is ignored: (1, 2, 3) gives 0x030201. A point outside the
// image gives 0, the same as black.
uint32_t Kit_PixelRgb(const KitImage &image, int x, int y) {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) return 0;
    const uint8_t *p = &image.rgba[((size_t)y * image.width + x) * 4];
    return p[0] | p[1] << 8 | p[2] << 16;
}

std::vector<std::string> Kit_TurnCommands(double degrees, double frame_seconds) {
    // the first frame of a held button counts half, the second whole
    char speed[48];
    // The two held frames add up to 1.5 frames of turning, so 90 degrees at 0.05 s needs a speed
    // of 90 / 0.075 = 1200. frame_seconds must be above zero and match the run's real frame time.
    snprintf(speed, sizeof(speed), "cl_yawspeed %.6f", std::fabs(degrees) / (1.5 * frame_seconds));
    const char *button = degrees < 0 ? "left" : "right";
    return {speed, std::string("+") + button, "wait", "wait", std::string("-") + button, "cl_yawspeed 140"};
}

namespace {
std::vector<uint8_t> SampleMap(const std::string &map) {
    const std::string bytes = Kit_ReadFile(Kit_SampleDir() + "/kv1/maps/" + map + ".bsp");
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}
}  // namespace

std::vector<std::array<int, 3>> Kit_SampleTextureColours(const std::string &map, const std::string &name) {
    const std::string palette = Kit_ReadFile(Kit_SampleDir() + "/kv1/gfx/palette.lmp");
    int width = 0, height = 0;
    std::vector<uint8_t> pixels;
    std::vector<std::array<int, 3>> colours;
    // 768 bytes are 256 colours of 3, so any pixel value is a valid index below. A short palette
    // or a failed texture read gives an empty list.
    if (palette.size() < 768 || !BspW_ReadTexture(SampleMap(map), name, &width, &height, &pixels)) return colours;
    for (uint8_t c : pixels)
        colours.push_back({(uint8_t)palette[c * 3u], (uint8_t)palette[c * 3u + 1], (uint8_t)palette[c * 3u + 2]});
    return colours;
}

std::vector<std::string> Kit_SampleTextureNames(const std::string &map) { return BspW_TextureNames(SampleMap(map)); }

// Screen composition each frame: the view rectangle, the console slide, the 3D view, the
// 2D layers in their order, the loading plaque, and TGA and PNG screenshots.
#include <GL/gl.h>
#include <png.h>

#include <cmath>
#include <csetjmp>
#include <cstring>
#include <vector>

#include "client/client.h"
#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host.h"
#include "core/keys.h"
#include "core/sys.h"
#include "render/gl_vid.h"
#include "render/render.h"
#include "sound/sound.h"

// Composes each screen frame. SCR_RefreshScreen recomputes the view rectangle when fov or size
// changed, slides the console, draws the 3D view, then switches to 2D for the border, one set of
// overlays and the frame rate. The state in scr and the scr_ globals decides which overlays appear
// and whether anything is drawn, and nothing is until SCR_InitScreen has run.
// SCR_ShowLoadingPlaque draws one last frame and freezes the screen until SCR_HideLoadingPlaque or
// a timeout. The screenshot commands read the frame buffer back and write it to a numbered file.
int scr_disabled_for_loading = 0;
int scr_con_forced_up = 0;
int scr_copy_top = 0;
int scr_copy_everything = 0;
int scr_sbar_lines = 0;
float scr_con_current = 0;
int scr_drawloading = 0;

MV_CVAR(fov, "90", 0);
MV_CVAR(viewsize, "100", 1);
MV_CVAR(scr_conspeed, "900", 0);
MV_CVAR(showram, "1", 0);
MV_CVAR(showturtle, "0", 0);
MV_CVAR(showpause, "1", 0);
MV_CVAR(gl_triplebuffer, "1", 1);
// R_DrawScreenBlend finds this and dbrightness by name and uses its own fallbacks until they are
// registered.
MV_CVAR(brightness, "1.0", 1);
MV_CVAR(dbrightness, "0", 0);

namespace {

constexpr float LOAD_TIMEOUT = 60;   // seconds a loading plaque may freeze the screen

struct screen_state_t {
    int initialized;
    float old_fov, old_viewsize;
    float con_lines;   // the target height
    double disabled_time;
    int view_x, view_y, view_width, view_height;
    char fps_text[16];
    double next_fps_sample;
    double last_clock;
    int slow_frames;
};
screen_state_t scr;

glpic_t *scr_ram, *scr_net, *scr_turtle;

void SCR_CalcViewRect(void) {
    vid.recalc_refdef = 0;
    if (viewsize.value < 30) Cvar_Set("viewsize", "30");
    if (viewsize.value > 120) Cvar_Set("viewsize", "120");
    if (fov.value < 10) Cvar_Set("fov", "10");
    if (fov.value > 170) Cvar_Set("fov", "170");

    const bool intermission = cl.intermission != 0;
    const float size = intermission ? 120 : viewsize.value;
    // Sizes below 110 reserve 48 lines for the status bar, 110 up to 120 reserve 24, and 120 or an
    // intermission none.
    scr_sbar_lines = size >= 120 ? 0 : size >= 110 ? 24 : 48;
    float scale = viewsize.value / 100;
    if (scale > 1) scale = 1;
    if (intermission) {
        scale = 1;
        scr_sbar_lines = 0;
    }
    const bool full = viewsize.value >= 100 || intermission;

    int width = (int)((float)vid.conwidth * scale);
    if (width < 96) {
        scale = 96.0f / (float)width;
        width = 96;
    }
    int height = (int)((float)vid.conheight * scale);
    if (height > (int)vid.conheight) height = (int)vid.conheight;
    r_view.width = width;
    r_view.height = height;
    // At viewsize 80 on a 640x480 screen the view is 512x384 and starts at (64, 48).
    r_view.x = ((int)vid.conwidth - width) / 2;
    r_view.y = full ? 0 : ((int)vid.conheight - height) / 2;
    r_view.fov_x = fov.value;
    r_view.fov_y = SCR_VerticalFov(fov.value, (float)width, (float)height);
    scr.view_x = r_view.x, scr.view_y = r_view.y, scr.view_width = width, scr.view_height = height;
}

void SCR_SlideConsole(void) {
    Con_FitToWidth();
    // While the plaque is drawn, the console stays at the height SCR_ShowLoadingPlaque gave it.
    if (scr_drawloading) return;
    // Without a world or a finished signon there is no view to show, so the console covers the
    // whole screen at once instead of sliding.
    scr_con_forced_up = !cl.worldmodel || cl_conn.signon != 4;
    if (scr_con_forced_up) {
        scr.con_lines = (float)vid.conheight;
        scr_con_current = scr.con_lines;
    } else if (key_dest == key_console) {
        scr.con_lines = (float)(vid.conheight / 2);
    } else {
        scr.con_lines = 0;
    }
    if (scr_con_current == scr.con_lines) {
        con.notify_height = 0;
    } else if (scr.con_lines < scr_con_current) {
        // The step is per refresh, not per second: at the default 900 a 240-line console closes in
        // one step, at 60 it takes four. Stopping exactly on the target lets the equality test
        // above succeed.
        scr_con_current -= scr_conspeed.value;
        if (scr_con_current < scr.con_lines) scr_con_current = scr.con_lines;
    } else {
        scr_con_current += scr_conspeed.value;
        if (scr_con_current > scr.con_lines) scr_con_current = scr.con_lines;
    }
}

void SCR_DrawConsoleArea(void) {
    // A console still sliding shut is drawn as a panel; notify lines appear only once its height
    // is 0.
    if (scr_con_current) {
        if (!console_enabled) return;
        scr_copy_everything = 1;
        Con_DrawPanel((int)scr_con_current, true);
    } else if (key_dest == key_game || key_dest == key_message || key_dest == key_cmdline) {
        Con_DrawNotifyLines();
    }
}

// Every part of the screen outside the view rectangle gets the backtile.
void SCR_TileBorder(void) {
    const int x = scr.view_x, y = scr.view_y, w = scr.view_width, h = scr.view_height;
    const int cw = (int)vid.conwidth, ch = (int)vid.conheight;
    if (y > 0) Draw_TileBackground(0, 0, cw, y);
    // The strips above and below span the full width, so the side strips need only the view's
    // height and nothing is tiled twice.
    if (x > 0) Draw_TileBackground(0, y, x, h);
    if (x + w < cw) Draw_TileBackground(x + w, y, cw - x - w, h);
    if (y + h < ch) Draw_TileBackground(0, y + h, cw, ch - y - h);
}

void SCR_DrawTurtle(void) {
    if (!showturtle.value) return;
    if (host_frame_seconds < 0.1) {
        scr.slow_frames = 0;
        return;
    }
    // Shown from the third slow frame in a row, so a single hitch does not flash the icon.
    if (++scr.slow_frames < 3) return;
    Draw_PicQuad(scr.view_x, scr.view_y, scr_turtle);
}

void SCR_DrawNet(void) {
    if (host_wallclock - cl.last_received_message < 0.3 || cl_conn.demoplayback) return;
    Draw_PicQuad(scr.view_x + 64, scr.view_y, scr_net);
}

void SCR_DrawPause(void) {
    if (!showpause.value || !cl.paused) return;
    const glpic_t *pic = Draw_CachePic("gfx/pause.lmp");
    // Taking off 48 before halving puts the picture 24 units above the middle.
    Draw_PicQuad(((int)vid.conwidth - pic->width) / 2, ((int)vid.conheight - pic->height - 48) / 2, pic);
}

void SCR_DrawFps(void) {
    // cl.time can fall back, for instance on a new map. Without this, no sample would be taken
    // until it caught up with the old schedule.
    if (scr.next_fps_sample > cl.time + 1) scr.next_fps_sample = cl.time + 0.1;
    const double now = Sys_Seconds(), previous = scr.last_clock;
    scr.last_clock = now;
    // the screen also refreshes between frames, so two readings may be equal
    if (scr.next_fps_sample < cl.time && now > previous) {
        // The rate comes from the last gap alone, so 0.0125 seconds gives 80. The text then stays
        // for a tenth of a second.
        const int fps = (int)std::lround(1 / (now - previous));
        snprintf(scr.fps_text, sizeof(scr.fps_text), "%3i FPS", fps);
        scr.next_fps_sample = cl.time + 0.1;
        if (fps < fpscroak.value) Con_Message(" %d FPS, %.0f Croak\n", fps, fpscroak.value);
    }
    if (show_fps.value) Draw_Text((int)vid.conwidth - 64, 0, scr.fps_text, 0);
}

// ---- screenshots ----

// The first free name "morvasen_NNN.ext" in the shots directory, or false.
bool SCR_FreeShotName(const char *extension, char *name, size_t size, char *path, size_t path_size) {
    for (int n = 0; n < 1000; n++) {
        snprintf(name, size, "morvasen_%03d.%s", n, extension);
        const int written = snprintf(path, path_size, "%s/shots/%s", game_dir_path, name);
        // A path that was cut short could name a different file, so it counts as a failure.
        if (written < 0 || (size_t)written >= path_size) return false;
        // A stamp of -1 means no such file; with 000 and 001 taken, 002 is chosen.
        if (Sys_FileStamp(path) == -1) return true;
    }
    return false;
}

// The window's pixels as RGB rows from the bottom up (the frame buffer's order).
std::vector<byte> SCR_ReadFrame(int *width, int *height) {
    int x, y;
    GL_GetViewport(&x, &y, width, height);
    std::vector<byte> rgb((size_t)*width * *height * 3);
    // By default OpenGL pads rows to a multiple of 4 bytes. A 1366-pixel row of 4098 bytes would
    // then take 4100 and overrun the buffer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(x, y, *width, *height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    return rgb;
}

void SCR_ScreenShotTGA_f(void) {
    char name[32], path[MAX_OSPATH];
    Sys_MakeDir(COM_TempFormat("%s/shots", game_dir_path));
    if (!SCR_FreeShotName("tga", name, sizeof(name), path, sizeof(path))) {
        Con_Message("SCR_ScreenShot_f: Couldn't create a TGA file\n");
        return;
    }
    int width, height;
    std::vector<byte> pixels = SCR_ReadFrame(&width, &height);
    byte header[18] = {};
    // Type 2 is uncompressed true colour. Sizes go low byte first, so 1366 is stored as 86 and 5.
    // The descriptor left at 0 means rows run from the bottom up, as they were read, so only red
    // and blue need swapping.
    header[2] = 2;
    header[12] = (byte)(width & 255), header[13] = (byte)(width >> 8);
    header[14] = (byte)(height & 255), header[15] = (byte)(height >> 8);
    header[16] = 24;
    for (size_t i = 0; i + 2 < pixels.size(); i += 3) std::swap(pixels[i], pixels[i + 2]);
    whole_write_t result = COM_WriteWhole(path, [&](FILE *stream) {
        return fwrite(header, 1, sizeof(header), stream) == sizeof(header) &&
               fwrite(pixels.data(), 1, pixels.size(), stream) == pixels.size();
    });
    if (result != whole_write_t::done) {
        Con_Message("SCR_ScreenShot_f: Couldn't write %s\n", name);
        return;
    }
    Con_Message("Wrote %s\n", name);
}

struct png_failure_t {
    jmp_buf jump;
};

// libpng requires that an error handler does not return, so this jumps to the setjmp in
// SCR_WritePng, which frees the structures.
void SCR_PngError(png_structp png, png_const_charp message) {
    Con_Message("PNG error: %s\n", message);
    longjmp(((png_failure_t *)png_get_error_ptr(png))->jump, 1);
}

// Having a handler that does nothing keeps libpng from printing warnings itself.
void SCR_PngWarning(png_structp, png_const_charp) {}

// The frame as an 8-bit RGB PNG; false when the library gives up.
bool SCR_WritePng(FILE *stream, const std::vector<byte> &pixels, int width, int height) {
    png_failure_t failure;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, SCR_PngError, SCR_PngWarning);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    // Built before setjmp, so that a jump back does not skip its construction and its memory is
    // released on either return.
    std::vector<png_bytep> rows((size_t)height);
    if (setjmp(failure.jump)) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_init_io(png, stream);
    png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    // the frame buffer's rows run from the bottom up, the file's from the top down
    for (int r = 0; r < height; r++)
        rows[(size_t)r] = (png_bytep)&pixels[(size_t)(height - 1 - r) * width * 3];
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    // Buffered data may fail only when it is flushed, so a full disk is caught here instead of
    // being reported as success.
    return fflush(stream) == 0 && !ferror(stream);
}

void SCR_ScreenShotPNG_f(void) {
    char name[32], path[MAX_OSPATH];
    Sys_MakeDir(COM_TempFormat("%s/shots", game_dir_path));
    if (!SCR_FreeShotName("png", name, sizeof(name), path, sizeof(path))) {
        Con_Message("SCR_ScreenShotPNG_f: Couldn't create a PNG file\n");
        return;
    }
    int width, height;
    const std::vector<byte> pixels = SCR_ReadFrame(&width, &height);
    whole_write_t result =
        COM_WriteWhole(path, [&](FILE *stream) { return SCR_WritePng(stream, pixels, width, height); });
    if (result != whole_write_t::done) {
        Con_Message("SCR_ScreenShotPNG_f: Couldn't write %s\n", name);
        return;
    }
    Con_Message("Wrote %s\n", name);
}

void SCR_SizeUp_f(void) {
    // May pass the limit; SCR_CalcViewRect brings 130 back to 120 on the next refresh.
    Cvar_SetNumber("viewsize", viewsize.value + 10);
    vid.recalc_refdef = 1;
}

void SCR_SizeDown_f(void) {
    Cvar_SetNumber("viewsize", viewsize.value - 10);
    vid.recalc_refdef = 1;
}

// Exactly one overlay set over the view; false when the frame is not to be shown.
bool SCR_DrawOverlays(void) {
    // The branches are in order of priority: map loading, a prompt, the plaque, intermission,
    // finale, and only then the normal game layers.
    if (scr_con_forced_up && server.active) {
        Draw_MapshotLoadingScreen();
    } else if (Prompt_IsShown()) {
        Sbar_Render();
        Draw_DimScreen();
        Prompt_DrawText();
        scr_copy_everything = 1;
    } else if (scr_drawloading) {
        Draw_MapshotLoadingScreen();
    } else if (cl.intermission == 1 && key_dest == key_game) {
        Sbar_DrawIntermission();
    } else if (cl.intermission == 2 && key_dest == key_game) {
        Sbar_DrawFinale();
        CenterPrint_Tick();
    } else {
        if (crosshair.value) {
            if (crosshair.value > 10) {
                // Returning false makes SCR_RefreshScreen leave before GL_FinishFrame, so this
                // partly drawn frame is not finished.
                Cvar_Set("crosshair", "0");
                return false;
            }
            Draw_ScriptedCrosshair((int)crosshair.value - 1);
        }
        // Later calls paint over earlier ones: the console covers the status bar, and the menu
        // lies on top.
        SCR_DrawNet();
        SCR_DrawTurtle();
        SCR_DrawPause();
        CenterPrint_Tick();
        Sbar_Render();
        SCR_DrawHudPics();
        ScriptMenu_Draw();
        SCR_DrawConsoleArea();
        Menu_RenderFrame();
    }
    return true;
}

}  // namespace

float SCR_VerticalFov(float fov_x, float width, float height) {
    if (fov_x < 1 || fov_x > 179) Sys_Fatal("Bad fov: %f", fov_x);
    // fov_x / 360 * pi is half the angle in radians. For 90 degrees at 640x480, x is 640,
    // atan(0.75) is 36.87 degrees and the result is 73.74.
    const double x = width / std::tan(fov_x / 360 * M_PI);
    return (float)(std::atan(height / x) * 360 / M_PI);
}

void SCR_InitScreen(void) {
    for (cvar_t *v : {&fov, &viewsize, &scr_conspeed, &showram, &showturtle, &showpause, &gl_triplebuffer, &brightness,
                      &dbrightness})
        Cvar_RegisterVariable(v);
    Cmd_AddCommand("screenshot", SCR_ScreenShotPNG_f);
    Cmd_AddCommand("screenshot_png", SCR_ScreenShotPNG_f);
    Cmd_AddCommand("screenshot_tga", SCR_ScreenShotTGA_f);
    Cmd_AddCommand("sizeup", SCR_SizeUp_f);
    Cmd_AddCommand("sizedown", SCR_SizeDown_f);
    scr_ram = Draw_LoadWadPic("ram");
    scr_net = Draw_LoadWadPic("net");
    scr_turtle = Draw_LoadWadPic("turtle");
    // Matches no permitted fov or size, so the first refresh computes the view rectangle.
    scr.old_fov = scr.old_viewsize = -1;
    scr.initialized = 1;
}

void SCR_RefreshScreen(void) {
    vid.numpages = (int32_t)gl_triplebuffer.value + 2;
    scr_copy_top = 0;
    scr_copy_everything = 0;
    if (scr_disabled_for_loading) {
        // Drawing resumes by itself if a load has not lifted the freeze within the timeout.
        if (host_wallclock - scr.disabled_time <= LOAD_TIMEOUT) return;
        scr_disabled_for_loading = 0;
        Con_Message("load failed.\n");
    }
    if (!scr.initialized || !con.initialized) return;

    int x, y, w, h;
    GL_GetViewport(&x, &y, &w, &h);
    glViewport(x, y, w, h);
    if (fov.value != scr.old_fov || viewsize.value != scr.old_viewsize) {
        // Recorded before SCR_CalcViewRect applies the limits, so an out-of-range setting causes
        // one more recalculation on the next frame.
        scr.old_fov = fov.value;
        scr.old_viewsize = viewsize.value;
        vid.recalc_refdef = 1;
    }
    if (vid.recalc_refdef) SCR_CalcViewRect();
    SCR_SlideConsole();
    V_DrawView();

    // The 3D view leaves its own matrices behind, so this must precede the 2D drawing below.
    Draw_Setup2DProjection();
    SCR_TileBorder();
    if (!SCR_DrawOverlays()) return;
    if (show_fps.value || fpscroak.value) SCR_DrawFps();
    V_UpdateBlend();
    GL_FinishFrame();
}

void SCR_ShowLoadingPlaque(void) {
    // Sound is silenced before the connection test, so this happens even when no plaque is shown.
    S_StopAllChannels(true);
    S_ClearBuffer();
    if (cl_conn.state != ca_connected || cl_conn.signon != 4) return;
    Con_ResetNotify();
    CenterPrint_ClearTimer();
    scr_con_current = 0;
    scr_drawloading = 1;
    // Has to run before scr_disabled_for_loading is set, which would make it return without
    // drawing. scr_drawloading is raised for this one call to select the loading screen.
    SCR_RefreshScreen();
    scr_drawloading = 0;
    scr_disabled_for_loading = 1;
    scr.disabled_time = host_wallclock;
}

void SCR_HideLoadingPlaque(void) {
    scr_disabled_for_loading = 0;
    Con_ResetNotify();
}

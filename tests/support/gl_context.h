// The real video start-up in-process for GL tests: a small window with its GL context
// (SDL's offscreen driver under CTest), frames swapped and pixels read back.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/gametree.h"

// The palette the kit starts video with unless a test gives one: entry i is
// (i, 255 - i, i / 2); entry 255 is transparent in palette_rgba all the same.
std::vector<uint8_t> Test_DefaultPalette(void);

// Starts the core over the tree (memory, files, commands, keys, console with
// "-condebug") and then the real VID_Startup on a window of width x height, with
// "-window" and any extra switches. The palette (768 bytes) goes through the start-up's
// gamma as the host's does. Fatal errors throw test_fatal_t.
void Test_StartVideo(const GameTree &tree, int width = 320, int height = 240,
                     const std::vector<std::string> &extra_args = {},
                     const std::vector<uint8_t> &palette = Test_DefaultPalette());

// A client's renderer for map tests: Test_StartVideo, the renderer's start-up, the
// model table and the missing-texture stand-in, with dithering off for exact pixels.
void Test_StartRenderer(const GameTree &tree, int width = 320, int height = 240,
                        const std::vector<std::string> &extra_args = {});

// The 2D drawing's start-up as the host runs it: the tree gets the kit's gfx.wad and a
// console background unless it has them, the wad is loaded, then Draw_Startup.
void Test_StartDraw(const GameTree &tree);

// The frame's end: the real GL_FinishFrame (buffer swap and mouse capture).
void Test_SwapFrame(void);

// RGBA bytes of a rectangle of the back buffer, rows from the top of the window down.
std::vector<uint8_t> Test_ReadPixels(int x, int y, int width, int height);
// One pixel as r | g << 8 | b << 16 | a << 24, (0, 0) the top left.
uint32_t Test_ReadPixel(int x, int y);

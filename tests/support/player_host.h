// The whole program in-process as a player runs it: the real host start-up on a copy of
// the sample game with a small window, frames run in real time, keys through the real
// key handler or the window's event queue, and the frame's text read back.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "tests/support/gametree.h"

struct PlayerHost {
    GameTree tree;
    // Copies the sample (with the kit's code font, so text on screen reads back), then
    // Host_Init as "-window -width 320 -height 240 -condebug [extra] -basedir <tree>".
    // Fatal errors throw test_fatal_t.
    explicit PlayerHost(const std::vector<std::string> &extra = {});
    ~PlayerHost();
    PlayerHost(const PlayerHost &) = delete;
    PlayerHost &operator=(const PlayerHost &) = delete;

    void Frame();   // one host frame of the real time since the last one (it may be too soon to run)
    void Frames(int count);   // host frames until count of them have run whole
    // Frames until done holds (true) or the seconds of real time pass (false).
    bool RunUntil(const std::function<bool()> &done, double seconds);
    // A key pressed and released through the key handler.
    void Key(int key);
    void Keys(const std::vector<int> &keys);
    // A key pressed and released as the window's events, for the next pump of the queue.
    void QueueKey(int scancode);
    // The text of the 8-pixel glyph row at (x, y) of the frame the last refresh drew
    // (a window of 320 x 240).
    std::string Text(int x, int y);
    std::string Log();   // everything the console logged so far

    double last = 0;
};

// A started engine core for in-process tests of commands, cvars, console and keys:
// memory, the command buffer and its commands, keys and the console over a temporary
// game tree (its kv1/ is the game directory and the only search path). Console prints
// are read back from the "-condebug" log.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host.h"
#include "core/keys.h"
#include "core/sys.h"
#include "core/zone.h"
#include "render/render.h"
#include "tests/support/inproc.h"
#include "tests/support/kit_files.h"

using core_fatal_t = test_fatal_t;

class CoreTest : public ::testing::Test {
protected:
    GameTree tree;
    std::string root = tree.root;        // the base directory
    std::string dir = root + "/kv1";     // its game directory
    std::vector<const char *> args{"", "-condebug"};

    // Tests that need other switches set them in their constructor.
    void SetUp() override {
        key_dest = key_game;
        Test_StartFiles(tree, std::vector<std::string>(args.begin() + 1, args.end()), 32 << 20);
        vid.width = 640;
        vid.height = 480;
        Cbuf_Setup();
        Cmd_RegisterBuiltins();
        Key_Startup();
        Con_Startup();
        Output();
    }

    void TearDown() override { sys_fatal_hook = nullptr; }

    static std::string ReadFile(const std::string &path) { return Kit_ReadFile(path); }
    static void WriteFile(const std::string &path, const std::string &text) { Kit_SaveFile(path, text); }

    // Everything printed since the last call.
    std::string Output() { return Test_ConsoleOutput(dir); }

    // Queues the text and runs the buffer once, as one host frame does.
    std::string Run(const std::string &text) {
        Output();
        Cbuf_AddText(text.c_str());
        Cbuf_Run();
        return Output();
    }

    std::string Pending() const { return std::string((const char *)cbuf_text.data, cbuf_text.cursize); }
};

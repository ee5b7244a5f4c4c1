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

using core_fatal_t = test_fatal_t;

class CoreTest : public ::testing::Test {
protected:
    std::string root;   // the base directory
    std::string dir;    // its game directory, root/kv1
    std::vector<byte> heap;
    std::vector<const char *> args{"", "-condebug"};

    // Tests that need other switches set them in their constructor.
    void SetUp() override {
        char pattern[] = "/tmp/mv_core_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root = pattern;
        dir = root + "/kv1";
        std::filesystem::create_directories(dir);
        key_dest = key_game;
        COM_SetupArgs((int)args.size(), args.data());
        heap.assign(32 << 20, 0);
        Memory_Init(heap.data(), (int)heap.size());
        sys_fatal_hook = Test_ThrowOnFatal;
        COM_InstallByteOrder();
        host_params.basedir = root.c_str();
        COM_InitSearchPaths();
        vid.width = 640;
        vid.height = 480;
        Cbuf_Setup();
        Cmd_RegisterBuiltins();
        Key_Startup();
        Con_Startup();
        Output();
    }

    void TearDown() override {
        sys_fatal_hook = nullptr;
        std::error_code ec;
        std::filesystem::remove_all(root, ec);
    }

    static std::string ReadFile(const std::string &path) {
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    static void WriteFile(const std::string &path, const std::string &text) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        std::ofstream out(path, std::ios::binary);
        out << text;
    }

    // Everything printed since the last call.
    std::string Output() {
        std::string log = dir + "/zconsole.log";
        std::string text = ReadFile(log);
        std::ofstream(log, std::ios::trunc);
        return text;
    }

    // Queues the text and runs the buffer once, as one host frame does.
    std::string Run(const std::string &text) {
        Output();
        Cbuf_AddText(text.c_str());
        Cbuf_Run();
        return Output();
    }

    std::string Pending() const { return std::string((const char *)cbuf_text.data, cbuf_text.cursize); }
};

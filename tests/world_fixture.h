// A started core for in-process tests of the model cache, the brush loader and the
// collision world: memory, files over a temporary game tree (with a pak of the test's
// files), commands, the console read back from its "-condebug" log, and the models.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/cmd.h"
#include "core/common.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/files.h"
#include "core/host.h"
#include "core/sizebuf.h"
#include "core/sys.h"
#include "core/zone.h"
#include "render/model.h"
#include "render/render.h"
#include "tests/support/bsp_writer.h"
#include "tests/support/gametree.h"
#include "tests/support/gl_context.h"
#include "tests/support/inproc.h"
#include "tests/support/pak_writer.h"

class MapTest : public ::testing::Test {
protected:
    GameTree tree;
    std::vector<KitFile> pak;       // written to kv1/pak0.pak by Start

    void TearDown() override { sys_fatal_hook = nullptr; }

    // A file inside the pak; call before Start.
    void AddToPak(const std::string &name, const std::vector<uint8_t> &bytes) {
        pak.push_back({name, std::string(bytes.begin(), bytes.end())});
    }
    void AddMap(const std::string &name, const bspw_map_t &map, int version) {
        AddToPak(name, BspW_Write(map, version));
    }

    // Starts the core on the tree, as host start-up does up to the models.
    void Start(const std::vector<std::string> &extra = {}) {
        if (!pak.empty()) Kit_WritePak(tree.Path("kv1/pak0.pak"), pak);
        sys_dedicated = 0;
        std::vector<std::string> args = {"-condebug"};
        args.insert(args.end(), extra.begin(), extra.end());
        Test_StartFiles(tree, args);
        Cbuf_Setup();
        Cmd_RegisterBuiltins();
        Con_Startup();
        Mod_Setup();
        R_MakeNoTexture();
        Output();
    }

    // As Start, with a 320 x 240 window and the renderer on it.
    void StartVideo(const std::vector<std::string> &args = {"-condebug"}) {
        if (!pak.empty()) Kit_WritePak(tree.Path("kv1/pak0.pak"), pak);
        Test_StartRenderer(tree, 320, 240, args);
        Output();
    }

    // Everything printed since the last call.
    std::string Output() { return Test_ConsoleOutput(tree.Path("kv1")); }

    // The fatal text a call ends with, "Host_Error: <text>" for a host error, or
    // "<no fatal>".
    std::string FatalOf(const std::function<void()> &run) {
        Output();
        try {
            run();
        } catch (const test_fatal_t &e) {
            return e.what();
        } catch (const host_abort_t &) {
            std::string out = Output();
            size_t at = out.find("Host_Error: ");
            if (at == std::string::npos) return "Host_Error without a message";
            size_t end = out.find('\n', at);
            return out.substr(at, end == std::string::npos ? std::string::npos : end - at);
        }
        return "<no fatal>";
    }
};

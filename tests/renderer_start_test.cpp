// The renderer's start-up, new map and fog zones: the cvars and commands in their
// order, the zone files written and read through a temporary game tree, and the reset
// of each new map with its settings script.
#include "client/client.h"
#include "render/model.h"
#include "server/server.h"
#include "tests/core_fixture.h"
#include "tests/support/runner.h"

namespace {

class RendererStartTest : public CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        R_InitRenderer();
        Output();
    }
};

TEST_F(RendererStartTest, CvarsAndCommandsComeInTheirRegistrationOrder) {
    // newest first
    const char *cvars[] = {
        "gl_geocaustics", "mod_zwater", "extra_fx", "zone_end", "zone_start", "zone_enable", "zone_speed",
        "zone_fogred", "zone_fogblue", "zone_foggreen", "gl_detailscale", "gl_dither", "gl_fontalt", "gl_detail",
        "gl_decalfolder", "gl_themefolder", "gl_smallparticles", "gl_emulatesoftwaremode", "gl_xrayblast",
        "r_ambient2", "r_ambient", "gl_sun", "gl_sun_z", "gl_sun_y", "gl_sun_x", "gl_cull", "fpscroak", "watermap",
        "r_dosky", "r_staticfx", "gl_particledumb", "gl_particle_fire", "print_center_to_console", "gl_particles",
        "gl_wireonly", "gl_wireframe", "gl_showpolys", "mapshots", "skybox_spin", "gl_fbr", "gl_caustics",
        "gl_envmap", "r_bobbing", "gl_glows", "r_wave", "con_alpha", "sbar_weaponsalpha", "sbar_alpha",
        "centerfade", "gl_foggreen", "gl_fogblue", "gl_fogred", "gl_fogend", "gl_fogstart", "gl_fogenable",
        "gl_doubleeys", "gl_keeptjunctions", "gl_nocolors", "gl_clear", "gl_finish", "r_speeds", "r_novis",
        "r_mirroralpha", "r_dynamic", "r_wateralpha", "r_shadows", "r_drawviewmodel", "r_norefresh",
    };
    ASSERT_EQ(std::size(cvars), 68u);
    const cvar_t *v = cvar_vars;
    for (const char *name : cvars) {
        ASSERT_NE(v, nullptr);
        EXPECT_STREQ(v->name, name);
        EXPECT_EQ(v->server, 0);
        v = v->next;
    }
    const char *commands[] = {"auto2zone", "zone", "savezone", "loadzone", "pointfile", "timerefresh"};
    const command_t *c = cmd_functions;
    for (const char *name : commands) {
        ASSERT_NE(c, nullptr);
        EXPECT_STREQ(c->name, name);
        c = c->next;
    }
    // defaults and the archive flag, by what the configuration would keep
    struct {
        const char *name, *text;
        int archive;
    } samples[] = {{"gl_fogstart", "50.0", 1}, {"gl_themefolder", "textures", 0}, {"zone_end", "2048", 1},
                   {"r_novis", "0", 0},        {"gl_sun_z", "4000", 1},           {"gl_decalfolder", "mapmodel", 0}};
    for (const auto &s : samples) {
        const cvar_t *var = Cvar_Lookup(s.name);
        ASSERT_NE(var, nullptr) << s.name;
        EXPECT_STREQ(var->string, s.text);
        EXPECT_EQ(var->archive, s.archive) << s.name;
    }
}

TEST_F(RendererStartTest, ZoneCommandsPrintWriteAndLoadTheirFiles) {
    EXPECT_EQ(Run("loadzone\n"), "loadzone <zone> : load a zone definition file\n");
    EXPECT_EQ(Run("savezone a b\n"), "savezone <zone> : save a zone definition file\n");
    EXPECT_EQ(Run("loadzone dusk\n"), "couldn load zonefile zones/dusk.cfg\n");
    // before any map: nothing written
    EXPECT_EQ(Run("savezone dusk\n"), "No map loaded.\n");
    EXPECT_FALSE(tree.Exists("kv1/zones/dusk.cfg"));

    server.active = 1;
    // values only: the texts of the zone cvars stay
    EXPECT_EQ(Run("auto2zone\n"),
              "// Zone Def \nzone_fogred\t\t0.600000\nzone_foggreen\t\t0.500000\nzone_fogblue\t\t0.400000\n"
              "zone_speed\t\t0.000000\nzone_enable\t\t0.000000\nzone_start\t\t50.000000\nzone_end\t\t\t800.000000\n");
    EXPECT_EQ(Run("zone_fogred\n"), "\"zone_fogred\" is \"0\"\n");
    // no "zones" folder yet: it is made
    EXPECT_EQ(Run("savezone dusk\n"), dir + "/zones/dusk.cfg--\n\nSaved zonefile settings.\n");
    const std::string file =
        "// Zone Def File\nzone_fogred\t\t0.600000\nzone_foggreen\t\t0.500000\nzone_fogblue\t\t0.400000\n"
        "zone_speed\t\t0.000000\nzone_enable\t\t1\nzone_start\t\t50.000000\nzone_end\t\t800.000000\n";
    EXPECT_EQ(tree.Read("kv1/zones/dusk.cfg"), file);

    // loading runs the file's commands at the next run of the buffer
    developer.value = 1;
    EXPECT_EQ(Run("loadzone dusk\n"), "execing dusk\n");
    EXPECT_EQ(Cvar_GetString("zone_fogred"), std::string("0.600000"));
    EXPECT_EQ(zone_enable.value, 1);
    EXPECT_EQ(zone_end.value, 800);

    // names that would leave the zones folder are refused
    for (const char *bad : {"../escape", "/tmp/abs", "a\\b", "c:x"}) {
        SCOPED_TRACE(bad);
        EXPECT_NE(Run(std::string("savezone \"") + bad + "\"\n").find("refusing zone name"), std::string::npos);
        EXPECT_NE(Run(std::string("loadzone \"") + bad + "\"\n").find("refusing zone name"), std::string::npos);
    }
    std::vector<std::string> written;
    for (const std::string &f : tree.List())
        if (f.size() > 4 && f.compare(f.size() - 4, 4, ".cfg") == 0) written.push_back(f);
    EXPECT_EQ(written, std::vector<std::string>{"kv1/zones/dusk.cfg"});
}

TEST_F(RendererStartTest, ANewMapRunsItsSettingsScriptAndResetsTheRenderer) {
    tree.Write("kv1/maps/cfgs/room.cfg", "r_wave 3\n");
    Mod_Setup();
    model_t world = {};
    leaf_t leaves[3] = {};
    efrag_t frag = {};
    for (leaf_t &l : leaves) l.efrags = &frag;
    world.leafs = leaves;
    world.numleaf_records = 3;
    cl.worldmodel = &world;
    r_lightstyle_values[7] = 5;
    r_lightstyle_values[255] = 9;
    r_lighttest_counter = 12;

    server.active = 1;
    Str_Copy(server.name, "room");
    R_BeginMap();
    EXPECT_EQ(r_wave.value, 3);
    EXPECT_EQ(r_lightstyle_values[7], 264);
    EXPECT_EQ(r_lightstyle_values[255], 264);
    EXPECT_EQ(r_lighttest_counter, 0);
    EXPECT_EQ(r_worldentity.model, &world);
    for (const leaf_t &l : leaves) EXPECT_EQ(l.efrags, nullptr);
    EXPECT_EQ(Output(), "");

    // no local server: the script's name is empty; a name with a separator runs nothing else
    server.active = 0;
    R_BeginMap();
    EXPECT_EQ(Output(), "couldn't exec maps/cfgs/.cfg\n");
    server.active = 1;
    Str_Copy(server.name, "room;r_wave 5");
    R_BeginMap();
    EXPECT_EQ(Output(), "couldn't exec maps/cfgs/.cfg\n");
    EXPECT_EQ(r_wave.value, 3);
    cl.worldmodel = nullptr;
}

// The real program on the sample game: the client's signon brings the map, whose
// settings script runs and may save a zone while the local server is up.
TEST(RendererStartBinary, TheMapsSettingsScriptRunsWhenAPlayerJoinsIt) {
    GameTree tree;
    Kit_CopySample(tree);
    tree.Write("kv1/maps/cfgs/start.cfg", "echo start settings ran\nauto2zone\nsavezone fromscript\n");
    RunOptions run;
    run.tree = &tree;
    run.args = {"-window", "-width", "320", "-height", "240", "-condebug", "+map", "start"};
    run.watch_file = "kv1/zconsole.log";
    run.term_after_output = "Saved zonefile settings.\n";
    run.timeout_seconds = 60;
    RunResult r = RunEngine(run);
    ASSERT_FALSE(r.timed_out);
    const std::string log = tree.Read("kv1/zconsole.log");
    EXPECT_NE(log.find("start settings ran"), std::string::npos) << log;
    EXPECT_NE(log.find("\nSaved zonefile settings.\n"), std::string::npos) << log;
    EXPECT_NE(tree.Read("kv1/zones/fromscript.cfg").find("zone_fogred\t\t0.600000\n"), std::string::npos);
}

}  // namespace

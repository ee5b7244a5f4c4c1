// The world renderer: frames per second of the sample's start map at 640 x 480 along a
// fixed view path, beside a plain GL program of ours drawing the same triangles with the
// same textures and lightmaps from one vertex array per texture ("x_arrays"); and the
// world walk's CPU time per frame on a map of 1000 rooms against a one-room map.
#include <benchmark/benchmark.h>

#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>

#include <array>
#include <chrono>
#include <cmath>
#include <cstring>
#include <ctime>
#include <map>
#include <utility>
#include <vector>

#include "client/client.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "core/sys.h"
#include "render/gl_rsurf.h"
#include "render/gl_scene.h"
#include "render/model.h"
#include "render/render.h"
#include "tests/support/bsp_writer.h"
#include "tests/support/gametree.h"
#include "tests/support/gl_context.h"
#include "tests/support/kit_files.h"

namespace {

using clock_type = std::chrono::steady_clock;
double Seconds(clock_type::time_point a, clock_type::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}
double ThreadSeconds(void) {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return (double)t.tv_sec + t.tv_nsec * 1e-9;
}

struct view_t {
    float x, y, z, yaw;
};

// One renderer over one tree, started once: the window size is fixed by the first use.
GameTree *StartRenderer(int width, int height) {
    static GameTree *tree;
    if (tree) return tree;
    tree = new GameTree;
    Kit_CopySample(*tree);
    sys_dedicated = 0;
    const std::string palette = tree->Read("kv1/gfx/palette.lmp");
    Test_StartVideo(*tree, width, height, {}, std::vector<uint8_t>(palette.begin(), palette.end()));
    R_InitRenderer();
    Mod_Setup();
    R_MakeNoTexture();
    return tree;
}

model_t *BeginMap(const char *name) {
    model_t *world = Mod_LoadByName(name, true);
    cl.worldmodel = cl.model_precache[1] = world;
    for (int i = 1; i < world->numsubmodels && i + 1 < MAX_MODELS; i++)
        cl.model_precache[i + 1] = Mod_FindOrAddName(("*" + std::to_string(i)).c_str());
    R_BeginMap();
    vis_entity_count = 0;
    return world;
}

void SetView(const view_t &v) {
    r_view = viewdef_t{0, 0, (int32_t)vid.width, (int32_t)vid.height, {v.x, v.y, v.z}, {0, v.yaw, 0}, 90,
                       (float)(std::atan(0.75) * 360 / MATH_PI)};
}

// The start map's path: round the first room, through the doorway, across the hall.
const view_t START_PATH[] = {
    {-384, 0, 48, 0},    {-384, 0, 48, 45},   {-384, 0, 48, 90},   {-384, 0, 48, 180},
    {-384, 0, 48, 270},  {-256, 96, 48, 315}, {-128, 0, 48, 0},    {-16, 0, 48, 0},
    {64, 0, 48, 30},     {160, 0, 48, 0},     {320, 0, 96, 300},   {320, 0, 96, 180},
    {480, 200, 96, 225}, {480, -200, 96, 90}, {200, -300, 96, 45}, {100, 300, 96, 270},
};
constexpr int PATH_VIEWS = (int)(sizeof(START_PATH) / sizeof(START_PATH[0]));

// The reference's vertex: position, texture and lightmap coordinates.
struct refvert_t {
    float xyz[3], st[2], lm[2];
};
struct refgroup_t {
    int texture, lightmap;
    std::vector<refvert_t> verts;
};

// The surfaces the last R_RenderView drew at once (stamped this frame, facing the view,
// neither sky, water nor mirror), as triangles grouped by texture and lightmap block.
std::vector<refgroup_t> DrawnTriangles(const model_t *world) {
    std::map<std::pair<int, int>, std::vector<refvert_t>> groups;
    for (int i = 0; i < world->numsurfaces; i++) {
        const surface_t *s = &world->surfaces[i];
        if (s->visframe != r_framecount || (s->flags & (SURF_DRAWSKY | SURF_DRAWTURB))) continue;
        const float d = Vec_Dot(r_origin, s->plane->normal) - s->plane->dist;
        if (!(s->flags & SURF_UNDERWATER) && ((s->flags & SURF_PLANEBACK) != 0) != (d < 0)) continue;
        const int texture = R_TextureAnimation(s->texinfo->texture)->gl_texturenum;
        std::vector<refvert_t> &out = groups[{texture, r_lightmap_texture_base + s->lightmaptexturenum}];
        for (const poly_t *p = s->polys; p; p = p->next)
            for (int k = 1; k + 1 < p->numverts; k++)
                for (int v : {0, k, k + 1}) {
                    const float *f = p->verts[v];
                    out.push_back({{f[0], f[1], f[2]}, {f[3], f[4]}, {f[5], f[6]}});
                }
    }
    std::vector<refgroup_t> list;
    for (auto &g : groups) list.push_back({g.first.first, g.first.second, std::move(g.second)});
    return list;
}

// The plain program: the view's matrices, texture replace on unit 0, lightmap modulate on
// unit 1, one glDrawArrays per group.
void DrawReference(const std::vector<refgroup_t> &groups, const float *matrix) {
    glMatrixMode(GL_MODELVIEW);
    glLoadMatrixf(matrix);
    glClear(GL_DEPTH_BUFFER_BIT);
    glEnableClientState(GL_VERTEX_ARRAY);
    glActiveTexture(GL_TEXTURE1);
    glEnable(GL_TEXTURE_2D);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glClientActiveTexture(GL_TEXTURE1);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glClientActiveTexture(GL_TEXTURE0);
    glEnableClientState(GL_TEXTURE_COORD_ARRAY);
    glActiveTexture(GL_TEXTURE0);
    glTexEnvf(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    for (const refgroup_t &g : groups) {
        glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, g.lightmap);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, g.texture);
        glVertexPointer(3, GL_FLOAT, sizeof(refvert_t), g.verts[0].xyz);
        glTexCoordPointer(2, GL_FLOAT, sizeof(refvert_t), g.verts[0].st);
        glClientActiveTexture(GL_TEXTURE1);
        glTexCoordPointer(2, GL_FLOAT, sizeof(refvert_t), g.verts[0].lm);
        glClientActiveTexture(GL_TEXTURE0);
        glDrawArrays(GL_TRIANGLES, 0, (GLsizei)g.verts.size());
    }
    glClientActiveTexture(GL_TEXTURE1);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glClientActiveTexture(GL_TEXTURE0);
    glDisableClientState(GL_TEXTURE_COORD_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glActiveTexture(GL_TEXTURE1);
    glDisable(GL_TEXTURE_2D);
    glActiveTexture(GL_TEXTURE0);
}

void BM_StartMapFrames(benchmark::State &state) {
    StartRenderer(640, 480);
    model_t *world = BeginMap("maps/start.bsp");
    // each view once, for its triangles and matrix
    std::vector<std::vector<refgroup_t>> reference(PATH_VIEWS);
    std::vector<std::array<float, 16>> matrices(PATH_VIEWS);
    size_t triangles = 0;
    for (int i = 0; i < PATH_VIEWS; i++) {
        SetView(START_PATH[i]);
        R_RenderView();
        reference[i] = DrawnTriangles(world);
        memcpy(matrices[i].data(), r_world_matrix, sizeof(r_world_matrix));
        for (const refgroup_t &g : reference[i]) triangles += g.verts.size() / 3;
    }
    glFinish();
    // wall time per frame, and this thread's CPU time (the GL's rasterizer threads aside)
    double engine = 0, plain = 0, engine_cpu = 0, plain_cpu = 0;
    int view = 0;
    for (auto _ : state) {
        auto t0 = clock_type::now();
        const double c0 = ThreadSeconds();
        SetView(START_PATH[view]);
        R_RenderView();
        const double c1 = ThreadSeconds();
        glFinish();
        auto t1 = clock_type::now();
        const double c2 = ThreadSeconds();
        DrawReference(reference[view], matrices[view].data());
        const double c3 = ThreadSeconds();
        glFinish();
        auto t2 = clock_type::now();
        engine += Seconds(t0, t1);
        plain += Seconds(t1, t2);
        engine_cpu += c1 - c0;
        plain_cpu += c3 - c2;
        view = (view + 1) % PATH_VIEWS;
    }
    const double frames = (double)state.iterations();
    state.counters["engine_fps"] = benchmark::Counter(frames / engine);
    state.counters["arrays_fps"] = benchmark::Counter(frames / plain);
    state.counters["x_arrays"] = benchmark::Counter(engine / plain);
    state.counters["x_arrays_cpu"] = benchmark::Counter(engine_cpu / plain_cpu);
    state.counters["triangles_per_view"] = benchmark::Counter((double)triangles / PATH_VIEWS);
}
BENCHMARK(BM_StartMapFrames)->Unit(benchmark::kMillisecond);

// Rooms of 256 x 256 x 128 interior, 32 apart, none seeing another.
std::vector<uint8_t> RoomsMap(int across, int down) {
    bspw_map_t map;
    for (int y = 0; y < down; y++)
        for (int x = 0; x < across; x++) {
            const float x0 = x * 288.0f, y0 = y * 288.0f;
            BspW_AddBox(&map, {x0, y0, 0}, {x0 + 256, y0 + 256, 128}, BSPW_EMPTY);
        }
    return BspW_Write(map, 29);
}

// A walk round the first room, looking four ways from four points.
const view_t ROOM_PATH[] = {
    {64, 64, 48, 45},    {192, 64, 48, 135}, {192, 192, 48, 225}, {64, 192, 48, 315},
    {128, 128, 48, 0},   {128, 128, 48, 90}, {128, 128, 48, 180}, {128, 128, 48, 270},
};
constexpr int ROOM_VIEWS = (int)(sizeof(ROOM_PATH) / sizeof(ROOM_PATH[0]));

double one_room_seconds;   // per frame, from the benchmark registered first

double WalkSeconds(benchmark::State &state, const char *name, int across, int down) {
    GameTree *tree = StartRenderer(640, 480);
    tree->Write(std::string("kv1/") + name, RoomsMap(across, down));
    BeginMap(name);
    double cpu = 0;
    int view = 0;
    for (auto _ : state) {
        SetView(ROOM_PATH[view]);
        const double t0 = ThreadSeconds();
        R_RenderView();
        cpu += ThreadSeconds() - t0;
        glFinish();
        view = (view + 1) % ROOM_VIEWS;
    }
    const double per_frame = cpu / (double)state.iterations();
    state.counters["cpu_us_per_frame"] = benchmark::Counter(per_frame * 1e6);
    state.counters["leafs"] = benchmark::Counter(cl.worldmodel->numleafs);
    return per_frame;
}

void BM_WorldWalkOneRoom(benchmark::State &state) { one_room_seconds = WalkSeconds(state, "maps/one.bsp", 1, 1); }
BENCHMARK(BM_WorldWalkOneRoom);

void BM_WorldWalk1000Rooms(benchmark::State &state) {
    const double per_frame = WalkSeconds(state, "maps/rooms.bsp", 40, 25);
    if (one_room_seconds > 0) state.counters["x_one_room"] = benchmark::Counter(per_frame / one_room_seconds);
}
BENCHMARK(BM_WorldWalk1000Rooms);

}  // namespace

BENCHMARK_MAIN();

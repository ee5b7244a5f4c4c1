// Alias drawing: triangles per second for 64 interpolated models of 2000 triangles
// through the frame drawer, beside the same triangles drawn from one vertex array in the
// same run ("x_array"); and the mesh builder's time on the same 2000-triangle model.
#include <benchmark/benchmark.h>

#include <GL/gl.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "client/client.h"
#include "core/host.h"
#include "core/mathlib.h"
#include "core/sys.h"
#include "render/gl_alias.h"
#include "render/gl_mdl.h"
#include "render/model.h"
#include "render/render.h"
#include "tests/support/gametree.h"
#include "tests/support/gl_context.h"
#include "tests/support/mdl_writer.h"

namespace {

constexpr int MODELS = 64;
using clock_type = std::chrono::steady_clock;
double Seconds(clock_type::time_point a, clock_type::time_point b) {
    return std::chrono::duration<double>(b - a).count();
}

// Both benchmarks call this, but only the first call starts the video and loads the model; later
// calls return the same pointer. The tree is held in a static and is not deleted here. A grid of
// 40 by 25 cells with two triangles each gives the 2000 triangles.
model_t *GridModel(void) {
    static GameTree *tree;
    static model_t *model;
    if (!model) {
        tree = new GameTree;
        sys_dedicated = 0;
        Test_StartVideo(*tree, 320, 240);
        Mod_Setup();
        tree->Write("kv1/progs/grid.mdl", Mdl_Write(Mdl_Grid(40, 25)));
        model = Mod_LoadByName("progs/grid.mdl", true);
    }
    return model;
}

void BM_AliasDrawInterpolated(benchmark::State &state) {
    model_t *model = GridModel();
    aliasheader_t *h = (aliasheader_t *)Mod_Extradata(model);
    // The library may call this function several times with growing iteration counts, so each
    // entity is reset and carries no blend state over from an earlier call.
    static entity_t ents[MODELS];
    for (entity_t &e : ents) {
        e = entity_t{};
        e.model = model;
        e.alpha = 1;
        e.scale = 1;
    }
    // Matches the 0.8 written into each colour of the reference array below.
    Vec_Set(alias_shadelight, 0.8f, 0.8f, 0.8f);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-64, 64, -64, 64, -64, 64);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(-90, 0, 1, 0);
    // The 64 copies lie on the same spot, so depth testing would set them against each other.
    glDisable(GL_DEPTH_TEST);
    glBindTexture(GL_TEXTURE_2D, h->skin_textures[0][0]);

    // the reference: the same triangles, coloured and textured, from one array
    struct vert_t {
        float st[2];
        float rgba[4];
        float xyz[3];
    };
    std::vector<vert_t> array;
    // Both fields are byte offsets from the start of the header, hence the casts through a byte
    // pointer.
    const trivertx_t *pose = (const trivertx_t *)(const void *)((const byte *)h + h->pose_data);
    const int32_t *order = (const int32_t *)(const void *)((const byte *)h + h->commands);
    int at = 0;
    // Each command is a count followed by that many s,t pairs, and a zero count ends the list. A
    // negative count is a fan, a positive one a strip: -5 gives (0,1,2), (0,2,3), (0,3,4), while 4
    // gives (0,1,2), (1,2,3).
    while (int n = *order++) {
        int m = n < 0 ? -n : n;
        for (int i = 0; i + 2 < m; i++)
            for (int k : {n < 0 ? 0 : i, i + 1, i + 2}) {
                vert_t v;
                // The two floats sit in an array of 32-bit integers, so their bits are copied, not
                // converted.
                std::memcpy(v.st, order + 2 * k, 8);
                for (int c = 0; c < 4; c++) v.rgba[c] = 0.8f;
                for (int c = 0; c < 3; c++) v.xyz[c] = pose[at + k].v[c];
                array.push_back(v);
            }
        // Pose vertices lie in command order without counts between them, so `at` moves by m while
        // `order` skips two words per vertex.
        order += 2 * m;
        at += m;
    }
    double engine = 0, reference = 0;
    int frame = 0;
    for (auto _ : state) {
        host_wallclock += 0.05;   // every model halfway between its two poses
        // Flips between 1 and 0, so every pass asks for the pose that the previous one did not.
        frame ^= 1;
        auto t0 = clock_type::now();
        for (entity_t &e : ents) GL_DrawAliasBlendedFrame(frame, h, &e);
        // GL may queue commands; without waiting here, the engine's drawing could spill into the
        // reference's time.
        glFinish();
        auto t1 = clock_type::now();
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glEnableClientState(GL_TEXTURE_COORD_ARRAY);
        glTexCoordPointer(2, GL_FLOAT, sizeof(vert_t), &array[0].st);
        glColorPointer(4, GL_FLOAT, sizeof(vert_t), &array[0].rgba);
        glVertexPointer(3, GL_FLOAT, sizeof(vert_t), &array[0].xyz);
        for (int i = 0; i < MODELS; i++) glDrawArrays(GL_TRIANGLES, 0, (GLsizei)array.size());
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
        glDisableClientState(GL_TEXTURE_COORD_ARRAY);
        glFinish();
        reference += Seconds(t1, clock_type::now());
        engine += Seconds(t0, t1);
    }
    // One triangle count serves both rates, so the array must hold exactly num_tris triangles for
    // the comparison to be fair.
    const double tris = (double)h->num_tris * MODELS * (double)state.iterations();
    state.counters["engine_mtris"] = benchmark::Counter(tris / engine / 1e6);
    state.counters["array_mtris"] = benchmark::Counter(tris / reference / 1e6);
    state.counters["x_array"] = benchmark::Counter(engine / reference);
}
BENCHMARK(BM_AliasDrawInterpolated);

void BM_MeshBuild2000Triangles(benchmark::State &state) {
    model_t *model = GridModel();
    aliasheader_t *h = (aliasheader_t *)Mod_Extradata(model);
    // the loader's work tables still hold this model: the last one it read
    for (auto _ : state) Mesh_BuildCommandList(model->name, h);
    state.counters["triangles"] = benchmark::Counter(h->num_tris);
    // The inverted rate is seconds per build: 200 builds in one second give 0.005, which the
    // console report prints as 5m.
    state.counters["ms_per_model"] =
        benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_MeshBuild2000Triangles)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();

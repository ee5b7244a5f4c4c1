// Alias mesh building: the loader's triangles become a GL command list of strips and
// fans, and every pose's vertices are laid out in the order the list walks them.
#include <cstring>

#include "core/console.h"
#include "core/host.h"
#include "core/zone.h"
#include "render/gl_mdl.h"
#include "render/model.h"

namespace {

// Turns the loader's triangles into strips and fans. For each triangle not yet used,
// Mesh_BuildCommandList measures both kinds from its three corners, keeps the longest run and
// emits its texture coordinates, while vertex_order records the vertex behind each pair.
// Mesh_BuildAliasCommands then stores the list and lays every pose out in that order, so the
// commands carry no vertex indices. The scratch tables are shared by one build at a time, and the
// measures need mesh_header set first.
enum : byte { TRI_FREE = 0, TRI_USED = 1, TRI_TRYING = 2 };

byte tri_used[MAX_ALIAS_TRIS];
// A run of n triangles fills n + 2 entries here and n in strip_tris; the next measure overwrites
// them, so the builder copies the best run out.
int strip_verts[MAX_ALIAS_COMMANDS];
int strip_tris[MAX_ALIAS_COMMANDS];
int strip_count;   // triangles of the run being measured

int32_t command_words[MAX_ALIAS_COMMANDS];
int num_command_words;
int vertex_order[MAX_ALIAS_COMMANDS];
int num_order;

const aliasheader_t *mesh_header;
const char *mesh_name;

// Shared walk of both measures: the run grows while a later triangle with the same
// facing continues the open edge (m1, m2); a used triangle on the edge ends it.
template <bool STRIP>
int Mesh_Measure(int start_tri, int start_vert) {
    const int num_tris = mesh_header->num_tris;
    const dtriangle_t *last = &alias_triangles[start_tri];
    tri_used[start_tri] = TRI_TRYING;
    for (int i = 0; i < 3; i++) strip_verts[i] = last->vertex[(start_vert + i) % 3];
    strip_tris[0] = start_tri;
    strip_count = 1;
    int m1, m2;
    if (STRIP) {
        // A neighbour walks the shared edge in the opposite direction. For a first triangle 0, 1,
        // 2 the strip looks for the edge 2 to 1, the fan for 0 to 2.
        m1 = strip_verts[2];
        m2 = strip_verts[1];
    } else {
        m1 = strip_verts[0];
        m2 = strip_verts[2];
    }
    for (bool grown = true; grown;) {
        grown = false;
        for (int j = start_tri + 1; j < num_tris && !grown; j++) {
            const dtriangle_t *check = &alias_triangles[j];
            // One run keeps one facing because the builder decides the seam shift once, from the
            // run's first triangle.
            if (check->faces_front != last->faces_front) continue;
            int k = 0;
            while (k < 3 && !(check->vertex[k] == m1 && check->vertex[(k + 1) % 3] == m2)) k++;
            if (k == 3) continue;
            // A triangle already in this run counts as taken too, so a closed ring ends instead of
            // repeating.
            if (tri_used[j] != TRI_FREE) goto done;
            // the scratch tables hold every triangle of a run plus the first two vertices
            if (strip_count + 2 >= MAX_ALIAS_COMMANDS) goto done;
            int third = check->vertex[(k + 2) % 3];
            // A fan keeps its hub in m1. A strip replaces the two ends in turn: after 0, 1, 2 the
            // edge is (2, 1), a new vertex 3 makes it (2, 3), then 4 makes it (4, 3).
            if (STRIP && !(strip_count & 1)) m1 = third;
            else m2 = third;
            strip_verts[strip_count + 2] = third;
            strip_tris[strip_count] = j;
            strip_count++;
            tri_used[j] = TRI_TRYING;
            grown = true;
        }
    }
done:
    // Drops only this try's marks, so the next try sees the same free triangles; nothing below
    // start_tri was marked.
    for (int j = start_tri; j < num_tris; j++)
        if (tri_used[j] == TRI_TRYING) tri_used[j] = TRI_FREE;
    return strip_count;
}

void Mesh_PutWord(int32_t word) {
    if (num_command_words >= MAX_ALIAS_COMMANDS)
        Host_Error("Mesh_BuildCommandList: %s needs more than %d command words", mesh_name, MAX_ALIAS_COMMANDS);
    command_words[num_command_words++] = word;
}

void Mesh_PutFloat(float f) {
    int32_t word;
    std::memcpy(&word, &f, 4);
    Mesh_PutWord(word);
}

}  // namespace

int Mesh_MeasureStrip(int start_tri, int start_vert) { return Mesh_Measure<true>(start_tri, start_vert); }
int Mesh_MeasureFan(int start_tri, int start_vert) { return Mesh_Measure<false>(start_tri, start_vert); }

void Mesh_BuildCommandList(const char *name, const aliasheader_t *header) {
    mesh_header = header;
    mesh_name = name;
    num_command_words = 0;
    num_order = 0;
    const int num_tris = header->num_tris;
    std::memset(tri_used, 0, sizeof(tri_used));
    int best_verts[MAX_ALIAS_COMMANDS], best_tris[MAX_ALIAS_COMMANDS];
    for (int i = 0; i < num_tris; i++) {
        if (tri_used[i]) continue;
        int best_length = 0, best_kind = 0;
        for (int start = 0; start < 3; start++)
            for (int kind = 0; kind < 2; kind++) {
                // A lone triangle measures 1 in all six tries, so the first one, a fan, is kept
                // and written as -3.
                int length = kind ? Mesh_MeasureStrip(i, start) : Mesh_MeasureFan(i, start);
                if (length <= best_length) continue;   // ties keep the earlier try
                best_kind = kind;
                best_length = length;
                std::memcpy(best_verts, strip_verts, sizeof(int) * (size_t)(length + 2));
                std::memcpy(best_tris, strip_tris, sizeof(int) * (size_t)length);
            }
        for (int j = 0; j < best_length; j++) tri_used[best_tris[j]] = TRI_USED;
        Mesh_PutWord(best_kind ? best_length + 2 : -(best_length + 2));
        const bool back = !alias_triangles[best_tris[0]].faces_front;
        for (int j = 0; j < best_length + 2; j++) {
            int k = best_verts[j];
            if (num_order >= MAX_ALIAS_COMMANDS)
                Host_Error("Mesh_BuildCommandList: %s has too many vertices", name);
            vertex_order[num_order++] = k;
            float s = (float)alias_stverts[k].s;
            float t = (float)alias_stverts[k].t;
            // On a skin 64 wide, a seam vertex with s 10 in a back-facing run moves to 42, and the
            // half texel makes it 42.5 / 64, about 0.664.
            if (back && alias_stverts[k].on_seam) s += header->skin_width / 2;
            Mesh_PutFloat((s + 0.5f) / header->skin_width);
            Mesh_PutFloat((t + 0.5f) / header->skin_height);
        }
    }
    Mesh_PutWord(0);
    Con_DevMessage("%3i tri %3i vert %3i cmd\n", num_tris, num_order, num_command_words);
}

void Mesh_BuildAliasCommands(model_t *mod, aliasheader_t *header) {
    Mesh_BuildCommandList(mod->name, header);
    header->verts_per_pose = num_order;
    int32_t *commands = (int32_t *)Hunk_AllocName(num_command_words * 4, mod_loadname);
    std::memcpy(commands, command_words, (size_t)num_command_words * 4);
    header->commands = (int32_t)((byte *)commands - (byte *)header);
    int64_t pose_bytes = (int64_t)header->num_poses * num_order * (int64_t)sizeof(trivertx_t);
    trivertx_t *poses = (trivertx_t *)Hunk_AllocName((int)(pose_bytes > 0 ? pose_bytes : 1), mod_loadname);
    header->pose_data = (int32_t)((byte *)poses - (byte *)header);
    // Pose p starts at entry p * verts_per_pose. A vertex is copied once for each use in the list,
    // so the frame data behind alias_poseverts must still be in memory here.
    for (int p = 0; p < header->num_poses; p++)
        for (int j = 0; j < num_order; j++) *poses++ = alias_poseverts[p][vertex_order[j]];
}

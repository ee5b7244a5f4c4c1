// Second-generation alias models: the loader checks every part of the file against the
// header's limits and the file's length, then lays the drawn parts into one cache block.
#include "render/gl_mdl2.h"

#include <cstring>
#include <initializer_list>

#include "core/console.h"
#include "core/host.h"
#include "core/sys.h"
#include "core/zone.h"
#include "render/gl_texman.h"
#include "render/model.h"

namespace {

// Checks a second-generation model and packs what drawing needs into one block.
// Mod_LoadZ2AliasModel tests the header's counts and offsets before sizing the block by them, then
// builds a z2block_t on the hunk: counts, skin textures, frames and command words. A failed check
// leaves through Host_Error; Z2_Invalid prints z2_name, so that must be set before the first
// check. Only a finished block is copied to the cache.
const char *z2_name;
[[noreturn]] void Z2_Invalid(void) { Host_Error("%s is not a valid model", z2_name); }

// A part of count records of size bytes at a file offset must lie before the end.
void Z2_CheckPart(int32_t offset, int64_t count, int64_t size, int32_t end) {
    if (offset < 1 || offset >= end || !COM_SpanFits(offset, count, size, end)) Z2_Invalid();
}

}  // namespace

void Mod_LoadZ2AliasModel(model_t *mod, const byte *data, int length) {
    z2_name = mod->name;
    struct hunk_mark_t {
        int mark;
        // The block is built in hunk memory, and this destructor gives it back on the normal
        // return as well as when an exception leaves the function.
        ~hunk_mark_t() { Hunk_FreeToLowMark(mark); }
    } hunk_mark{Hunk_LowUsed()};
    if (length < Z2_HEADER_SIZE) Z2_Invalid();
    int32_t h[17];
    // The ident in h[0] goes untested here because Mod_NumForName has already picked this loader
    // by it.
    for (int i = 0; i < 17; i++) h[i] = LE_Long(data + 4 * i);
    const int32_t version = h[1], skin_width = h[2], skin_height = h[3], frame_size = h[4], num_skins = h[5],
                  num_verts = h[6], num_st = h[7], num_tris = h[8], num_glcmds = h[9], num_frames = h[10],
                  ofs_skins = h[11], ofs_st = h[12], ofs_tris = h[13], ofs_frames = h[14], ofs_glcmds = h[15],
                  ofs_end = h[16];
    if (version != Z2_VERSION)
        Host_Error("%s has wrong version number (%i should be %i)", mod->name, version, Z2_VERSION);
    mod->type = mod_alias;
    mod->alias_format = 2;
    mod->flags = 0;
    mod->synctype = 1;
    mod->numframes = num_frames;

    // The sum is made in 64 bits because an end offset near the int limit would wrap. The bound
    // holds ofs_end to at most 4296635.
    if ((int64_t)ofs_end + 4164 < 1 || (int64_t)ofs_end + 4164 > Z2_MAX_BLOCK) Z2_Invalid();
    if (ofs_end > length) Z2_Invalid();   // the parts are read from the file up to its end
    for (int32_t ofs : {ofs_skins, ofs_st, ofs_tris, ofs_frames, ofs_glcmds})
        if (ofs < 1 || ofs >= ofs_end) Z2_Invalid();
    if (num_tris < 1 || num_tris > Z2_MAX_TRIS)
        Host_Error("%s has invalid number of triangles: %i", mod->name, num_tris);
    if (num_verts < 1 || num_verts > Z2_MAX_VERTS)
        Host_Error("%s has invalid number of vertices: %i", mod->name, num_verts);
    if (num_frames < 1 || num_frames > Z2_MAX_FRAMES)
        Host_Error("%s has invalid number of frames: %i", mod->name, num_frames);
    if (num_skins < 0 || num_skins > Z2_MAX_SKINS)
        Host_Error("%s has invalid number of skins: %i", mod->name, num_skins);
    // Must follow the num_verts range check, which keeps the product small. For 3 vertices a frame
    // is 40 + 12 = 52 bytes; the size is a multiple of 4, so the frames and the command words
    // behind them stay aligned.
    if (frame_size != Z2_FRAME_HEAD + 4 * num_verts) Z2_Invalid();
    Z2_CheckPart(ofs_skins, num_skins, Z2_SKIN_NAME, ofs_end);
    Z2_CheckPart(ofs_tris, num_tris, Z2_TRIANGLE_SIZE, ofs_end);
    Z2_CheckPart(ofs_frames, num_frames, frame_size, ofs_end);
    if (num_glcmds < 1) Z2_Invalid();
    Z2_CheckPart(ofs_glcmds, num_glcmds, 4, ofs_end);

    int64_t frames_bytes = (int64_t)num_frames * frame_size;
    int64_t total = (int64_t)sizeof(z2block_t) + frames_bytes + (int64_t)num_glcmds * 4;
    z2block_t *b = (z2block_t *)Hunk_AllocName((int)total, mod_loadname);
    b->skin_width = skin_width;
    b->skin_height = skin_height;
    b->frame_size = frame_size;
    b->num_skins = num_skins;
    b->num_verts = num_verts;
    b->num_st = num_st;
    b->num_tris = num_tris;
    b->num_glcmds = num_glcmds;
    b->num_frames = num_frames;
    b->frames = (int32_t)sizeof(z2block_t);
    // The block's fixed part takes 172 bytes, so two frames of 52 bytes put the commands at 172 +
    // 104 = 276.
    b->glcmds = (int32_t)(sizeof(z2block_t) + frames_bytes);

    for (int i = 0; i < num_skins; i++) {
        char name[Z2_SKIN_NAME + 1];
        std::memcpy(name, data + ofs_skins + Z2_SKIN_NAME * i, Z2_SKIN_NAME);
        name[Z2_SKIN_NAME] = 0;   // a name may fill its whole field
        // An empty name and a load that yields 0 both fall back to a picture named after the
        // model; if that yields 0 too, the slot holds 0.
        int tex = name[0] ? (int)GL_LoadTextureFile(name, true, true) : 0;
        if (!tex) {
            char fallback[300];
            Com_sprintf(fallback, sizeof(fallback), "%s.pcx", mod->name);
            tex = (int)GL_LoadTextureFile(fallback, false, true);
        }
        b->skins[i] = tex;
    }

    for (int i = 0; i < num_tris; i++) {
        const byte *t = data + ofs_tris + Z2_TRIANGLE_SIZE * i;
        for (int k = 0; k < 3; k++) {
            // Bytes 0 to 5 hold three vertex indices, bytes 6 to 11 three texture coordinate
            // indices. Triangles are checked but not copied; the block keeps only their count.
            int v = LE_Short(t + 2 * k), st = LE_Short(t + 6 + 2 * k);
            if (v < 0 || v >= num_verts || st < 0 || st >= num_st)
                Host_Error("%s has invalid vertex indices", mod->name);
        }
    }

    float lo[3] = {1e30f, 1e30f, 1e30f}, hi[3] = {-1e30f, -1e30f, -1e30f};
    for (int f = 0; f < num_frames; f++) {
        const byte *in = data + ofs_frames + (size_t)f * (size_t)frame_size;
        z2frame_t *out = (z2frame_t *)(void *)((byte *)b + b->frames + (size_t)f * (size_t)frame_size);
        for (int i = 0; i < 3; i++) {
            out->scale[i] = LE_Float(in + 4 * i);
            out->translate[i] = LE_Float(in + 12 + 4 * i);
        }
        std::memcpy(out->name, in + 24, 16);
        out->name[15] = 0;
        std::memcpy(out->verts, in + Z2_FRAME_HEAD, (size_t)num_verts * 4);
        for (int v = 0; v < num_verts; v++)
            for (int i = 0; i < 3; i++) {
                // The box grows over the vertices of every frame. A byte of 200 with scale 0.5 and
                // translate -50 unpacks to 50.
                float p = out->verts[v].v[i] * out->scale[i] + out->translate[i];
                if (p < lo[i]) lo[i] = p;
                if (p > hi[i]) hi[i] = p;
            }
    }
    for (int i = 0; i < 3; i++) {
        mod->mins[i] = (float)COM_FloatToInt(lo[i]);   // a hostile scale can pass the int range
        mod->maxs[i] = (float)COM_FloatToInt(hi[i]);
    }

    // The command words are checked once here, so the drawing can walk them unchecked:
    // every run fits the count, every index names a vertex, and a 0 ends the list.
    int32_t *cmds = (int32_t *)(void *)((byte *)b + b->glcmds);
    for (int i = 0; i < num_glcmds; i++) cmds[i] = LE_Long(data + ofs_glcmds + 4 * i);
    for (int pos = 0;;) {
        if (pos >= num_glcmds) Z2_Invalid();
        int64_t n = cmds[pos++];
        if (n == 0) break;
        if (n < 0) n = -n;
        // A run takes three words per vertex. With 11 words and a first n of 3, pos is 1 and 10 /
        // 3 allows 3; the run ends at pos 10, where the closing 0 must stand. The 64-bit n lets
        // even the lowest int be negated.
        if (n > (num_glcmds - pos) / 3) Z2_Invalid();
        for (int64_t v = 0; v < n; v++, pos += 3)
            if (cmds[pos + 2] < 0 || cmds[pos + 2] >= num_verts) Host_Error("%s has invalid vertex indices", mod->name);
    }

    void *block = Cache_Alloc(&mod->cache, (int)total, mod_loadname);
    if (block) std::memcpy(block, b, (size_t)total);
}

// The kit's classic alias model writer: "KVPO" files of our own from a small description,
// with every header count overridable so tests can write hostile files too.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct MdlVertex {
    uint8_t v[3];
    uint8_t normal;
};

struct MdlPose {
    std::string name;               // at most 15 characters are kept
    std::vector<MdlVertex> verts;   // the box bytes are computed from them
};

// A single frame (one pose, group false) or a frame group (poses with intervals).
struct MdlFrame {
    bool group = false;
    std::vector<MdlPose> poses;
    std::vector<float> intervals;
};

// A single skin (one image) or a skin group (images with intervals).
struct MdlSkin {
    bool group = false;
    std::vector<std::vector<uint8_t>> images;   // skin width x height palette indices each
    std::vector<float> intervals;
};

struct MdlTexVert {
    int32_t on_seam, s, t;
};

struct MdlTriangle {
    int32_t faces_front;
    int32_t v[3];
};

struct MdlSpec {
    char ident[4] = {'K', 'V', 'P', 'O'};
    int32_t version = 6;
    std::array<float, 3> scale{1, 1, 1};
    std::array<float, 3> scale_origin{0, 0, 0};
    float radius = 0;
    std::array<float, 3> eye{0, 0, 24};
    int32_t skin_width = 8, skin_height = 8;
    std::vector<MdlSkin> skins;
    std::vector<MdlTexVert> texverts;
    std::vector<MdlTriangle> triangles;
    std::vector<MdlFrame> frames;
    int32_t sync_type = 0;
    int32_t flags = 0;
    float size = 0;
    // Header counts; -1 writes the real count of the lists above.
    int32_t num_skins = -1, num_verts = -1, num_tris = -1, num_frames = -1;
};

std::vector<uint8_t> Mdl_Write(const MdlSpec &spec);
bool Mdl_WriteFile(const std::string &path, const MdlSpec &spec);

// One 8x8 skin of one colour, 3 vertices, 1 triangle, one frame named "skin".
MdlSpec Mdl_Triangle(uint8_t colour = 4);
// A box from mins to maxs (model units) with one skin of one colour and the given
// number of single frames ("frame0", "frame1", ...), each pose slightly different.
MdlSpec Mdl_Box(const float mins[3], const float maxs[3], int frames = 1, uint8_t colour = 4);

// Second-generation ("KVP2") models: parts laid out after the 68-byte header in the
// order skins, texture coordinates, triangles, frames, commands; every header word can
// be overridden after writing through Z2_Patch.
struct Z2Frame {
    std::array<float, 3> scale{1, 1, 1}, translate{0, 0, 0};
    std::string name;
    std::vector<MdlVertex> verts;
};
struct Z2Spec {
    int32_t version = 8;
    int32_t skin_width = 8, skin_height = 8;
    std::vector<std::string> skins;               // image paths, 64 bytes each
    std::vector<std::array<int16_t, 2>> st;       // texture coordinates (4 bytes each)
    std::vector<std::array<int16_t, 6>> triangles;   // vertex indices, then coordinate indices
    std::vector<Z2Frame> frames;
    std::vector<int32_t> commands;                // words as written
};
// Header word indices for Z2_Patch.
enum z2word_e {
    Z2W_VERSION = 1, Z2W_SKINWIDTH, Z2W_SKINHEIGHT, Z2W_FRAMESIZE, Z2W_SKINS, Z2W_VERTS, Z2W_ST, Z2W_TRIS,
    Z2W_GLCMDS, Z2W_FRAMES, Z2W_OFS_SKINS, Z2W_OFS_ST, Z2W_OFS_TRIS, Z2W_OFS_FRAMES, Z2W_OFS_GLCMDS, Z2W_OFS_END
};
std::vector<uint8_t> Z2_Write(const Z2Spec &spec);
void Z2_Patch(std::vector<uint8_t> &file, int word, int32_t value);
int32_t Z2_Word(const std::vector<uint8_t> &file, int word);
// The command word of a float texture coordinate.
int32_t Z2_FloatWord(float f);
// One triangle of 3 vertices in the given frames (frame f moves every vertex by f in x),
// commands [3, s,t,0, s,t,1, s,t,2, 0], one skin path unless skin is empty.
Z2Spec Z2_Triangle(int frames = 2, const std::string &skin = "progs/z2test.pcx");

// Sprites ("KVSP"): single frames and groups of frames with cumulative intervals.
struct SprFrame {
    int32_t origin_x = 0, origin_y = 0, width = 4, height = 4;
    std::vector<uint8_t> pixels;   // width x height; empty writes that many of `fill`
    uint8_t fill = 4;
};
struct SprEntry {
    bool group = false;
    std::vector<SprFrame> frames;   // one for a single frame
    std::vector<float> intervals;
};
struct SprSpec {
    int32_t version = 1;
    int32_t type = 2;               // 2 faces the viewer, 3 oriented
    float radius = 0;
    int32_t maxwidth = 4, maxheight = 4;
    float beamlength = 0;
    int32_t synctype = 0;
    std::vector<SprEntry> entries;
    int32_t num_frames = -1;        // -1 writes the real count
};
std::vector<uint8_t> Spr_Write(const SprSpec &spec);
// One single frame of w x h pixels of one colour, centred on the origin.
SprSpec Spr_Single(int w = 4, int h = 4, uint8_t colour = 4);

// A flat sheet of cols x rows quads (two triangles each) in the y-z plane, one skin of
// one colour, frames that ripple it in x; for large meshes.
MdlSpec Mdl_Grid(int cols, int rows, int frames = 2, uint8_t colour = 4);

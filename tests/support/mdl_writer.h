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

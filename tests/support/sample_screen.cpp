// The sample game's screen pictures: the font sheet from its glyph art, icons, tile,
// backgrounds, crosshairs and textures, drawn by rule so the build makes the same bytes.
#include "tests/support/sample_screen.h"

#include <cmath>
#include <cstdio>
#include <sstream>
#include <stdexcept>

#include "tests/support/image_writer.h"
#include "tests/support/kit_files.h"
#include "tests/support/status_kit.h"

namespace {

// Entries of the sample palette: 16 greys, then ramps of 16 from dark to light.
constexpr uint8_t GREY(int i) { return (uint8_t)i; }
// Ramp r begins at entry 16 + 16 * r, so RAMP(GOLD, 12) is 16 + 80 + 12 = 108, the same entry as
// KIT_FONT_GOLD. Keep i within 0 to 15, since a larger value lands in the next ramp.
constexpr uint8_t RAMP(int ramp, int i) { return (uint8_t)(16 + ramp * 16 + i); }
constexpr int BROWN = 0, SLATE = 1, GREEN = 2, RED = 3, GOLD = 5;
constexpr uint8_t CLEAR = 255;   // transparent in pictures drawn with alpha

constexpr int GLYPH = 8;

// A picture of palette indices being drawn.
struct canvas_t {
    int width, height;
    std::vector<uint8_t> pixels;
    canvas_t(int w, int h, uint8_t fill) : width(w), height(h), pixels((size_t)w * h, fill) {}
    // Pixels outside the picture are dropped without error. The drawing code counts on this: the
    // diagonals of the console background and the half bricks of the tile start left of column 0.
    void Put(int x, int y, uint8_t c) {
        if (x >= 0 && y >= 0 && x < width && y < height) pixels[(size_t)y * width + x] = c;
    }
    // The rectangle is half open: column x1 and row y1 stay untouched, and nothing is drawn when
    // x1 <= x0 or y1 <= y0.
    void Fill(int x0, int y0, int x1, int y1, uint8_t c) {
        for (int y = y0; y < y1; y++)
            for (int x = x0; x < x1; x++) Put(x, y, c);
    }
    // The border is one pixel thick and lies inside the rectangle, so a second Frame one pixel
    // further in makes a double border, as PausePicture does.
    void Frame(int x0, int y0, int x1, int y1, uint8_t c) {
        Fill(x0, y0, x1, y0 + 1, c);
        Fill(x0, y1 - 1, x1, y1, c);
        Fill(x0, y0, x0 + 1, y1, c);
        Fill(x1 - 1, y0, x1, y1, c);
    }
    // Distances are taken from pixel centres, so a whole-number centre lies on the corner where
    // four pixels meet. Disc(12, 12, ...) is therefore symmetric on a 24 x 24 icon.
    void Disc(float cx, float cy, float radius, uint8_t c) {
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++)
                if ((x + 0.5f - cx) * (x + 0.5f - cx) + (y + 0.5f - cy) * (y + 0.5f - cy) <= radius * radius)
                    Put(x, y, c);
    }
    // Text in the font's glyphs, each pixel a scale x scale square of the colour.
    void Text(const std::vector<uint8_t> &font, int x, int y, const std::string &text, int scale, uint8_t c) {
        for (size_t k = 0; k < text.size(); k++) {
            // The cast keeps characters above 127 as codes 128 to 255 instead of negative indices.
            // The low four bits pick the column and the high bits the row: 'M' is 77, so its cell
            // starts at x = 13 * 8 = 104, y = 4 * 8 = 32. Only non-zero font pixels are painted,
            // so the background shows between the strokes.
            const int code = (uint8_t)text[k];
            const int gx = (code & 15) * GLYPH, gy = (code >> 4) * GLYPH;
            for (int row = 0; row < GLYPH; row++)
                for (int col = 0; col < GLYPH; col++)
                    if (font[(size_t)(gy + row) * KIT_FONT_SIDE + gx + col])
                        Fill(x + (int)k * GLYPH * scale + col * scale, y + row * scale,
                             x + (int)k * GLYPH * scale + (col + 1) * scale, y + (row + 1) * scale, c);
        }
    }
    std::string Lump() const { return Kit_PicLump(width, height, pixels); }
};

// Ordered dither between two entries: a fraction t of the pixels take the second.
uint8_t Dither(int x, int y, float t, uint8_t a, uint8_t b) {
    static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    // The half keeps both ends exact: t = 0 picks b nowhere, t = 1 picks it everywhere (16 >
    // 15.5), and t = 0.5 picks it in the 8 cells of 16 whose value is 0 to 7.
    return t * 16 > (float)bayer[y & 3][x & 3] + 0.5f ? b : a;
}

std::string ConsoleBackground(const std::vector<uint8_t> &font) {
    canvas_t c(320, 200, 0);
    for (int y = 0; y < 200; y++) {
        // The whole part picks the ramp entry and the fraction is the dither amount. Row 75 gives
        // 1.5, an even mix of entries 1 and 2; row 199 gives 3.98, so step + 1 never passes 4.
        const float depth = (float)y / 200 * 4;   // four steps of the slate ramp, top to bottom
        const int step = (int)depth;
        for (int x = 0; x < 320; x++) c.Put(x, y, Dither(x, y, depth - (float)step, RAMP(SLATE, step), RAMP(SLATE, step + 1)));
    }
    // Each line moves one pixel right per row, so the starts go back to -200 to cover the lower
    // left corner too. Its shade is step + 1 of the same row, the lighter of the two dithered
    // entries, so a line fades into the background towards the end of each step.
    for (int x = -200; x < 320; x += 16)   // faint diagonal lines
        for (int y = 0; y < 196; y++) c.Put(x + y, y, RAMP(SLATE, 1 + y * 4 / 200));
    // low on the picture, so it shows while the console is only partly down
    c.Text(font, 32 + 2, 140 + 2, "MORVASEN", 4, RAMP(SLATE, 0));
    // This must follow the dark copy drawn 2 pixels down and right, which then remains only as a
    // shadow. Eight letters at scale 4 are 256 wide, so a left edge of 32 centres them in 320.
    c.Text(font, 32, 140, "MORVASEN", 4, RAMP(SLATE, 7));
    c.Fill(0, 196, 320, 198, RAMP(GOLD, 12));
    c.Fill(0, 198, 320, 200, RAMP(GOLD, 6));
    return c.Lump();
}

std::string PausePicture(const std::vector<uint8_t> &font) {
    canvas_t c(128, 32, RAMP(SLATE, 2));
    c.Frame(0, 0, 128, 32, RAMP(GOLD, 12));
    c.Frame(1, 1, 127, 31, RAMP(GOLD, 6));
    c.Text(font, 17, 9, "PAUSED", 2, GREY(3));
    // Six letters at scale 2 are 96 wide, which leaves 16 on each side of the 128; the shadow goes
    // first, one pixel off.
    c.Text(font, 16, 8, "PAUSED", 2, GREY(15));
    return c.Lump();
}

// The disc icon shown while files load: a platter with a hole and a head arm.
std::string DiscIcon() {
    canvas_t c(24, 24, CLEAR);
    // The discs are painted from largest to smallest, each covering the middle of the last. The
    // final one writes CLEAR, which opens the four centre pixels as a hole, and the arm goes on
    // top of them all.
    c.Disc(12, 12, 11, GREY(6));
    c.Disc(12, 12, 9.5f, GREY(10));
    c.Disc(12, 12, 4, GREY(7));
    c.Disc(12, 12, 1.5f, CLEAR);
    c.Fill(17, 3, 19, 13, RAMP(RED, 10));
    return Kit_PicLump(24, 24, c.pixels);
}

std::string BackTile() {
    canvas_t c(64, 64, RAMP(BROWN, 2));   // mortar
    for (int row = 0; row < 4; row++) {
        const int shift = row & 1 ? 16 : 0;
        // Counting from -1 gives the shifted rows their left half brick: with shift 16 it starts
        // at x0 = -16 and Put keeps only columns 0 to 14. In the unshifted rows that brick falls
        // wholly outside.
        for (int brick = -1; brick < 2; brick++) {
            const int x0 = brick * 32 + shift;
            const uint8_t shade = RAMP(BROWN, 4 + (row * 3 + brick + 1) % 3);
            c.Fill(x0 + 1, row * 16 + 1, x0 + 31, row * 16 + 15, shade);
            c.Fill(x0 + 1, row * 16 + 1, x0 + 31, row * 16 + 2, RAMP(BROWN, 7));   // lit top edge
        }
    }
    return Kit_PicLump(64, 64, c.pixels);
}

// The label starts at column 0 and three 8-pixel letters fill the 24 columns exactly; anything
// longer is cut off at the right edge.
std::string LabelIcon(const std::vector<uint8_t> &font, const std::string &label, uint8_t body, uint8_t ink) {
    canvas_t c(24, 24, CLEAR);
    c.Fill(1, 4, 23, 20, body);
    c.Frame(1, 4, 23, 20, GREY(2));
    // This gives five pins, at 3, 7, 11, 15 and 19, each two wide, which leaves three free columns
    // at either side.
    for (int x = 3; x < 22; x += 4) {   // pins above and below
        c.Fill(x, 1, x + 2, 4, GREY(12));
        c.Fill(x, 20, x + 2, 23, GREY(12));
    }
    c.Text(font, 0, 8, label, 1, ink);
    return Kit_PicLump(24, 24, c.pixels);
}

// The slow-frame icon: a shell, a head and four feet.
std::string TurtleIcon() {
    canvas_t c(24, 24, CLEAR);
    for (int foot : {5, 15}) {
        c.Fill(foot, 15, foot + 4, 19, RAMP(GREEN, 6));
    }
    c.Disc(20, 12, 3, RAMP(GREEN, 8));
    // The shell comes after the feet and head so that it covers the places where they join it.
    c.Disc(11, 12, 8, RAMP(GREEN, 4));
    c.Disc(11, 12, 5, RAMP(GREEN, 10));
    c.Put(21, 11, GREY(0));
    return Kit_PicLump(24, 24, c.pixels);
}

KitImage Rgba(int width, int height) {
    KitImage image;
    image.width = width;
    image.height = height;
    // All zeros means black with alpha 0. Crosshair relies on that, as it writes only the lit and
    // rim pixels and leaves the rest clear.
    image.rgba.assign((size_t)width * height * 4, 0);
    return image;
}

void SetPixel(KitImage *image, int x, int y, int r, int g, int b, int a = 255) {
    // Unlike canvas_t::Put this does not clip, so callers must keep x and y inside the image.
    // Channels must lie within 0 to 255, because the casts below would wrap a larger value.
    uint8_t *p = &image->rgba[((size_t)y * image->width + x) * 4];
    p[0] = (uint8_t)r, p[1] = (uint8_t)g, p[2] = (uint8_t)b, p[3] = (uint8_t)a;
}

// A white shape with a black rim on clear, 32 x 16 with its centre at (16, 8): the screen
// draws crosshairs from 16 left of and 8 above the screen's centre, and the rim keeps
// them seen on a light wall.
bool CrosshairLit(int kind, int x, int y) {
    // Offsets run from the pixel's centre to the point (16, 8), which is a corner between pixels.
    // The nearest offsets are -0.5 and 0.5, so a test such as |dx| < 1 selects two columns, 15 and
    // 16, and arms come out two pixels thick.
    const float dx = (float)x + 0.5f - 16, dy = (float)y + 0.5f - 8;
    const float r = std::sqrt(dx * dx + dy * dy);
    if (kind == 0) return r < 1.5f || ((std::fabs(dx) < 1 || std::fabs(dy) < 1) && r > 3 && r < 7);
    // The ring covers radii between 4.5 and 6.5. The centre dot is the four pixels at distance
    // 0.71.
    if (kind == 1) return std::fabs(r - 5.5f) < 1.0f || r < 1;
    // Any kind other than 0 and 1 ends up here, as a cross with an open middle.
    return (std::fabs(dx) < 1 || std::fabs(dy) < 1) && r > 2 && r < 8;
}

KitImage Crosshair(int kind) {
    KitImage image = Rgba(32, 16);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 32; x++) {
            // Lit pixels are settled first, so the rim can never darken the shape itself.
            if (CrosshairLit(kind, x, y)) {
                SetPixel(&image, x, y, 255, 255, 255, 255);
                continue;
            }
            for (int k = 0; k < 8; k++) {
                static const int ring[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {0, 1}, {1, 1}};
                // A pixel belongs to the rim when at least one of its eight neighbours is lit.
                // Neighbours may lie outside the image, as at x = -1, because CrosshairLit
                // computes its answer and reads no pixels.
                if (CrosshairLit(kind, x + ring[k][0], y + ring[k][1])) {
                    SetPixel(&image, x, y, 0, 0, 0, 200);
                    break;
                }
            }
        }
    return image;
}

// The full-screen loading picture and the name plate drawn with it.
KitImage LoadingPicture(const std::vector<uint8_t> &font, int width, int height, const std::string &text, int scale) {
    KitImage image = Rgba(width, height);
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) SetPixel(&image, x, y, 16 + y * 24 / height, 20 + y * 28 / height, 36 + y * 40 / height);
    // The text is centred: "LOADING" at scale 3 is 168 wide, so in 256 x 192 it starts at (44,
    // 84). It has to fit the picture, since SetPixel does not clip.
    const int left = (width - (int)text.size() * GLYPH * scale) / 2, top = (height - GLYPH * scale) / 2;
    for (size_t k = 0; k < text.size(); k++) {
        const int code = (uint8_t)text[k];
        for (int y = 0; y < GLYPH * scale; y++)
            for (int x = 0; x < GLYPH * scale; x++)
                if (font[(size_t)((code >> 4) * GLYPH + y / scale) * KIT_FONT_SIDE + (code & 15) * GLYPH + x / scale])
                    SetPixel(&image, left + (int)k * GLYPH * scale + x, top + y, 243, 205, 56);
    }
    return image;
}

// A soft sky-to-ground gradient that shiny surfaces reflect.
KitImage ShinyTexture() {
    KitImage image = Rgba(32, 32);
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) {
            // Dividing by 31 makes the last row reach t = 1. The glint is a round highlight
            // centred on (10, 9) that falls to about 37 percent where the squared distance is 18.
            // The weights below add up to at most 255 per channel.
            const float t = (float)y / 31, glint = std::exp(-((x - 10) * (x - 10) + (y - 9) * (y - 9)) / 18.0f);
            SetPixel(&image, x, y, (int)(90 + 110 * (1 - t) + 55 * glint), (int)(100 + 100 * (1 - t) + 55 * glint),
                     (int)(120 + 90 * (1 - t) + 45 * glint));
        }
    return image;
}

// Frame n of 32 of the light under water: crossing waves that tile and loop.
KitImage CausticFrame(int n) {
    KitImage image = Rgba(32, 32);
    // Each wave below uses phase a whole number of times, so a frame 32 would equal frame 0 and
    // the loop has no jump. The factors of u and v are whole numbers too, so opposite edges of the
    // texture meet.
    const float tau = 6.2831853f, phase = (float)n / 32;
    for (int y = 0; y < 32; y++)
        for (int x = 0; x < 32; x++) {
            const float u = (float)x / 32, v = (float)y / 32;
            const float w = std::sin(tau * (2 * u + phase)) + std::sin(tau * (3 * v - phase)) +
                            std::sin(tau * (u + v + 2 * phase)) + std::sin(tau * (u - 2 * v - phase));
            // Four sines sum to between -4 and 4, which is scaled to 0 to 1. The cube keeps
            // middling values dark so that only crests shine: w = 0 gives 0.125, a red of 82 out
            // of a possible 214.
            const float bright = std::pow((w + 4) / 8, 3.0f);
            SetPixel(&image, x, y, (int)(64 + 150 * bright), (int)(80 + 160 * bright), (int)(96 + 159 * bright));
        }
    return image;
}

std::string Tga(const KitImage &image) { return Kit_TgaBytes(image, 32, false); }

}  // namespace

std::string Kit_SampleFontArt(void) {
    const std::string path = std::string(MORVASEN_SOURCE_DIR) + "/tools/sample/conchars.txt";
    std::string art = Kit_ReadFile(path);
    // An empty file counts as unreadable as well, so the caller never gets empty art.
    if (art.empty()) throw std::runtime_error("cannot read " + path);
    return art;
}

std::vector<uint8_t> Kit_SampleFontSheet(const std::string &art) {
    std::vector<uint8_t> sheet((size_t)KIT_FONT_SIDE * KIT_FONT_SIDE, 0);
    std::vector<bool> drawn(256, false);
    std::istringstream in(art);
    std::string line;
    int line_number = 0;
    // It always throws, so the checks below need no return after it. The line number is captured
    // by reference and is the last line read at that moment.
    auto fail = [&](const std::string &why) {
        throw std::runtime_error("font art line " + std::to_string(line_number) + ": " + why);
    };
    while (std::getline(in, line)) {
        line_number++;
        // Blank lines and comments are skipped only here, between bands. Inside a band the next
        // eight lines are all taken as pixel rows, where a leading '#' is a lit pixel.
        if (line.empty() || line[0] == '#') continue;
        if (line[0] != ':') fail("a band starts with \": N\"");
        const int first = std::atoi(line.c_str() + 1);
        int cells = -1;
        for (int row = 0; row < GLYPH; row++) {
            if (!std::getline(in, line)) fail("the band ends early");
            line_number++;
            // A row of n cells has 8n pixels and n - 1 separators, 9n - 1 characters in all. A
            // length of 17 gives n = 2 and passes; 16 gives n = 1, which would need 8, and fails.
            // An empty row gives n = 0 and fails as well.
            const int count = (int)(line.size() + 1) / (GLYPH + 1);
            if (line.size() != (size_t)count * (GLYPH + 1) - 1 || (cells >= 0 && count != cells))
                fail("rows of a band are cells of 8 and one blank between them");
            cells = count;
            // This has to come before the writes below, as the code indexes both drawn and the
            // sheet. A band of 16 cells may start at 240 at the latest.
            if (first < 0 || first + cells > 256) fail("glyphs beyond 255");
            for (int k = 0; k < cells; k++) {
                const int code = first + k;
                // A glyph counts as drawn even if all its pixels are '.', so the art can keep a
                // glyph from 128 up blank instead of getting the gold copy.
                drawn[code] = true;
                for (int col = 0; col < GLYPH; col++) {
                    const char p = line[(size_t)k * (GLYPH + 1) + col];
                    if (p != '#' && p != '.') fail("a pixel is '#' or '.'");
                    sheet[(size_t)((code >> 4) * GLYPH + row) * KIT_FONT_SIDE + (code & 15) * GLYPH + col] =
                        p == '#' ? KIT_FONT_WHITE : 0;
                }
            }
        }
    }
    // This runs after all bands are read, since a low glyph may come anywhere in the art. Glyph
    // 193, if not drawn, becomes a gold 65; if the low glyph is missing too, the copy stays blank.
    for (int code = 128; code < 256; code++) {
        if (drawn[code]) continue;
        const int low = code - 128;
        for (int row = 0; row < GLYPH; row++)
            for (int col = 0; col < GLYPH; col++) {
                const uint8_t p = sheet[(size_t)((low >> 4) * GLYPH + row) * KIT_FONT_SIDE + (low & 15) * GLYPH + col];
                sheet[(size_t)((code >> 4) * GLYPH + row) * KIT_FONT_SIDE + (code & 15) * GLYPH + col] =
                    p ? KIT_FONT_GOLD : 0;
            }
    }
    return sheet;
}

std::vector<KitLump> Kit_SampleScreenLumps(const std::vector<uint8_t> &font) {
    return {
        {"conchars", KIT_LUMP_RAW, std::string(font.begin(), font.end())},
        {"disc", KIT_LUMP_PICTURE, DiscIcon()},
        {"backtile", KIT_LUMP_PICTURE, BackTile()},
        {"ram", KIT_LUMP_PICTURE, LabelIcon(font, "RAM", RAMP(GREEN, 5), GREY(15))},
        {"net", KIT_LUMP_PICTURE, LabelIcon(font, "NET", GREY(3), RAMP(RED, 14))},
        {"turtle", KIT_LUMP_PICTURE, TurtleIcon()},
    };
}

std::string Kit_SampleGfxWadBytes(const std::vector<uint8_t> &font) {
    std::vector<KitLump> lumps = Kit_StandardGfxLumps();
    std::vector<KitLump> own = Kit_SampleScreenLumps(font);
    for (KitLump &bar : Kit_StatusBarLumps()) own.push_back(bar);
    // Lumps are replaced by name in place, so the standard wad keeps its order and count, and a
    // picture whose name it lacks is left out. If two share a name the later one wins, which puts
    // the status bar's after the screen's.
    for (const KitLump &designed : own)
        for (KitLump &lump : lumps)
            if (lump.name == designed.name) lump = designed;
    return Kit_WadBytes("WAD2", lumps);
}

std::vector<KitPicFile> Kit_SampleScreenFiles(const std::vector<uint8_t> &font) {
    std::vector<KitPicFile> files = {
        {"gfx/conback.lmp", ConsoleBackground(font)},
        {"gfx/pause.lmp", PausePicture(font)},
        {"gfx/mapshots/blankpic.tga", Tga(LoadingPicture(font, 256, 192, "LOADING", 3))},
        {"gfx/mapshots/blankname.tga", Tga(LoadingPicture(font, 256, 128, "MORVASEN", 2))},
        {"gfx/crosshairs/dot.tga", Tga(Crosshair(0))},
        {"gfx/crosshairs/ring.tga", Tga(Crosshair(1))},
        {"gfx/crosshairs/cross.tga", Tga(Crosshair(2))},
        {"textures/shiny.tga", Tga(ShinyTexture())},
    };
    // crosshair 1 a yellow dot in a broken cross, 2 the built-in plus in pale yellow, 3 a green
    // ring, 4 a red open cross; the screen draws slot crosshair - 1
    files.push_back({"scripts/crosshair.txt",
                     "0\n{\n  file gfx/crosshairs/dot\n  set xsize 32\n  set ysize 16\n  set alpha 1\n"
                     "  set red 1\n  set green 0.9\n  set blue 0.3\n}\n"
                     "1\n{\n  set xsize 32\n  set ysize 32\n  set alpha 0.9\n  set red 1\n  set green 1\n"
                     "  set blue 0.6\n}\n"
                     "2\n{\n  file gfx/crosshairs/ring\n  set xsize 32\n  set ysize 16\n  set alpha 0.9\n"
                     "  set red 0.3\n  set green 1\n  set blue 0.3\n}\n"
                     "3\n{\n  file gfx/crosshairs/cross\n  set xsize 32\n  set ysize 16\n  set alpha 1\n"
                     "  set red 1\n  set green 0.3\n  set blue 0.2\n}\n"});
    char name[64];
    // The frame numbers 0 to 31 go both into the file name and into the wave phase, so the count
    // must stay the 32 that CausticFrame divides by.
    for (int n = 0; n < 32; n++) {
        snprintf(name, sizeof(name), "textures/caustics/caust%i.tga", n);
        files.push_back({name, Tga(CausticFrame(n))});
    }
    return files;
}

// WAD2 and WAD3 files: the graphics wad on the hunk with its lump directory, and the
// WAD3 texture index whose textures are read from their open files and expanded to RGBA.
#include "core/wad.h"

#include <cstdlib>
#include <cstring>

#include "core/console.h"
#include "core/files.h"
#include "core/sys.h"
#include "core/zone.h"
#include "render/render.h"

// Keeps two separate stores of lumps. The graphics wad is loaded whole, checked once and then used
// through pointers into it, with any fault being fatal. Texture wads leave only an index in
// memory: W_LoadTextureWadFile records where each lump lies, and W_GetTexture later reads it from
// the stream kept open and expands it, with faults reported on the console and skipped. Names go
// through W_NormalizeName on the way in and on lookup, since both stores compare fixed-length
// bytes. W_ClearTextureIndex empties the texture side only.
int wad_numlumps;
lumpinfo_t *wad_lumps;
byte *wad_base;

// Texture wads stay open for the whole run; loading one again (the next map naming
// it) reuses its stream instead of opening another.
struct texwadfile_t {
    char name[MAX_OSPATH];
    FILE *stream;
    int64_t base;     // where the wad starts in the stream (a pack holds it inside)
    int64_t length;
};

static texwadfile_t texwad_files[MAX_TEXWAD_FILES];
static int texwad_numfiles;
static texwadentry_t texwad_entries[MAX_TEXWAD_ENTRIES];
static int texwad_numentries;   // slots in use, filled from the first

// Name index over the slots: names are unique in the slots, so a hash lookup finds the
// same slot as a scan from the first.
static constexpr int TEXWAD_INDEX_SIZE = MAX_TEXWAD_ENTRIES * 2;
// Holds slot numbers, or -1 for an empty position. Having twice as many positions as slots keeps
// at least half of them empty, so a search always ends; the size must be a power of two for the
// masking in W_IndexPosition.
static int16_t texwad_index[TEXWAD_INDEX_SIZE];
static bool texwad_index_ready;

// Lowers A to Z and fills the rest with zeros, so equal names are equal over all WAD_NAME_LEN
// bytes. A name that fills the field has no terminator, so out is not a C string.
void W_NormalizeName(const char *in, char *out) {
    int i = 0;
    for (; i < WAD_NAME_LEN && in[i]; i++) {
        char c = in[i];
        out[i] = (c >= 'A' && c <= 'Z') ? (char)(c + ('a' - 'A')) : c;
    }
    for (; i < WAD_NAME_LEN; i++) out[i] = 0;
}

// Rewrites the two sizes from little-endian to the machine's own order, in place. It should run
// once per picture: where the orders differ, a second run would swap them back.
void W_SwapPicHeader(void *picture) {
    byte *p = (byte *)picture;
    int32_t size[2] = {LE_Long(p), LE_Long(p + 4)};
    memcpy(p, size, sizeof(size));
}

void W_LoadWadFile(const char *path) {
    byte *data = COM_LoadIntoHunk(path);
    if (!data) Sys_Fatal("W_LoadWadFile: couldn't load %s", path);
    int64_t length = com_filesize;
    if (length < WAD_HEADER_SIZE || memcmp(data, "WAD2", 4))
        Sys_Fatal("Wad file %s doesn't have WAD2 id\n", path);

    int32_t count = LE_Long(data + 4);
    int32_t dirofs = LE_Long(data + 8);
    if (!COM_SpanFits(dirofs, count, WAD_LUMPINFO_SIZE, length))
        Sys_Fatal("W_LoadWadFile: %s has a directory outside the file (%i lumps at %i)", path,
                  count, dirofs);

    // An empty directory still gets one entry, so the allocation is never of size zero.
    lumpinfo_t *lumps =
        (lumpinfo_t *)Hunk_AllocName((count > 0 ? count : 1) * (int)sizeof(lumpinfo_t), "gfx");
    for (int i = 0; i < count; i++) {
        const byte *e = data + dirofs + (int64_t)i * WAD_LUMPINFO_SIZE;
        lumpinfo_t *l = &lumps[i];
        l->filepos = LE_Long(e);
        l->disksize = LE_Long(e + 4);
        l->size = LE_Long(e + 8);
        l->type = (char)e[12];
        l->compression = (char)e[13];
        l->pad1 = l->pad2 = 0;
        W_NormalizeName((const char *)e + 16, l->name);
        // A full-length name has no terminator, so the messages need this copy.
        char shown[WAD_NAME_LEN + 1];
        memcpy(shown, l->name, WAD_NAME_LEN);
        shown[WAD_NAME_LEN] = 0;
        // Both sizes are checked, as they come from separate fields of the file. Lookups later
        // hand out pointers without checking again.
        if (!COM_SpanFits(l->filepos, l->size, 1, length) || !COM_SpanFits(l->filepos, l->disksize, 1, length))
            Sys_Fatal("W_LoadWadFile: lump %s of %s lies outside the file", shown, path);
        if (l->type != TYP_PICTURE) continue;
        byte *pic = data + l->filepos;
        if (l->size < 8)
            Sys_Fatal("W_LoadWadFile: picture %s of %s is too short", shown, path);
        int32_t width = LE_Long(pic), height = LE_Long(pic + 4);
        // The pixels follow the 8 bytes of sizes: a 320 x 200 picture needs a lump of at least
        // 64008 bytes.
        if (height < 0 || !COM_SpanFits(8, height, width, l->size))
            Sys_Fatal("W_LoadWadFile: picture %s of %s (%i x %i) is larger than its lump", shown,
                      path, width, height);
        // Comes after the sizes were read above, as that reading expects the file's byte order.
        W_SwapPicHeader(pic);
    }
    // Published only when the whole directory has passed, so a sys_fatal_hook that throws leaves
    // the previous wad in use.
    wad_base = data;
    wad_numlumps = count;
    wad_lumps = lumps;
}

// Scans from the first lump, so of two with the same name the earlier one is found. A missing name
// is fatal, and the result is never null.
lumpinfo_t *W_GetLumpinfo(const char *name) {
    char clean[WAD_NAME_LEN];
    W_NormalizeName(name, clean);
    for (int i = 0; i < wad_numlumps; i++)
        if (!memcmp(clean, wad_lumps[i].name, WAD_NAME_LEN)) return &wad_lumps[i];
    Sys_Fatal("W_GetLumpinfo: %s not found", name);
}

// Points into the loaded wad itself: nothing is copied, and the caller must not free it.
void *W_LumpData(const char *name) { return wad_base + W_GetLumpinfo(name)->filepos; }

void *W_GetLumpNum(int number) {
    if (number < 0 || number >= wad_numlumps) Sys_Fatal("W_GetLumpNum: bad number: %i", number);
    return wad_base + wad_lumps[number].filepos;
}

// ---- WAD3 texture index ----

static uint32_t W_HashName(const char *name) {
    // Expects a normalized name, since a capital letter would give another hash than the one
    // stored. The multiplication wraps by design of unsigned arithmetic.
    uint32_t h = 2166136261u;
    for (int i = 0; i < WAD_NAME_LEN && name[i]; i++) h = (h ^ (byte)name[i]) * 16777619u;
    return h;
}

// The index position holding the name, or the empty position where it would go.
static int W_IndexPosition(const char *name) {
    if (!texwad_index_ready) {
        // Bytes of 0xff make every int16_t -1, the mark of an empty position.
        memset(texwad_index, 0xff, sizeof(texwad_index));
        texwad_index_ready = true;
    }
    // A taken position with another name sends the search to the next one, wrapping from the last
    // to the first.
    for (uint32_t i = W_HashName(name) & (TEXWAD_INDEX_SIZE - 1);; i = (i + 1) & (TEXWAD_INDEX_SIZE - 1)) {
        int slot = texwad_index[i];
        if (slot < 0 || !memcmp(texwad_entries[slot].name, name, WAD_NAME_LEN)) return (int)i;
    }
}

void W_ClearTextureIndex(void) {
    for (int i = 0; i < texwad_numfiles; i++)
        if (texwad_files[i].stream) fclose(texwad_files[i].stream);
    memset(texwad_files, 0, sizeof(texwad_files));
    memset(texwad_entries, 0, sizeof(texwad_entries));
    texwad_numfiles = 0;
    texwad_numentries = 0;
    // The old positions refer to slots that are now cleared, so the next search has to refill the
    // index.
    texwad_index_ready = false;
}

// Seeks before every read, so textures can be taken from a shared stream in any order. A short
// read counts as failure.
static bool W_ReadAt(FILE *stream, int64_t position, void *dest, int64_t count) {
    if (fseek(stream, (long)position, SEEK_SET)) return false;
    return fread(dest, 1, (size_t)count, stream) == (size_t)count;
}

void W_LoadTextureWadFile(const char *path, bool complain) {
    // Stays -1 for a wad not seen before, which also marks the stream as one to close on failure.
    int wad = -1;
    for (int i = 0; i < texwad_numfiles; i++)
        if (!strcmp(texwad_files[i].name, path)) wad = i;

    FILE *stream;
    int64_t base, length;
    if (wad >= 0) {
        stream = texwad_files[wad].stream;
        base = texwad_files[wad].base;
        length = texwad_files[wad].length;
    } else {
        length = COM_OpenFileStream(path, &stream);
        if (!stream) {
            if (complain) Con_Message("W_LoadTextureWadFile: couldn't find %s\n", path);
            return;
        }
        // The stream is positioned where the wad's data begins, which inside a pack is not 0; all
        // offsets in the wad count from here.
        base = ftell(stream);
    }
    // a stream opened here and not kept is closed on every way out
    auto give_up = [&]() {
        if (wad < 0) fclose(stream);
    };

    byte header[WAD_HEADER_SIZE];
    if (length < WAD_HEADER_SIZE || !W_ReadAt(stream, base, header, WAD_HEADER_SIZE)) {
        Con_Message("W_LoadTextureWadFile: unable to read wad header");
        give_up();
        return;
    }
    // Only a warning: loading goes on, and the checks below decide whether the directory is
    // usable.
    if (memcmp(header, "WAD3", 4))
        Con_Message("W_LoadTextureWadFile: Wad file %s doesn't have WAD3 id\n", path);
    int32_t count = LE_Long(header + 4);
    int32_t dirofs = LE_Long(header + 8);
    if (count < 1 || count > MAX_TEXWAD_ENTRIES) {
        Con_Message("W_LoadTextureWadFile: invalid number of lumps (%i)\n", count);
        give_up();
        return;
    }
    // This seek also places the stream for the table's fread below, so nothing may move the stream
    // in between.
    if (dirofs < 0 || dirofs > length || fseek(stream, (long)(base + dirofs), SEEK_SET)) {
        Con_Message("W_LoadTextureWadFile: unable to seek to lump table");
        give_up();
        return;
    }
    int64_t tablesize = (int64_t)count * WAD_LUMPINFO_SIZE;
    byte *table = (byte *)malloc((size_t)tablesize);
    if (!table) {
        Con_Message("W_LoadTextureWadFile: unable to allocate temporary memory for lump table");
        give_up();
        return;
    }
    if (!COM_SpanFits(dirofs, count, WAD_LUMPINFO_SIZE, length) || fread(table, 1, (size_t)tablesize, stream) != (size_t)tablesize) {
        Con_Message("W_LoadTextureWadFile: unable to read lump table");
        free(table);
        give_up();
        return;
    }

    // A new wad is recorded only after its directory has been read, so a rejected one uses up no
    // file slot.
    if (wad < 0) {
        if (texwad_numfiles == MAX_TEXWAD_FILES) {
            Con_Message("W_LoadTextureWadFile: too many texture wads, %s not added\n", path);
            free(table);
            fclose(stream);
            return;
        }
        wad = texwad_numfiles++;
        texwadfile_t *f = &texwad_files[wad];
        Str_CopyBounded(f->name, path, sizeof(f->name));
        f->stream = stream;
        f->base = base;
        f->length = length;
    }

    for (int i = 0; i < count; i++) {
        const byte *e = table + i * WAD_LUMPINFO_SIZE;
        int32_t filepos = LE_Long(e);
        int32_t disksize = LE_Long(e + 4);
        char name[WAD_NAME_LEN];
        W_NormalizeName((const char *)e + 16, name);
        // One bad lump is skipped alone; the rest of the wad is still indexed.
        if (!COM_SpanFits(filepos, disksize, 1, length)) {
            Con_DevMessage("W_LoadTextureWadFile: lump %.16s of %s lies outside the file\n", name,
                           path);
            continue;
        }
        int position = W_IndexPosition(name);
        int slot = texwad_index[position];
        if (slot < 0) {
            // A full table ends the loop; the entries placed so far remain.
            if (texwad_numentries == MAX_TEXWAD_ENTRIES) break;
            slot = texwad_numentries++;
            texwad_index[position] = (int16_t)slot;
            memcpy(texwad_entries[slot].name, name, WAD_NAME_LEN);
        }
        // Also reached for a name already known, so the wad loaded last provides the texture.
        // Within one wad the later lump wins.
        texwad_entries[slot].wad = wad;
        texwad_entries[slot].filepos = filepos;
        texwad_entries[slot].size = disksize;
    }
    free(table);
}

// The expansion with its checks; false when the lump's sizes or offsets do not fit.
static bool W_ExpandChecked(const byte *miptex, int length, byte **out) {
    *out = nullptr;
    // Cleared first, so every failing way out leaves a size of 0 x 0.
    image_width = image_height = 0;
    if (!miptex || length < MIPTEX_HEADER_SIZE) return false;
    int32_t width = LE_Long(miptex + 16);
    int32_t height = LE_Long(miptex + 20);
    int32_t offset = LE_Long(miptex + 24);
    if (width <= 0 || height <= 0 || offset < 0) return false;
    int64_t pixels = (int64_t)width * height;
    if (!COM_SpanFits(offset, height, width, length)) return false;   // also keeps the next product small
    // Four levels, each a quarter of the one before, add up to 85/64 of the first. A 64 x 64
    // texture at offset 40 has 4096 pixels and 5440 bytes of levels, so its palette starts at 5482
    // and the lump must hold at least 6250 bytes.
    int64_t palette = offset + pixels * 85 / 64 + 2;   // after the four mip levels and the colour count
    if (!COM_SpanFits(palette, 768, 1, length)) return false;

    byte *rgba = (byte *)malloc((size_t)(pixels * 4));
    // Running out of memory returns true with a null image, so W_GetTexture does not report the
    // file as corrupt.
    if (!rgba) return true;
    image_width = width;
    image_height = height;
    const byte *src = miptex + offset;
    const byte *pal = miptex + palette;
    // A name starting with a brace marks a texture with holes: its pixels of index 255 become
    // fully transparent.
    bool fence = miptex[0] == '{';
    for (int64_t i = 0; i < pixels; i++) {
        int index = src[i];
        byte *d = rgba + i * 4;
        if (fence && index == 255) {
            d[0] = d[1] = d[2] = d[3] = 0;
        } else {
            d[0] = pal[index * 3];
            d[1] = pal[index * 3 + 1];
            d[2] = pal[index * 3 + 2];
            d[3] = 255;
        }
    }
    *out = rgba;
    return true;
}

// Returns a malloc block the caller has to free, or null for a bad lump as well as for lack of
// memory.
byte *W_ExpandWad3Texture(const byte *miptex, int length) {
    byte *rgba;
    W_ExpandChecked(miptex, length, &rgba);
    return rgba;
}

byte *W_GetTexture(const char *name) {
    char clean[WAD_NAME_LEN];
    W_NormalizeName(name, clean);
    // With no entries the search is skipped; otherwise an unknown name lands on an empty position,
    // whose -1 gives the same result.
    int slot = texwad_numentries ? texwad_index[W_IndexPosition(clean)] : -1;
    if (slot < 0) {
        image_width = image_height = 0;
        return nullptr;
    }
    const texwadentry_t *t = &texwad_entries[slot];
    const texwadfile_t *f = &texwad_files[t->wad];
    // A lump of size 0 still gets a byte, so a null pointer can only mean lack of memory. Its
    // length then fails the header check in W_ExpandChecked.
    byte *lump = (byte *)malloc(t->size > 0 ? (size_t)t->size : 1);
    if (!lump || !W_ReadAt(f->stream, f->base + t->filepos, lump, t->size)) {
        free(lump);
        Con_Message("W_GetTexture: corrupt WAD3 file");
        image_width = image_height = 0;
        return nullptr;
    }
    byte *rgba;
    if (!W_ExpandChecked(lump, t->size, &rgba)) Con_Message("W_GetTexture: corrupt WAD3 file");
    // The pixels were copied into their own block, so the raw lump can go; the caller frees the
    // returned image.
    free(lump);
    return rgba;
}

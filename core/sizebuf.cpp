// Size buffers, message writing and reading, byte order.
// Every received message is read through the one cursor msg_read over net_msgbuf.
#include "core/sizebuf.h"
#include "core/sys.h"
#include "core/zone.h"
#include "core/console.h"

#include <cmath>
#include <cstring>

sizebuf_t net_msgbuf;
msgread_t msg_read;

// ---- buffers ----

void SZ_Create(sizebuf_t *buf, int size) {
    if (size < 1024) size = 1024;
    buf->data = (byte *)Hunk_AllocName(size, "sizebuf");
    buf->maxsize = size;
    buf->cursize = 0;
}

void SZ_Reset(sizebuf_t *buf) { buf->cursize = 0; }

void SZ_Empty(sizebuf_t *buf) { buf->cursize = 0; }

void *SZ_GetSpace(sizebuf_t *buf, int length) {
    if (length < 0) Sys_Fatal("SZ_GetSpace: bad length %i", length);
    if ((int64_t)buf->cursize + length > buf->maxsize) {
        if (!buf->allow_overflow) Sys_Fatal("SZ_GetSpace: overflow without allowoverflow set");
        if (length > buf->maxsize) Sys_Fatal("SZ_GetSpace: %i is > full buffer size", length);
        buf->overflowed = 1;
        Con_Message("SZ_GetSpace: overflow");
        SZ_Reset(buf);
    }
    void *space = buf->data + buf->cursize;
    buf->cursize += length;
    return space;
}

void SZ_Append(sizebuf_t *buf, const void *data, int length) {
    void *space = SZ_GetSpace(buf, length);
    if (length) memcpy(space, data, (size_t)length);
}

static int SZ_TextLength(const char *text) {
    size_t len = strlen(text);
    if (len >= (size_t)INT32_MAX) Sys_Fatal("SZ_GetSpace: %i is > full buffer size", INT32_MAX);
    return (int)len;
}

void SZ_AppendText(sizebuf_t *buf, const char *text) {
    int len = SZ_TextLength(text);
    if (buf->cursize == 0 || buf->data[buf->cursize - 1] != 0) {
        memcpy(SZ_GetSpace(buf, len + 1), text, (size_t)len + 1);
    } else {
        // join onto the zero that ends the buffer's last text
        byte *space = (byte *)SZ_GetSpace(buf, len);
        if (space != buf->data) {
            memcpy(space - 1, text, (size_t)len + 1);
            return;
        }
        // the buffer overflowed and restarted: the text and its zero go at the start,
        // as far as they fit
        if (len < buf->maxsize) {
            buf->cursize++;
            memcpy(space, text, (size_t)len + 1);
        } else {
            memcpy(space, text, (size_t)len);
        }
    }
}

// ---- writers ----

// Game-code floats can hold anything: convert through 64 bits so that out-of-range
// values are cut to their width instead of being undefined.
static inline int64_t Msg_Truncate(double value) {
    if (std::isnan(value)) return 0;
    if (value >= 9.2e18) return INT64_MAX;
    if (value <= -9.2e18) return INT64_MIN;
    return (int64_t)value;
}

void Msg_PutChar(sizebuf_t *buf, int value) {
    byte *p = (byte *)SZ_GetSpace(buf, 1);
    p[0] = (byte)value;
}

void Msg_PutByte(sizebuf_t *buf, int value) {
    byte *p = (byte *)SZ_GetSpace(buf, 1);
    p[0] = (byte)value;
}

void Msg_PutShort(sizebuf_t *buf, int value) {
    byte *p = (byte *)SZ_GetSpace(buf, 2);
    p[0] = (byte)value;
    p[1] = (byte)(value >> 8);
}

void Msg_PutLong(sizebuf_t *buf, int32_t value) {
    byte *p = (byte *)SZ_GetSpace(buf, 4);
    uint32_t v = (uint32_t)value;
    p[0] = (byte)v;
    p[1] = (byte)(v >> 8);
    p[2] = (byte)(v >> 16);
    p[3] = (byte)(v >> 24);
}

void Msg_PutFloat(sizebuf_t *buf, float value) {
    float wire = conv_little_float(value);
    memcpy(SZ_GetSpace(buf, 4), &wire, 4);
}

void Msg_PutString(sizebuf_t *buf, const char *text) {
    if (!text)
        SZ_Append(buf, "", 1);
    else
        SZ_Append(buf, text, SZ_TextLength(text) + 1);
}

void Msg_PutCoord(sizebuf_t *buf, float value) {
    Msg_PutShort(buf, (int)(Msg_Truncate((double)value * 8.0) & 0xffff));
}

void Msg_PutAngle(sizebuf_t *buf, float value) {
    double scaled = (double)value * 256.0 / 360.0;
    scaled += scaled >= 0 ? 0.5 : -0.5;
    Msg_PutByte(buf, (int)(Msg_Truncate(scaled) & 255));
}

// ---- readers ----

void Msg_RewindRead(void) {
    msg_read.readcount = 0;
    msg_read.badread = 0;
    Con_DevMessage("Reseted reading counter...\n");
}

// True when `need` more bytes are there; else flags the bad read.
static inline bool Msg_Have(int need) {
    if (msg_read.readcount < 0 || (int64_t)msg_read.readcount + need > net_msgbuf.cursize) {
        msg_read.badread = 1;
        return false;
    }
    return true;
}

int Msg_GetChar(void) {
    if (!Msg_Have(1)) return -1;
    return (signed char)net_msgbuf.data[msg_read.readcount++];
}

int Msg_GetByte(void) {
    if (!Msg_Have(1)) return -1;
    return net_msgbuf.data[msg_read.readcount++];
}

int Msg_GetShort(void) {
    if (!Msg_Have(2)) return -1;
    const byte *p = net_msgbuf.data + msg_read.readcount;
    msg_read.readcount += 2;
    return LE_Short(p);
}

int32_t Msg_GetLong(void) {
    if (!Msg_Have(4)) return -1;
    const byte *p = net_msgbuf.data + msg_read.readcount;
    msg_read.readcount += 4;
    return LE_Long(p);
}

float Msg_GetFloat(void) {
    if (!Msg_Have(4)) return -1;
    int32_t word;
    memcpy(&word, net_msgbuf.data + msg_read.readcount, 4);
    msg_read.readcount += 4;
    return Float_FromBits((uint32_t)conv_little_long(word));
}

const char *Msg_GetString(void) {
    // Only a zero byte or the end of the message ends a string: a byte 255 is a character,
    // or the rest of the message would be parsed out of step.
    static char text[2048];
    int len = 0;
    while (len < (int)sizeof(text) - 1) {
        if (!Msg_Have(1)) break;
        byte c = net_msgbuf.data[msg_read.readcount++];
        if (!c) break;
        text[len++] = (char)c;
    }
    text[len] = 0;
    return text;
}

float Msg_GetCoord(void) { return Msg_GetShort() * 0.125f; }

float Msg_GetAngle(void) { return Msg_GetChar() * (360.0f / 256.0f); }

// ---- byte order ----

int16_t Endian_KeepShort(int16_t value) { return value; }
int16_t Endian_SwapShort(int16_t value) {
    uint16_t v = (uint16_t)value;
    return (int16_t)(uint16_t)((v >> 8) | (v << 8));
}
int32_t Order_LittleLong(int32_t value) { return value; }
int32_t Endian_SwapLong(int32_t value) {
    uint32_t v = (uint32_t)value;
    return (int32_t)((v >> 24) | ((v >> 8) & 0xff00) | ((v << 8) & 0xff0000) | (v << 24));
}
float Order_KeepFloat(float value) { return value; }
float Order_SwapFloat(float value) {
    return Float_FromBits((uint32_t)Endian_SwapLong((int32_t)Float_ToBits(value)));
}

// Set for a little-endian host until COM_Startup tests the host, so that nothing
// called before it meets an empty slot.
int16_t (*conv_big_short)(int16_t) = Endian_SwapShort;
int16_t (*conv_little_short)(int16_t) = Endian_KeepShort;
int32_t (*conv_big_long)(int32_t) = Endian_SwapLong;
int32_t (*conv_little_long)(int32_t) = Order_LittleLong;
float (*conv_big_float)(float) = Order_SwapFloat;
float (*conv_little_float)(float) = Order_KeepFloat;

void COM_InstallByteOrder(void) {
    const byte probe[2] = {1, 0};
    int16_t word;
    memcpy(&word, probe, 2);
    if (word == 1) {
        conv_big_short = Endian_SwapShort;
        conv_little_short = Endian_KeepShort;
        conv_big_long = Endian_SwapLong;
        conv_little_long = Order_LittleLong;
        conv_big_float = Order_SwapFloat;
        conv_little_float = Order_KeepFloat;
    } else {
        conv_big_short = Endian_KeepShort;
        conv_little_short = Endian_SwapShort;
        conv_big_long = Order_LittleLong;
        conv_little_long = Endian_SwapLong;
        conv_big_float = Order_KeepFloat;
        conv_little_float = Order_SwapFloat;
    }
}

float Float_FromBits(uint32_t bits) {
    float value;
    memcpy(&value, &bits, 4);
    return value;
}

uint32_t Float_ToBits(float value) {
    uint32_t bits;
    memcpy(&bits, &value, 4);
    return bits;
}

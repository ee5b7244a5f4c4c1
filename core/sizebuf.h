// Size buffers, the wire encodings of the game protocol and the one read cursor
// over the received-message buffer; byte-order converters.
#pragma once

#include "core/common.h"

struct sizebuf_t {
    int32_t allow_overflow;   // an overflow empties the buffer instead of ending the program
    int32_t overflowed;       // set by an overflow; the owner reads and clears it
    byte *data;
    int32_t maxsize;
    int32_t cursize;
};

struct msgread_t {
    int32_t readcount;
    int32_t badread;
};

constexpr int NET_MAXMESSAGE = 16384;
extern sizebuf_t net_msgbuf;   // every driver leaves each received message here
extern msgread_t msg_read;

void SZ_Create(sizebuf_t *buf, int size);
void SZ_Reset(sizebuf_t *buf);
void SZ_Empty(sizebuf_t *buf);
void *SZ_GetSpace(sizebuf_t *buf, int length);
void SZ_Append(sizebuf_t *buf, const void *data, int length);
void SZ_AppendText(sizebuf_t *buf, const char *text);

void Msg_PutChar(sizebuf_t *buf, int value);
void Msg_PutByte(sizebuf_t *buf, int value);
void Msg_PutShort(sizebuf_t *buf, int value);
void Msg_PutLong(sizebuf_t *buf, int32_t value);
void Msg_PutFloat(sizebuf_t *buf, float value);
void Msg_PutString(sizebuf_t *buf, const char *text);
void Msg_PutCoord(sizebuf_t *buf, float value);
void Msg_PutAngle(sizebuf_t *buf, float value);

void Msg_RewindRead(void);
int Msg_GetChar(void);
int Msg_GetByte(void);
int Msg_GetShort(void);
int32_t Msg_GetLong(void);
float Msg_GetFloat(void);
const char *Msg_GetString(void);
float Msg_GetCoord(void);
float Msg_GetAngle(void);

// Byte-order converter slots, installed by COM_Startup.
extern int16_t (*conv_big_short)(int16_t);
extern int16_t (*conv_little_short)(int16_t);
extern int32_t (*conv_big_long)(int32_t);
extern int32_t (*conv_little_long)(int32_t);
extern float (*conv_big_float)(float);
extern float (*conv_little_float)(float);
void COM_InstallByteOrder(void);
int16_t Endian_KeepShort(int16_t value);
int16_t Endian_SwapShort(int16_t value);
int32_t Order_LittleLong(int32_t value);
int32_t Endian_SwapLong(int32_t value);
float Order_KeepFloat(float value);
float Order_SwapFloat(float value);

// Bit copies between floats and 32-bit words.
float Float_FromBits(uint32_t bits);
uint32_t Float_ToBits(float value);

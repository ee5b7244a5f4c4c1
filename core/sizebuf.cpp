// Size buffers, message writing and reading, byte order.
// Not built yet: the unit's entry points have empty bodies until its code lands here.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "core/sizebuf.h"

sizebuf_t net_msgbuf;
msgread_t msg_read;

void SZ_Create(sizebuf_t *buf, int size) {}
void SZ_Reset(sizebuf_t *buf) {}
void SZ_Empty(sizebuf_t *buf) {}
void * SZ_GetSpace(sizebuf_t *buf, int length) { return nullptr; }
void SZ_Append(sizebuf_t *buf, const void *data, int length) {}
void SZ_AppendText(sizebuf_t *buf, const char *text) {}
void Msg_PutChar(sizebuf_t *buf, int value) {}
void Msg_PutByte(sizebuf_t *buf, int value) {}
void Msg_PutShort(sizebuf_t *buf, int value) {}
void Msg_PutLong(sizebuf_t *buf, int32_t value) {}
void Msg_PutFloat(sizebuf_t *buf, float value) {}
void Msg_PutString(sizebuf_t *buf, const char *text) {}
void Msg_PutCoord(sizebuf_t *buf, float value) {}
void Msg_PutAngle(sizebuf_t *buf, float value) {}
void Msg_RewindRead(void) {}
int Msg_GetChar(void) { return 0; }
int Msg_GetByte(void) { return 0; }
int Msg_GetShort(void) { return 0; }
int32_t Msg_GetLong(void) { return 0; }
float Msg_GetFloat(void) { return 0; }
const char * Msg_GetString(void) { return nullptr; }
float Msg_GetCoord(void) { return 0; }
float Msg_GetAngle(void) { return 0; }
int16_t (*conv_big_short)(int16_t) = nullptr;
int16_t (*conv_little_short)(int16_t) = nullptr;
int32_t (*conv_big_long)(int32_t) = nullptr;
int32_t (*conv_little_long)(int32_t) = nullptr;
float (*conv_big_float)(float) = nullptr;
float (*conv_little_float)(float) = nullptr;
void COM_InstallByteOrder(void) {}
float Float_FromBits(uint32_t bits) { return 0; }
uint32_t Float_ToBits(float value) { return 0; }

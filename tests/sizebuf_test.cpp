// Size buffers and the wire encodings: bytes written, values read back, the bad-read
// flag at the end of a message, overflow handling and the byte-order slots.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/common.h"
#include "core/sizebuf.h"
#include "core/sys.h"
#include "core/zone.h"
#include "tests/support/inproc.h"

namespace {

// Checks the message writers against exact bytes and the readers against known messages, then the
// limits of the buffer under them. In the Messages tests the writers fill a buffer, usually buf
// over storage, and Bytes() copies out what was written. Receive() puts bytes into the global
// net_msgbuf, which the Msg_Get functions read while msg_read keeps the position and the bad-read
// flag. Both globals outlive a test, so call Receive() before reading. The byte-order test needs
// none of this and stands outside the fixture.
class Messages : public ::testing::Test {
protected:
    byte storage[4096] = {};
    sizebuf_t buf{};

    void SetUp() override {
        // With this hook a fatal error can be caught as text by Test_FatalText, and the test goes
        // on after it.
        sys_fatal_hook = Test_ThrowOnFatal;
        buf.data = storage;
        buf.maxsize = sizeof(storage);
    }
    // The hook is global, so it must not stay set for tests outside this fixture.
    void TearDown() override { sys_fatal_hook = nullptr; }

    // Copies only the first cursize bytes, so comparing the result checks the length as well as
    // the content.
    std::vector<byte> Bytes() const { return std::vector<byte>(buf.data, buf.data + buf.cursize); }

    // Makes net_msgbuf hold these bytes, with the cursor rewound.
    void Receive(const std::vector<byte> &bytes) {
        // Static because net_msgbuf keeps pointing here after the call returns. The next call
        // overwrites it, and the list must not be longer than NET_MAXMESSAGE.
        static byte incoming[NET_MAXMESSAGE];
        // An empty vector may give a null data(), which memcpy must not get even for zero bytes.
        if (!bytes.empty()) memcpy(incoming, bytes.data(), bytes.size());
        net_msgbuf.data = incoming;
        net_msgbuf.maxsize = NET_MAXMESSAGE;
        net_msgbuf.cursize = (int32_t)bytes.size();
        Msg_RewindRead();
    }
};

// Integers go out low byte first, cut to their width: 300 is 0x12c and leaves 0x2c. Coordinates
// are eighths cut toward zero, so -1.99 gives -15, or 0xfff1. Angles are 1/256 turns rounded to
// the nearest: 359 * 256 / 360 is 255.3 and gives 255, while 360 gives 256, which wraps to 0.
TEST_F(Messages, WritersProduceTheWireBytes) {
    struct {
        std::function<void(sizebuf_t *)> put;
        std::vector<byte> bytes;
    } cases[] = {
        {[](sizebuf_t *b) { Msg_PutChar(b, -1); }, {0xff}},
        {[](sizebuf_t *b) { Msg_PutByte(b, 300); }, {0x2c}},
        {[](sizebuf_t *b) { Msg_PutShort(b, -2); }, {0xfe, 0xff}},
        {[](sizebuf_t *b) { Msg_PutShort(b, 0x12345); }, {0x45, 0x23}},
        {[](sizebuf_t *b) { Msg_PutLong(b, 0x01020304); }, {0x04, 0x03, 0x02, 0x01}},
        {[](sizebuf_t *b) { Msg_PutLong(b, -2); }, {0xfe, 0xff, 0xff, 0xff}},
        {[](sizebuf_t *b) { Msg_PutFloat(b, 1.0f); }, {0x00, 0x00, 0x80, 0x3f}},
        {[](sizebuf_t *b) { Msg_PutFloat(b, -2.5f); }, {0x00, 0x00, 0x20, 0xc0}},
        {[](sizebuf_t *b) { Msg_PutString(b, "ab"); }, {'a', 'b', 0}},
        {[](sizebuf_t *b) { Msg_PutString(b, ""); }, {0}},
        {[](sizebuf_t *b) { Msg_PutString(b, nullptr); }, {0}},
        {[](sizebuf_t *b) { Msg_PutCoord(b, 1.99f); }, {15, 0}},
        {[](sizebuf_t *b) { Msg_PutCoord(b, -1.99f); }, {0xf1, 0xff}},
        {[](sizebuf_t *b) { Msg_PutCoord(b, 4095.875f); }, {0xff, 0x7f}},
        {[](sizebuf_t *b) { Msg_PutCoord(b, 4096.0f); }, {0x00, 0x80}},   // cut to 16 bits
        {[](sizebuf_t *b) { Msg_PutAngle(b, 90); }, {64}},
        {[](sizebuf_t *b) { Msg_PutAngle(b, 359); }, {255}},
        {[](sizebuf_t *b) { Msg_PutAngle(b, 360); }, {0}},
        {[](sizebuf_t *b) { Msg_PutAngle(b, -1); }, {255}},
        {[](sizebuf_t *b) { Msg_PutAngle(b, 1.0f); }, {1}},     // 0.71 rounds to 1...
        {[](sizebuf_t *b) { Msg_PutAngle(b, -0.8f); }, {255}},  // ...and -0.57 to -1
        {[](sizebuf_t *b) { Msg_PutAngle(b, 0.6f); }, {0}},     // 0.43 to 0
        // values from game code far outside any range still give defined bytes
        {[](sizebuf_t *b) { Msg_PutCoord(b, 1e30f); }, {0xff, 0xff}},
        {[](sizebuf_t *b) { Msg_PutCoord(b, NAN); }, {0, 0}},
        {[](sizebuf_t *b) { Msg_PutAngle(b, -1e30f); }, {0}},
        {[](sizebuf_t *b) { Msg_PutAngle(b, INFINITY); }, {255}},
    };
    // The writers are function objects without a printable name, so a failure is reported by its
    // place in the table.
    int i = 0;
    for (auto &c : cases) {
        SZ_Reset(&buf);
        c.put(&buf);
        EXPECT_EQ(Bytes(), c.bytes) << "case " << i;
        i++;
    }
}

// The fields carry no type or length on the wire, so the reads must follow the order of the writes
// exactly.
TEST_F(Messages, ReadersGiveBackWhatTheWritersPut) {
    Msg_PutChar(&buf, -100);
    Msg_PutByte(&buf, 200);
    Msg_PutShort(&buf, -30000);
    Msg_PutLong(&buf, -123456789);
    Msg_PutFloat(&buf, 3.25f);
    Msg_PutString(&buf, "hello");
    Msg_PutCoord(&buf, 1.99f);
    Msg_PutAngle(&buf, 90);
    Msg_PutByte(&buf, 192);
    Receive(Bytes());

    EXPECT_EQ(Msg_GetChar(), -100);
    EXPECT_EQ(Msg_GetByte(), 200);
    EXPECT_EQ(Msg_GetShort(), -30000);
    EXPECT_EQ(Msg_GetLong(), -123456789);
    EXPECT_EQ(Msg_GetFloat(), 3.25f);
    EXPECT_STREQ(Msg_GetString(), "hello");
    // 1.99 went out as 15 eighths, so 1.875 comes back.
    EXPECT_EQ(Msg_GetCoord(), 1.875f);
    EXPECT_EQ(Msg_GetAngle(), 90.0f);
    // The angle byte is read as signed: 192 is -64, and -64 * 360 / 256 is -90.
    EXPECT_EQ(Msg_GetAngle(), -90.0f);   // byte 192
    EXPECT_EQ(msg_read.badread, 0);
    // The count equals the message size only if each reader took exactly the bytes its writer put.
    EXPECT_EQ(msg_read.readcount, net_msgbuf.cursize);
}

// Past the end the plain readers give -1. The scaled ones give that -1 in their own unit: -1/8 for
// a coordinate and -360/256 for an angle.
TEST_F(Messages, AShortReadFlagsTheMessageAndDoesNotMove) {
    struct {
        std::function<float()> get;
        float past_end;
    } cases[] = {
        {[] { return (float)Msg_GetChar(); }, -1},
        {[] { return (float)Msg_GetByte(); }, -1},
        {[] { return (float)Msg_GetShort(); }, -1},
        {[] { return (float)Msg_GetLong(); }, -1},
        {[] { return Msg_GetFloat(); }, -1},
        {[] { return Msg_GetCoord(); }, -0.125f},
        {[] { return Msg_GetAngle(); }, -1.40625f},
    };
    for (auto &c : cases) {
        // Sets up an empty message afresh for each case, which also clears the flag the case
        // before it raised.
        Receive({});
        EXPECT_EQ(c.get(), c.past_end);
        EXPECT_EQ(msg_read.badread, 1);
        EXPECT_EQ(msg_read.readcount, 0);
    }

    // One byte is too few for a short or a long, and neither may use it up when it fails.
    Receive({0x2a});
    EXPECT_EQ(Msg_GetShort(), -1);
    EXPECT_EQ(Msg_GetLong(), -1);
    EXPECT_EQ(msg_read.badread, 1);
    EXPECT_EQ(Msg_GetByte(), 0x2a);   // the last byte is still there
    Msg_RewindRead();
    EXPECT_EQ(msg_read.badread, 0);
    EXPECT_EQ(Msg_GetByte(), 0x2a);
}

TEST_F(Messages, StringsStopAtZeroOrTheEndAndAreCutAt2047) {
    // The first read takes indices 0 to 2046, ending in 'y'. The second starts at 'z' and takes
    // 3000 - 2047 = 953 characters up to the zero, so the 7 comes next.
    std::vector<byte> bytes(3000, 'x');
    bytes[2046] = 'y';
    bytes[2047] = 'z';
    bytes.push_back(0);
    bytes.push_back(7);
    Receive(bytes);
    std::string first = Msg_GetString();
    EXPECT_EQ(first.size(), 2047u);
    EXPECT_EQ(first.back(), 'y');
    std::string rest = Msg_GetString();
    EXPECT_EQ(rest.size(), 953u);
    EXPECT_EQ(rest[0], 'z');
    EXPECT_EQ(Msg_GetByte(), 7);
    EXPECT_EQ(msg_read.badread, 0);

    // a byte 255 is part of the string: the fields after it stay in step
    Receive({'a', 0xff, 'b', 0, 0x34, 0x12});
    // The literal is in two parts because "\xffb" would be read as one longer hex escape.
    EXPECT_STREQ(Msg_GetString(), "a\xff" "b");
    EXPECT_EQ(Msg_GetShort(), 0x1234);
    EXPECT_EQ(msg_read.badread, 0);

    // a string cut by the end of the message
    Receive({'a', 'b'});
    // Without a closing zero the characters read so far are still returned, but the flag is set.
    EXPECT_STREQ(Msg_GetString(), "ab");
    EXPECT_EQ(msg_read.badread, 1);
    EXPECT_STREQ(Msg_GetString(), "");
}

TEST_F(Messages, OverflowEmptiesAnAllowingBufferAndIsFatalOtherwise) {
    byte small[1024];
    sizebuf_t b{};
    b.data = small;
    b.maxsize = sizeof(small);
    b.allow_overflow = 1;
    // Bytes 0 to 1023 fill the buffer. Byte 1024 empties it and lands at index 0, so 976 bytes
    // remain and 1999 sits at index 975.
    for (int i = 0; i < 2000; i++) Msg_PutByte(&b, i);
    EXPECT_EQ(b.overflowed, 1);
    EXPECT_EQ(b.cursize, 2000 - 1024);
    EXPECT_EQ(small[0], (byte)1024);   // only what came after the overflow is kept
    EXPECT_EQ(small[975], (byte)1999);
    SZ_Empty(&b);
    EXPECT_EQ(b.cursize, 0);
    EXPECT_EQ(b.overflowed, 1);   // the owner clears the flag

    // A request larger than the whole buffer, or a negative one, is fatal even when overflow is
    // allowed.
    EXPECT_EQ(Test_FatalText([&] { SZ_GetSpace(&b, 1025); }), "SZ_GetSpace: 1025 is > full buffer size");
    EXPECT_EQ(Test_FatalText([&] { SZ_GetSpace(&b, -1); }), "SZ_GetSpace: bad length -1");
    b.allow_overflow = 0;
    // Exactly 1024 bytes still fit the empty buffer; the next single byte is the one that fails,
    // and it leaves cursize as it was.
    SZ_GetSpace(&b, 1024);
    EXPECT_EQ(Test_FatalText([&] { Msg_PutByte(&b, 1); }), "SZ_GetSpace: overflow without allowoverflow set");
    EXPECT_EQ(b.cursize, 1024);
}

TEST_F(Messages, AppendTextJoinsOntoATrailingZero) {
    Msg_PutByte(&buf, 4);
    // The last byte is 4, not zero, so nothing is overwritten here. The second append starts on
    // the zero this one leaves.
    SZ_AppendText(&buf, "say ");
    SZ_AppendText(&buf, "hello");
    std::vector<byte> want = {4, 's', 'a', 'y', ' ', 'h', 'e', 'l', 'l', 'o', 0};
    EXPECT_EQ(Bytes(), want);

    SZ_Reset(&buf);
    SZ_AppendText(&buf, "a");
    // Empty text replaces the trailing zero with its own, so the length does not change.
    SZ_AppendText(&buf, "");
    SZ_AppendText(&buf, "b");
    EXPECT_EQ(Bytes(), (std::vector<byte>{'a', 'b', 0}));

    // joining text that overflows an allowing buffer leaves it with that text alone
    byte small[8];
    sizebuf_t b{};
    b.data = small;
    b.maxsize = sizeof(small);
    b.allow_overflow = 1;
    SZ_AppendText(&b, "abcde");
    // The joined text needs 11 bytes and only 8 exist. The buffer is emptied first, leaving
    // "fghij" and its zero, 6 bytes.
    SZ_AppendText(&b, "fghij");
    EXPECT_EQ(b.overflowed, 1);
    EXPECT_EQ(b.cursize, 6);
    EXPECT_STREQ((const char *)small, "fghij");
}

TEST_F(Messages, CreateTakesAtLeast1024BytesFromTheHunk) {
    const char *args[] = {"", "-zone", "4"};
    COM_SetupArgs(3, args);
    std::vector<byte> heap(1 << 20);
    Memory_Init(heap.data(), (int)heap.size());
    int low = Hunk_LowUsed();
    sizebuf_t b{};
    SZ_Create(&b, 100);
    EXPECT_EQ(b.maxsize, 1024);
    EXPECT_EQ(b.cursize, 0);
    // The hunk grows by the 1024 bytes of data and 16 more for the block itself.
    EXPECT_EQ(Hunk_LowUsed(), low + 1024 + 16);
    SZ_Create(&b, 5000);
    EXPECT_EQ(b.maxsize, 5000);
}

TEST(ByteOrder, SlotsConvertFromTheNamedOrder) {
    // Cleared first, so the calls below work only if COM_InstallByteOrder fills the slot.
    conv_big_long = nullptr;
    COM_InstallByteOrder();
    // Little-endian values pass unchanged and big-endian ones are swapped, which holds on a
    // little-endian machine.
    EXPECT_EQ(conv_little_long(0x01020304), 0x01020304);
    EXPECT_EQ(conv_big_long(0x01020304), 0x04030201);
    EXPECT_EQ(conv_little_short(0x0102), 0x0102);
    EXPECT_EQ(conv_big_short(0x0102), 0x0201);
    EXPECT_EQ(conv_little_float(1.5f), 1.5f);
    EXPECT_EQ(Float_ToBits(conv_big_float(1.0f)), 0x0000803fu);
    // Swapping twice must restore the value, bit for bit.
    EXPECT_EQ(conv_big_float(conv_big_float(-3.75f)), -3.75f);
    EXPECT_EQ(Float_FromBits(0x3f800000u), 1.0f);
}

}  // namespace

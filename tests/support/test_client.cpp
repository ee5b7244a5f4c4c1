// A game client of the kit that speaks the datagram protocol over real UDP on
// 127.0.0.1, written apart from the engine's own network code.
#include "tests/support/test_client.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// Plays the client's side of a datagram connection on one UDP socket, with no thread of its own:
// packets are read and resends made only inside a call. Connect must come first, because it learns
// accept_port, the port that later sequenced traffic goes to and is accepted from. Pump then feeds
// arriving packets to HandlePacket, which acknowledges, orders and reassembles them and hands
// whole messages to ParseServerMessage, whose results land in the public fields that WaitUntil
// conditions look at. Outgoing sequenced packets pass through SendPacket, where loss, duplication
// and reordering are drawn from a seeded generator.
constexpr uint32_t FLAG_DATA = 0x00010000;
constexpr uint32_t FLAG_ACK = 0x00020000;
constexpr uint32_t FLAG_EOM = 0x00080000;
constexpr uint32_t FLAG_UNRELIABLE = 0x00100000;
constexpr uint32_t FLAG_CTL = 0x80000000;
// Payload bytes per reliable fragment; the eight bytes of header come on top, so a full fragment
// is a 1032-byte packet.
constexpr int FRAGMENT = 1024;

// Packet headers are big-endian, unlike the message bodies, whose shorts and floats go out low
// byte first.
void PutBig(tc_bytes_t &out, uint32_t v) {
    out.push_back((uint8_t)(v >> 24));
    out.push_back((uint8_t)(v >> 16));
    out.push_back((uint8_t)(v >> 8));
    out.push_back((uint8_t)v);
}

uint32_t GetBig(const uint8_t *p) {
    return ((uint32_t)p[0] << 24) | ((uint32_t)p[1] << 16) | ((uint32_t)p[2] << 8) | (uint32_t)p[3];
}

void PutString(tc_bytes_t &out, const std::string &s) {
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
}

// Masking keeps the two's complement bits, so negative values survive: -200 goes out as 0x38 0xff,
// which Reader::Short turns back into -200.
void PutShort(tc_bytes_t &out, int v) {
    out.push_back((uint8_t)(v & 0xff));
    out.push_back((uint8_t)((v >> 8) & 0xff));
}

// The bits are copied out and shifted, so the byte order on the wire doesn't depend on the host's.
void PutFloat(tc_bytes_t &out, float f) {
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    for (int i = 0; i < 4; i++) out.push_back((uint8_t)(bits >> (8 * i)));
}

double SteadySeconds() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// A cursor over one server message; every read past the end marks it bad.
struct Reader {
    // A reference, not a copy: the message must outlive the reader and stay unchanged while it is
    // read.
    const tc_bytes_t &m;
    size_t pos = 0;
    bool bad = false;
    explicit Reader(const tc_bytes_t &message) : m(message) {}
    bool AtEnd() const { return pos >= m.size(); }
    // A short read returns -1 and leaves the position alone. Real bytes are 0 to 255, so here -1
    // is unambiguous; from Char, Short and Long it can also be a genuine value, and only the bad
    // flag tells the two apart.
    int Byte() {
        if (pos + 1 > m.size()) { bad = true; return -1; }
        return m[pos++];
    }
    int Char() { int b = Byte(); return b < 0 ? -1 : (int8_t)b; }
    int Short() {
        if (pos + 2 > m.size()) { bad = true; return -1; }
        int v = (int16_t)(m[pos] | (m[pos + 1] << 8));
        pos += 2;
        return v;
    }
    int32_t Long() {
        if (pos + 4 > m.size()) { bad = true; return -1; }
        uint32_t v = (uint32_t)m[pos] | ((uint32_t)m[pos + 1] << 8) | ((uint32_t)m[pos + 2] << 16) |
                     ((uint32_t)m[pos + 3] << 24);
        pos += 4;
        return (int32_t)v;
    }
    // After a short read the -1 from Long becomes a NaN here, so check bad before trusting the
    // number.
    float Float() {
        int32_t v = Long();
        float f;
        std::memcpy(&f, &v, 4);
        return f;
    }
    // Coordinates travel in eighths of a unit: a short of -200 reads as -25.0.
    float Coord() { return Short() * 0.125f; }
    // One signed byte covers the circle in 256 steps, so 64 reads as 90 degrees and -64 as -90.
    float Angle() { return Char() * 1.40625f; }
    std::string String() {
        std::string s;
        for (;;) {
            if (pos >= m.size()) { bad = true; break; }
            uint8_t c = m[pos++];
            if (c == 0 || c == 255) break;
            // Characters beyond 2047 are read but not stored, which keeps the cursor in step with
            // the rest of the message.
            if (s.size() < 2047) s.push_back((char)c);
        }
        return s;
    }
    void Skip(int bytes) {
        if (pos + bytes > m.size()) { bad = true; pos = m.size(); return; }
        pos += bytes;
    }
};

}   // namespace

// The generator in Random would stay at zero forever if it started there, so a seed of 0 is
// replaced by 1.
TestClient::TestClient(const TestClientOptions &options) : opts(options), rng(options.seed ? options.seed : 1) {
    sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, opts.bind_address, &local.sin_addr);
    local.sin_port = htons((uint16_t)opts.bind_port);
    // With bind_port 0 the system picks a free port, which LocalPort reports. A failed bind isn't
    // thrown; the caller sees it in the bound field.
    bound = bind(sock, reinterpret_cast<sockaddr *>(&local), sizeof(local)) == 0;
    // Receive depends on this: recvfrom has to return at once when nothing is waiting, so that the
    // waiting is done in poll with a deadline.
    fcntl(sock, F_SETFL, fcntl(sock, F_GETFL, 0) | O_NONBLOCK);
}

TestClient::~TestClient() {
    if (sock >= 0) close(sock);
}

int TestClient::LocalPort() const {
    sockaddr_in local{};
    socklen_t length = sizeof(local);
    getsockname(sock, reinterpret_cast<sockaddr *>(&local), &length);
    return ntohs(local.sin_port);
}

// Only the resend timer runs on this clock. Timeouts in Receive, Connect, Pump and WaitUntil use
// the steady clock, so a clock supplied in the options can hasten or hold back resends without
// changing how long the calls wait.
double TestClient::Now() const { return opts.clock ? opts.clock() : SteadySeconds(); }

// A 32-bit xorshift step, then the low 24 bits scaled to [0, 1). As the result is below 1 and the
// callers compare with "<", a chance of 0 never happens and a chance of 1 always does.
double TestClient::Random() {
    rng ^= rng << 13;
    rng ^= rng >> 17;
    rng ^= rng << 5;
    return (rng & 0xffffff) / (double)0x1000000;
}

// Goes straight to the socket, past the loss, duplication and reordering of SendPacket and past
// its counters. The destination is loopback whatever address the client is bound to.
bool TestClient::SendTo(int port, const tc_bytes_t &packet) {
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons((uint16_t)port);
    return sendto(sock, packet.data(), packet.size(), 0, reinterpret_cast<sockaddr *>(&to), sizeof(to)) ==
           (ssize_t)packet.size();
}

// Tries to read before it looks at the time, so a zero or negative timeout still picks up a packet
// that is already waiting. Callers that pass "deadline minus now" rely on this.
bool TestClient::Receive(tc_bytes_t *packet, int *from_port, double timeout) {
    double end = SteadySeconds() + timeout;
    for (;;) {
        uint8_t buffer[65536];
        sockaddr_in from{};
        socklen_t length = sizeof(from);
        ssize_t got = recvfrom(sock, buffer, sizeof(buffer), 0, reinterpret_cast<sockaddr *>(&from), &length);
        if (got >= 0) {
            packet->assign(buffer, buffer + got);
            if (from_port) *from_port = ntohs(from.sin_port);
            char text[INET_ADDRSTRLEN] = "";
            inet_ntop(AF_INET, &from.sin_addr, text, sizeof(text));
            last_from = std::string(text) + ":" + std::to_string(ntohs(from.sin_port));
            return true;
        }
        double left = end - SteadySeconds();
        if (left <= 0) return false;
        pollfd p{sock, POLLIN, 0};
        // The cast cuts off the fraction of a millisecond; adding one keeps a tiny remainder from
        // becoming a zero wait that would spin.
        poll(&p, 1, (int)(left * 1000) + 1);
    }
}

tc_bytes_t TestClient::ControlPacket(const tc_bytes_t &body) {
    tc_bytes_t packet;
    // The low 16 bits hold the length of the whole packet with these four bytes counted. The
    // default connect request has a body of 1 + 5 + 1 + 1 = 8 bytes, so its first word is
    // 0x8000000c.
    PutBig(packet, FLAG_CTL | (uint32_t)(body.size() + 4));
    packet.insert(packet.end(), body.begin(), body.end());
    return packet;
}

tc_bytes_t TestClient::ConnectRequest(const std::string &game, int protocol) {
    tc_bytes_t body{1};
    PutString(body, game);
    body.push_back((uint8_t)protocol);
    return ControlPacket(body);
}

tc_bytes_t TestClient::ServerInfoRequest(const std::string &game, int protocol) {
    tc_bytes_t body{2};
    PutString(body, game);
    body.push_back((uint8_t)protocol);
    return ControlPacket(body);
}

tc_bytes_t TestClient::PlayerInfoRequest(int player) { return ControlPacket({3, (uint8_t)player}); }

tc_bytes_t TestClient::RuleInfoRequest(const std::string &previous) {
    tc_bytes_t body{4};
    PutString(body, previous);
    return ControlPacket(body);
}

bool TestClient::Connect(int server_port, double timeout) {
    double end = SteadySeconds() + timeout;
    while (SteadySeconds() < end) {
        SendTo(server_port, ConnectRequest());
        tc_bytes_t reply;
        int from = 0;
        // The request is repeated about twice a second, since either it or the answer may be lost;
        // replies are gathered in between.
        double round_end = SteadySeconds() + 0.5;
        while (Receive(&reply, &from, round_end - SteadySeconds())) {
            // Strays don't end the round: a packet from another port, or one whose header
            // disagrees with its real size, is skipped and the wait goes on.
            if (from != server_port || reply.size() < 5) continue;
            uint32_t word0 = GetBig(reply.data());
            if ((word0 & 0xffff0000) != FLAG_CTL || (word0 & 0xffff) != reply.size()) continue;
            if (reply[4] == 129 && reply.size() >= 9) {
                // The port follows the reply code as a little-endian long, in contrast to the
                // big-endian header word.
                accept_port = (int)(reply[5] | (reply[6] << 8) | (reply[7] << 16) | (reply[8] << 24));
                return true;
            }
            if (reply[4] == 130) {
                reject_reason.assign(reinterpret_cast<const char *>(reply.data() + 5));
                return false;
            }
        }
    }
    return false;
}

bool TestClient::Search(int server_port, double timeout) {
    double end = SteadySeconds() + timeout;
    while (SteadySeconds() < end) {
        SendTo(server_port, ServerInfoRequest());
        tc_bytes_t reply;
        int from = 0;
        double round_end = std::min(end, SteadySeconds() + 0.5);
        // A reply counts by its port, its size and its code byte alone; the contents aren't read.
        // The round ends no later than the overall deadline.
        while (Receive(&reply, &from, round_end - SteadySeconds()))
            if (from == server_port && reply.size() > 5 && reply[4] == 0x83) return true;
    }
    return false;
}

// The order of the random draws (drop, duplicate, reorder) is part of what makes a seed
// repeatable; adding or moving one changes the sequence of later faults. A dropped packet still
// counts in packets_sent.
void TestClient::SendPacket(const tc_bytes_t &packet) {
    packets_sent++;
    if (Random() < opts.drop) {
        packets_dropped++;
        return;
    }
    int copies = Random() < opts.duplicate ? 2 : 1;
    // There is room for one held packet, so while it is occupied no other is held back. The draw
    // is skipped then too. A packet that is held loses its duplicate.
    if (!have_held && Random() < opts.reorder) {
        held = packet;
        have_held = true;
        return;
    }
    for (int i = 0; i < copies; i++) SendTo(accept_port, packet);
    // The held packet follows the newer one, which is what swaps their order. A dropped packet
    // returned earlier, so it doesn't release the held one.
    if (have_held) {
        SendTo(accept_port, held);
        have_held = false;
    }
}

// Sends the head of outgoing, which stays there until its acknowledgement, so a resend can rebuild
// the same fragment. A 2500-byte message goes as 1024, 1024 and 452 bytes, and just the last
// carries FLAG_EOM.
void TestClient::SendFragment(bool resend) {
    size_t length = outgoing.size() < (size_t)FRAGMENT ? outgoing.size() : (size_t)FRAGMENT;
    uint32_t flags = FLAG_DATA | (outgoing.size() <= (size_t)FRAGMENT ? FLAG_EOM : 0);
    tc_bytes_t packet;
    PutBig(packet, flags | (uint32_t)(length + 8));
    // send_sequence has already moved on after the first sending, so a resend steps back one to
    // reuse the number that HandlePacket expects to be acknowledged.
    PutBig(packet, resend ? send_sequence - 1 : send_sequence);
    packet.insert(packet.end(), outgoing.begin(), outgoing.begin() + (long)length);
    if (!resend) send_sequence++;
    if (resend) fragments_resent++;
    fragment_in_flight = true;
    // Each sending restarts the resend timer, even when SendPacket then drops the packet; that is
    // how a simulated loss leads to a later resend.
    last_send = Now();
    SendPacket(packet);
}

void TestClient::SendReliable(const tc_bytes_t &message) {
    send_queue.push_back(message);
    // When a fragment is in flight the message just waits; the acknowledgement branch of
    // HandlePacket starts it later. This keeps messages in the order they were queued.
    if (!fragment_in_flight) {
        outgoing = send_queue.front();
        send_queue.erase(send_queue.begin());
        SendFragment(false);
    }
}

void TestClient::SendText(const std::string &text) {
    tc_bytes_t message{4};
    PutString(message, text);
    SendReliable(message);
}

tc_bytes_t TestClient::TextCommands(const std::vector<std::string> &texts) {
    tc_bytes_t message;
    for (const std::string &text : texts) {
        message.push_back(4);
        PutString(message, text);
    }
    return message;
}

void TestClient::SendUnreliable(const tc_bytes_t &message) {
    tc_bytes_t packet;
    PutBig(packet, FLAG_UNRELIABLE | (uint32_t)(message.size() + 8));
    // The number is used up even if SendPacket drops the packet, so the receiver sees a gap.
    // Messages aren't split here: the whole message goes in one datagram.
    PutBig(packet, unreliable_sequence++);
    packet.insert(packet.end(), message.begin(), message.end());
    SendPacket(packet);
}

tc_bytes_t TestClient::MoveCommand(float time, const float angles[3], int forward, int side, int up, int buttons,
                                   int impulse) const {
    tc_bytes_t message{3};
    PutFloat(message, time);
    for (int i = 0; i < 3; i++) {
        if (opts.float_angles) {
            PutFloat(message, angles[i]);
        } else {
            double scaled = angles[i] * 256.0 / 360.0;
            // Rounds to the nearest step, halves away from zero, and wraps with the mask: 90
            // degrees becomes 64, -90 becomes 192 and 360 becomes 0.
            int step = (int)(scaled >= 0 ? scaled + 0.5 : scaled - 0.5);
            message.push_back((uint8_t)(step & 0xff));
        }
    }
    PutShort(message, forward);
    PutShort(message, side);
    PutShort(message, up);
    message.push_back((uint8_t)buttons);
    message.push_back((uint8_t)impulse);
    return message;
}

void TestClient::SendMove(const float angles[3], int forward, int side, int up, int buttons, int impulse) {
    SendUnreliable(MoveCommand(server_time, angles, forward, side, up, buttons, impulse));
}

// Sent once and without acknowledgement, so it can be lost like other unreliable packets.
void TestClient::SendDisconnect() { SendUnreliable({2}); }

void TestClient::HandlePacket(const tc_bytes_t &packet) {
    if (packet.size() < 8) return;
    uint32_t word0 = GetBig(packet.data());
    uint32_t length = word0 & 0xffff;
    uint32_t flags = word0 & 0xffff0000;
    // The stated length may be smaller than the datagram, in which case the extra bytes are
    // ignored, but not larger. Control packets have no sequence number and don't belong here.
    if (length < 8 || length > packet.size() || (flags & FLAG_CTL)) return;
    uint32_t sequence = GetBig(packet.data() + 4);
    tc_bytes_t payload(packet.begin() + 8, packet.begin() + length);

    if (flags & FLAG_UNRELIABLE) {
        // Late and repeated datagrams are discarded, so the parsed state doesn't go back in time.
        if (sequence < unreliable_receive_sequence) return;
        // With 5 expected and 8 arriving, 5, 6 and 7 count as missed. The first datagram is
        // exempt, as there is nothing to measure a gap from.
        if (unreliable_messages) unreliable_missed += (int)(sequence - unreliable_receive_sequence);
        unreliable_receive_sequence = sequence + 1;
        float before = server_time;
        bool first = unreliable_messages++ == 0;
        ParseServerMessage(payload);
        if (!first && server_time - before > largest_time_step) largest_time_step = server_time - before;
        return;
    }
    if (flags & FLAG_ACK) {
        // Accepts just the acknowledgement of the fragment in flight. A second copy must not pass,
        // or it would erase data that hasn't been delivered.
        if (!fragment_in_flight || sequence != send_sequence - 1) return;
        fragment_in_flight = false;
        size_t sent = outgoing.size() < (size_t)FRAGMENT ? outgoing.size() : (size_t)FRAGMENT;
        outgoing.erase(outgoing.begin(), outgoing.begin() + (long)sent);
        // A full fragment with bytes left over means the same message continues; otherwise the
        // message is complete and the next in the queue may start.
        if (sent == (size_t)FRAGMENT && !outgoing.empty()) {
            SendFragment(false);
        } else if (!send_queue.empty()) {
            outgoing = send_queue.front();
            send_queue.erase(send_queue.begin());
            SendFragment(false);
        }
        return;
    }
    if (flags & FLAG_DATA) {
        tc_bytes_t ack;
        PutBig(ack, FLAG_ACK | 8);
        PutBig(ack, sequence);
        // Acknowledged before the sequence check, because a repeat usually means the earlier
        // acknowledgement was lost and the sender is still waiting for one. This packet goes
        // through SendPacket, so it can be lost as well.
        SendPacket(ack);
        if (sequence != receive_sequence) {
            duplicates_received++;
            return;
        }
        receive_sequence++;
        reassembly.insert(reassembly.end(), payload.begin(), payload.end());
        if (flags & FLAG_EOM) {
            tc_bytes_t message;
            // Empties reassembly in the same step, so the next message starts clean.
            message.swap(reassembly);
            reliable_messages.push_back(message);
            ParseServerMessage(message);
        }
    }
}

void TestClient::Pump(double seconds) {
    double end = SteadySeconds() + seconds;
    for (;;) {
        if (fragment_in_flight && Now() - last_send > opts.resend_seconds) SendFragment(true);
        // Lets a held packet out even if no later packet comes to push it. Its faults were drawn
        // when it was first sent, so it goes directly to the socket.
        if (have_held && Random() < 0.5) {
            SendTo(accept_port, held);
            have_held = false;
        }
        tc_bytes_t packet;
        int from = 0;
        double left = end - SteadySeconds();
        // Waits are cut to 10 ms so that the resend and held-packet checks above run regularly,
        // even in a long call.
        double wait = left < 0.01 ? (left > 0 ? left : 0) : 0.01;
        if (Receive(&packet, &from, wait)) {
            if (from == accept_port) HandlePacket(packet);
            // Goes round without looking at the deadline, so packets that are already queued get
            // handled even when the time is up.
            continue;
        }
        if (SteadySeconds() >= end) break;
    }
}

bool TestClient::WaitUntil(const std::function<bool()> &done, double timeout) {
    double end = SteadySeconds() + timeout;
    // The condition is tested before the time, so one that already holds succeeds even with a zero
    // timeout.
    while (!done()) {
        if (SteadySeconds() >= end) return false;
        Pump(0.02);
    }
    return true;
}

// Each wait gets the full timeout, so the call can take up to four times as long. The texts go
// reliably and in order, and each step waits for the signon stage set by the server's messages.
bool TestClient::SignOn(const std::string &name, double timeout) {
    if (!WaitUntil([&] { return signon >= 1; }, timeout)) return false;
    SendText("prespawn");
    if (!WaitUntil([&] { return signon >= 2; }, timeout)) return false;
    SendText("name \"" + name + "\"\n");
    SendText("color 0 0\n");
    SendText("spawn ");
    if (!WaitUntil([&] { return signon >= 3; }, timeout)) return false;
    SendText("begin");
    return WaitUntil([&] { return entity_updates > 0; }, timeout);
}

// Commands carry no length of their own, so each case must consume exactly its own bytes even when
// the values are thrown away; one byte too many or too few would make the next command garbage.
bool TestClient::ParseServerMessage(const tc_bytes_t &message) {
    Reader r(message);
    auto fail = [&](const std::string &why) {
        parse_error = why;
        return false;
    };
    while (!r.AtEnd()) {
        int command = r.Byte();
        if (command & 128) {
            uint32_t bits = (uint32_t)command & 127;
            // The mask grows on demand: bits 0, 15 and 23 each announce another byte of higher
            // bits. The fields below must be read in this exact order.
            if (bits & 1) bits |= (uint32_t)r.Byte() << 8;
            if (bits & 32768) bits |= (uint32_t)r.Byte() << 16;
            if (bits & 8388608) bits |= (uint32_t)r.Byte() << 24;
            int number = (bits & 16384) ? r.Short() : r.Byte();
            // An update is a difference from the baseline, not from the previous update, so a
            // field that isn't sent returns to its baseline value. The update count alone is
            // carried over.
            TestClientEntity e = baselines.count(number) ? baselines[number] : TestClientEntity();
            e.updates = entities.count(number) ? entities[number].updates : 0;
            if (bits & 1024) e.model = r.Byte();
            if (bits & 64) e.frame = r.Byte();
            if (bits & 2048) r.Byte();
            if (bits & 4096) r.Byte();
            if (bits & 8192) r.Byte();
            if (bits & 2) e.origin[0] = r.Coord();
            if (bits & 256) e.angles[0] = r.Angle();
            if (bits & 4) e.origin[1] = r.Coord();
            if (bits & 16) e.angles[1] = r.Angle();
            if (bits & 8) e.origin[2] = r.Coord();
            if (bits & 512) e.angles[2] = r.Angle();
            if (bits & 131072) r.Float();   // alpha
            if (bits & 65536) r.Float();    // scale
            for (uint32_t bit = 262144; bit <= 2097152; bit <<= 1)
                if (bits & bit) r.Float();  // glow size and colour
            if (bits & 16777216) r.Byte();
            if (bits & 33554432) r.Byte();
            // The high byte of the frame arrives well after the low one: 0x2c and then 0x01 make
            // frame 300.
            if (bits & 4194304) e.frame |= r.Byte() << 8;
            // Checked before the entity is stored, so a truncated update leaves the entity map
            // alone.
            if (r.bad) return fail("truncated entity update");
            e.updates++;
            entities[number] = e;
            entity_updates++;
            if (signon == 3) signon = 4;
            continue;
        }
        switch (command) {
        case 1: break;
        case 2: disconnected = true; break;
        case 3: r.Byte(); r.Long(); break;
        case 4: protocol = r.Long(); break;
        case 5: view_entity = r.Short(); break;
        case 6: {
            int mask = r.Byte();
            if (mask & 1) r.Byte();
            if (mask & 2) r.Byte();
            r.Short();
            r.Byte();
            r.Skip(6);
            break;
        }
        case 7: server_time = r.Float(); break;
        case 8: prints += r.String(); break;
        case 9:
            stufftexts.push_back(r.String());
            // a level change: the client signs on again from the server info
            if (stufftexts.back() == "reconnect\n") {
                // Stage 0 lets the new level's stages pass the check in case 25, and a zero
                // entity_updates makes SignOn wait for an update from the new level. The packet
                // sequence numbers carry on, since the connection itself stays up.
                signon = 0;
                entity_updates = 0;
                entities.clear();
                baselines.clear();
            }
            break;
        case 10: r.Skip(3); break;
        case 11: {
            protocol = r.Long();
            maxclients = r.Byte();
            game_type = r.Byte();
            level_name = r.String();
            models.clear();
            sounds.clear();
            // An empty string ends each list. The bad test also keeps a name cut off by the end of
            // the message out of the list.
            for (std::string s = r.String(); !s.empty() && !r.bad; s = r.String()) models.push_back(s);
            for (std::string s = r.String(); !s.empty() && !r.bad; s = r.String()) sounds.push_back(s);
            break;
        }
        case 12: r.Byte(); r.String(); break;
        case 13: {
            int slot = r.Byte();
            names[slot] = r.String();
            break;
        }
        case 14: r.Byte(); r.Short(); break;
        case 15: {
            int bits = r.Short();
            if (bits & 1) r.Char();
            if (bits & 2) r.Char();
            for (int i = 0; i < 3; i++) {
                if (bits & (4 << i)) r.Char();
                // A velocity that isn't sent means zero, not unchanged. The byte counts in steps
                // of 16, so 20 reads as 320.
                velocity[i] = (bits & (32 << i)) ? r.Char() * 16.0f : 0.0f;
            }
            r.Long();
            if (bits & 4096) r.Byte();
            if (bits & 8192) r.Byte();
            if (bits & 16384) r.Byte();
            health = r.Short();
            r.Skip(6);
            on_ground = (bits & 1024) != 0;
            break;
        }
        case 16: r.Short(); break;
        case 17: r.Byte(); r.Byte(); break;
        case 18: r.Skip(6 + 3 + 2); break;
        case 19: r.Skip(2 + 6); break;
        case 20: case 22: case 45: {
            // The three commands share one layout, except that 22 starts with an entity number and
            // 45 ends with an extra byte. Without a number there is nothing to file the entity
            // under, so it is read and dropped.
            int number = command == 22 ? r.Short() : -1;
            TestClientEntity e;
            e.model = r.Byte();
            e.frame = r.Byte();
            r.Byte();
            r.Byte();
            for (int i = 0; i < 3; i++) {
                e.origin[i] = r.Coord();
                e.angles[i] = r.Angle();
            }
            if (command == 45) r.Byte();
            if (number >= 0) baselines[number] = e;
            break;
        }
        case 23: {
            int type = r.Byte();
            switch (type) {
            case 0: case 1: case 2: case 3: case 4: case 7: case 8: case 10: case 11: case 16:
            case 19: case 20: case 21: case 22: case 50: case 51: r.Skip(6); break;
            case 5: case 6: case 9: case 13: case 47: r.Skip(2 + 12); break;
            case 12: r.Skip(6 + 2); break;
            case 14: case 15: r.Skip(12 + 2); break;
            case 17: case 46: r.Skip(18); break;
            case 18: r.Skip(18 + 6); break;
            case 48: r.Skip(2 + 12 + 1); r.String(); break;
            case 49: r.Skip(1 + 12 + 5); break;
            case 52: r.Skip(18 + 2); break;
            // The size of an unknown type can't be known, so there is no way to find the next
            // command and parsing has to stop.
            default: return fail("bad temporary entity " + std::to_string(type));
            }
            break;
        }
        case 24: paused = r.Byte(); break;
        case 25: {
            int stage = r.Byte();
            // Stages must rise within one signon; a "reconnect" sets the count back to 0 first.
            if (stage <= signon) return fail("signon stage " + std::to_string(stage) + " repeated");
            signon = stage;
            break;
        }
        case 26: r.String(); break;
        case 27: case 28: case 30: case 33: break;
        case 29: r.Skip(6 + 3); break;
        case 31: case 34: case 36: case 37: case 39: r.String(); break;
        case 32: r.Skip(2); break;
        case 35: r.String(); r.String(); r.Skip(4); break;
        case 38: r.Byte(); break;
        case 41: r.Byte(); r.String(); r.String(); r.Skip(4); break;
        case 42: r.Byte(); r.String(); r.String(); r.Skip(4 + 1 + 6); break;
        case 43: r.String(); r.Byte(); r.Skip(4); break;
        case 44: r.String(); r.String(); break;
        default: return fail("bad command " + std::to_string(command));
        }
        // The bad flag stays set once raised, so one test after the switch covers the reads of the
        // whole command.
        if (r.bad) return fail("truncated command " + std::to_string(command));
    }
    return true;
}

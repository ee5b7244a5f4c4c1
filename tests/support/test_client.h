// A game client of the kit that speaks the datagram protocol over real UDP on
// 127.0.0.1: connect, reliable fragments with acknowledgements, unreliable moves,
// a small reader of server messages, and packet loss, duplication and reordering.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

typedef std::vector<uint8_t> tc_bytes_t;

struct TestClientOptions {
    double drop = 0.0;        // chance that an outgoing packet is lost
    double duplicate = 0.0;   // chance that it goes twice
    double reorder = 0.0;     // chance that it is held back and sent after the next one
    uint32_t seed = 1;
    bool float_angles = false;   // the server's impaim: move angles as floats
    double resend_seconds = 1.0;
    double (*clock)(void) = nullptr;   // seconds; the steady clock when null
    const char *bind_address = "127.0.0.1";   // a fake server may take another, or "0.0.0.0"
    int bind_port = 0;
};

struct TestClientEntity {
    float origin[3] = {0, 0, 0};
    float angles[3] = {0, 0, 0};
    int model = 0;
    int frame = 0;
    int updates = 0;
};

struct TestClient {
    explicit TestClient(const TestClientOptions &options = TestClientOptions());
    ~TestClient();
    TestClient(const TestClient &) = delete;
    TestClient &operator=(const TestClient &) = delete;

    // Raw packets on the client's own socket, to and from 127.0.0.1.
    bool SendTo(int port, const tc_bytes_t &packet);
    bool Receive(tc_bytes_t *packet, int *from_port, double timeout);
    int LocalPort() const;
    bool bound = false;       // the socket got its address
    std::string last_from;    // "a.b.c.d:port" of the last packet received

    // Control packets, laid out byte for byte.
    static tc_bytes_t ControlPacket(const tc_bytes_t &body);
    static tc_bytes_t ConnectRequest(const std::string &game = "ZERAK", int protocol = 3);
    static tc_bytes_t ServerInfoRequest(const std::string &game = "ZERAK", int protocol = 3);
    static tc_bytes_t PlayerInfoRequest(int player);
    static tc_bytes_t RuleInfoRequest(const std::string &previous);

    // Sends the connect request until an accept or a reject arrives (or the time is up).
    bool Connect(int server_port, double timeout = 5.0);
    // Sends the server-info request until the server's info arrives (or the time is up).
    bool Search(int server_port, double timeout);
    int accept_port = 0;         // the server's socket for this client
    std::string reject_reason;   // the text of a reject

    // The connection once accepted.
    void SendReliable(const tc_bytes_t &message);   // queued; one fragment in flight
    void SendText(const std::string &text);         // clc_textcmd
    // One message of clc_textcmd commands, one per text, for SendReliable or SendUnreliable.
    static tc_bytes_t TextCommands(const std::vector<std::string> &texts);
    void SendMove(const float angles[3], int forward, int side, int up, int buttons = 0, int impulse = 0);
    // A clc_movecmd message with the given move time (SendMove sends the server's time).
    tc_bytes_t MoveCommand(float time, const float angles[3], int forward, int side, int up, int buttons = 0,
                           int impulse = 0) const;
    void SendUnreliable(const tc_bytes_t &message);
    void SendDisconnect();
    // Reads and handles packets and resends for up to the given seconds.
    void Pump(double seconds);
    bool WaitUntil(const std::function<bool()> &done, double timeout);
    bool ReliableIdle() const { return send_queue.empty() && !fragment_in_flight; }
    // prespawn, name, color, spawn, begin; true once the first entity update arrives. A
    // "reconnect" from the server (a level change) starts the signon over: call it again.
    bool SignOn(const std::string &name, double timeout = 10.0);

    // What arrived.
    std::vector<tc_bytes_t> reliable_messages;
    int unreliable_messages = 0;
    int unreliable_missed = 0;     // datagrams the sequence numbers show never came
    float largest_time_step = 0;   // between the server times of consecutive datagrams
    std::string prints;
    std::vector<std::string> stufftexts;
    std::map<int, std::string> names;   // svc_updatename by player slot
    int signon = 0;
    int view_entity = 0;
    int protocol = 0;
    int maxclients = 0;
    int game_type = 0;
    std::string level_name;
    std::vector<std::string> models;
    std::vector<std::string> sounds;
    std::map<int, TestClientEntity> baselines;
    std::map<int, TestClientEntity> entities;
    int entity_updates = 0;
    float server_time = 0;
    float velocity[3] = {0, 0, 0};
    bool on_ground = false;
    int health = 0;
    int paused = 0;   // the last svc_setpause
    bool disconnected = false;
    std::string parse_error;   // what the reader could not make sense of

    // Counters of the client's side.
    int packets_sent = 0;
    int packets_dropped = 0;
    int duplicates_received = 0;
    int fragments_resent = 0;

    // Parses one server message; false (with parse_error) when it is broken. A string ends
    // at a zero byte or at a byte 255, as the protocol's clients read it, so text that the
    // server passes on with a 255 inside shows here as the commands it would become.
    bool ParseServerMessage(const tc_bytes_t &message);

  private:
    void SendPacket(const tc_bytes_t &packet);   // through loss, duplication and reordering
    void SendFragment(bool resend);
    void HandlePacket(const tc_bytes_t &packet);
    double Now() const;
    double Random();

    TestClientOptions opts;
    int sock = -1;
    uint32_t rng;
    bool have_held = false;
    tc_bytes_t held;

    std::vector<tc_bytes_t> send_queue;   // reliable messages waiting their turn
    tc_bytes_t outgoing;                  // the rest of the message in flight
    uint32_t send_sequence = 0;
    uint32_t unreliable_sequence = 0;
    uint32_t receive_sequence = 0;
    uint32_t unreliable_receive_sequence = 0;
    bool fragment_in_flight = false;
    double last_send = 0;
    tc_bytes_t reassembly;
};

// The client side of the kit: server messages built with the protocol's writers, demo
// files of our own, and an in-process client over the real parser on a game tree of
// its own (a room as maps/start.bsp and a player model, loaded for real).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/sizebuf.h"
#include "tests/support/gametree.h"

// One server message under construction.
struct SvcMessage {
    uint8_t data[NET_MAXMESSAGE];
    sizebuf_t buf;
    SvcMessage();
    SvcMessage &Byte(int v);
    SvcMessage &Char(int v);
    SvcMessage &Short(int v);
    SvcMessage &Long(int32_t v);
    SvcMessage &Float(float v);
    SvcMessage &String(const std::string &text);
    SvcMessage &Coord(float v);
    SvcMessage &Angle(float v);
    // svc_serverinfo: protocol 15, the slots, game type 0, the level, models from index 1, sounds.
    SvcMessage &ServerInfo(int maxclients, const std::string &level, const std::vector<std::string> &models,
                           const std::vector<std::string> &sounds = {});
    SvcMessage &Time(float t);
    // A fast update of the origin (and model index when above 0), nothing else.
    SvcMessage &MoveEntity(int entity, float x, float y, float z, int model_index = 0);
    std::string Bytes() const;
};

// A demo file: the header line, then one block per message with its view angles.
struct DemoBlock {
    std::string message;
    float angles[3] = {0, 0, 0};
};
std::string Kit_DemoBytes(const std::string &header, const std::vector<DemoBlock> &blocks);

// The messages of a short local game as a server sends them: server info for the
// kit's start map with its player model, the three signon stages, then per frame a
// time and an update of entity 1 moving 10 units along x.
std::vector<std::string> Kit_SampleSignon(int maxclients = 1);
std::string Kit_SampleFrame(float time, float x);

// An in-process client on the kit's tree: memory, files, commands, cvars, the
// console (read back from its log), the model cache, the palette's colour map, the
// network with the loopback pair, and the client's start-up, connected to the pair's
// server end (which nobody serves: the test reads what the client sends).
struct zsocket_t;
struct ClientKit {
    GameTree tree;
    zsocket_t *server_socket = nullptr;
    // A fresh connection over the pair, as after "connect local" (the model cache lives as
    // long as the process's heap, so one kit serves a test and reconnects between cases).
    void Reconnect();
    // What the client sent since the last call, in order (reliable and unreliable).
    std::vector<std::string> Sent();
    explicit ClientKit(const std::vector<std::string> &args = {});
    ~ClientKit();
    // The message in the received-message buffer, parsed; false when the game ended.
    bool Parse(const std::string &message);
    bool Parse(const SvcMessage &message) { return Parse(message.Bytes()); }
    // Server info and the signon stages of Kit_SampleSignon; false when any ended the game.
    bool SignOn(int maxclients = 1);
    std::string Run(const std::string &text);   // console text, one run of the buffer
    // One client frame (read and relink) after the host time moves by seconds.
    void Frame(double seconds);
    std::string Output();                       // console prints since the last call
};

// The network layer: the pool of connections, dispatch to the net drivers,
// time-outs, scheduled polls and the server search.
#include "net/net.h"

#include "core/cmd.h"
#include "core/console.h"
#include "core/cvar.h"
#include "core/host.h"
#include "core/sys.h"
#include "core/zone.h"
#include "net/net_dgrm.h"
#include "net/net_loop.h"
#include "platform/sys.h"
#include "server/server.h"

// Hides which transport a connection uses: callers hold a zsocket_t, and each send, read and close
// goes through the driver row that sock->driver selects. Sockets come from a fixed pool built at
// start-up and move between an active and a free list. Connecting and accepting try the
// initialised rows in order, and the shared net_driverlevel tells the running driver which row it
// is. The server search runs as timed polls, so it advances just when NET_RunPolls is called.
// NET_Init has to come first, since it builds the pool and the message buffer.
netdriver_t net_drivers[MAX_NET_DRIVERS] = {
    {"Loopback", 0, Loop_Startup, Loop_SetListen, Loop_SearchHosts, Loop_Connect, Loop_AcceptConnection,
     Loop_ReadMessage, Loop_SendMessage, Loop_SendUnreliable, Loop_CanSendReliable, Loop_CanSendUnreliable,
     Loop_CloseSocket, Loop_Teardown, 0},
    {"Datagram", 0, Datagram_Startup, Datagram_SetListen, Datagram_SearchHosts, Datagram_OpenConnection,
     Datagram_AcceptConnections, Datagram_ReadMessage, Datagram_SendReliable, Datagram_SendUnreliable,
     Datagram_CanSendReliable, Datagram_CanSendUnreliable, Datagram_CloseSocket, Datagram_Teardown, 0},
};
// Index 0 has to stay the loopback row: the code tests for driver 0 to skip time-outs, traffic
// counters and the listening check.
int net_numdrivers = MAX_NET_DRIVERS;
// Loops that call into drivers use this global as their counter, because NET_AllocZSocket copies
// it into the new socket. A local counter there would tie the socket to the wrong driver.
int net_driverlevel;

double net_time;
// When set, replaces the system clock for time-outs and polls alike.
double (*net_clock_hook)(void) = nullptr;

// A socket is on exactly one of these two lists, both chained through its next field.
zsocket_t *net_activesockets;
zsocket_t *net_freesockets;
int net_numsockets;

int net_activeconnections;
int net_hostport = NET_DEFAULT_PORT;
int net_defaulthostport = NET_DEFAULT_PORT;
int net_listening;

uint32_t net_messages_sent, net_messages_received;
uint32_t net_unreliable_sent, net_unreliable_received;

int slist_in_progress;
// This and slist_local apply to one search; the last Slist_Poll puts both back to their defaults.
int slist_silent;
int slist_local = 1;
static double slist_start_time;
// Index of the first hostcache entry not yet printed.
static int slist_last_shown;

int hostcache_count;
hostcache_t hostcache[HOSTCACHESIZE];

// Seconds without a message before NET_GetMessage closes a connection; loopback is exempt.
cvar_t net_messagetimeout = {"net_messagetimeout", "300", 0, 0, 0, 0, nullptr};
cvar_t hostname = {"hostname", "UNNAMED", 0, 0, 0, 0, nullptr};
static cvar_t config_com_port = {"_config_com_port", "0x3f8", 1, 0, 0, 0, nullptr};
static cvar_t config_com_irq = {"_config_com_irq", "4", 1, 0, 0, 0, nullptr};
static cvar_t config_com_baud = {"_config_com_baud", "57600", 1, 0, 0, 0, nullptr};
static cvar_t config_com_modem = {"_config_com_modem", "1", 1, 0, 0, 0, nullptr};
static cvar_t config_modem_dialtype = {"_config_modem_dialtype", "T", 1, 0, 0, 0, nullptr};
static cvar_t config_modem_clear = {"_config_modem_clear", "ATZ", 1, 0, 0, 0, nullptr};
static cvar_t config_modem_init = {"_config_modem_init", "", 1, 0, 0, 0, nullptr};
static cvar_t config_modem_hangup = {"_config_modem_hangup", "AT H", 1, 0, 0, 0, nullptr};

// Kept sorted by nexttime, soonest first, so NET_RunPolls needs to look at the head alone.
static pollproc_t *poll_procedures;

static void Slist_Send(void *arg);
static void Slist_Poll(void *arg);
// The queue links these nodes themselves, without copying, so a node must not be scheduled again
// while it is still queued.
static pollproc_t slist_send_proc = {nullptr, 0.0, Slist_Send, nullptr};
static pollproc_t slist_poll_proc = {nullptr, 0.0, Slist_Poll, nullptr};

// Between calls net_time stands still, so code that compares times must refresh it first.
double NET_UpdateTime(void) {
    net_time = net_clock_hook ? net_clock_hook() : Sys_Seconds();
    return net_time;
}

// ---- the socket pool ----

zsocket_t *NET_AllocZSocket(void) {
    zsocket_t *sock = net_freesockets;
    if (!sock) return nullptr;
    // The player limit can refuse a connection even while free sockets remain, as maxclients may
    // be set below the pool size.
    if (net_activeconnections >= server_static.maxclients) return nullptr;

    net_freesockets = sock->next;
    sock->next = net_activesockets;
    net_activesockets = sock;

    sock->disconnected = 0;
    sock->connect_time = net_time;
    // Starting from now gives a new connection the full time-out before its first message.
    sock->last_message_time = net_time;
    sock->last_send_time = 0;
    Str_CopyBounded(sock->address, "UNSET ADDRESS", sizeof(sock->address));
    sock->driver = net_driverlevel;
    sock->landriver = 0;
    sock->lan_socket = 0;
    sock->driver_data = nullptr;
    sock->can_send = 1;
    sock->send_next = 0;
    sock->ack_sequence = 0;
    sock->send_sequence = 0;
    sock->unreliable_send_sequence = 0;
    sock->send_length = 0;
    sock->receive_sequence = 0;
    sock->unreliable_receive_sequence = 0;
    sock->receive_length = 0;
    return sock;
}

void NET_FreeZSocket(zsocket_t *sock) {
    // Following the address of the link, not the node, lets the head and a middle entry be removed
    // the same way.
    zsocket_t **link = &net_activesockets;
    while (*link && *link != sock) link = &(*link)->next;
    // Freeing a socket twice ends here instead of putting it on the free list twice.
    if (!*link) Sys_Fatal("NET_FreeZSocket: not active\n");
    *link = sock->next;
    sock->next = net_freesockets;
    net_freesockets = sock;
    // Reads, sends and closes test this flag, so a stale pointer is refused until the slot is
    // handed out again.
    sock->disconnected = 1;
    // a slot must not keep a freed record (a time-out while a level change waits for
    // acknowledgements frees one): the next connection would share it. The slot without a
    // socket is removed at its next read.
    for (int i = 0; server_static.clients && i < server_static.maxclients_limit; i++)
        if (server_static.clients[i].socket == sock) server_static.clients[i].socket = nullptr;
}

// ---- the server search ----

void NET_PrintSlistHeader(void) {
    Con_Message("Server          Map             Users\n");
    Con_Message("--------------- --------------- -----\n");
    slist_last_shown = 0;
}

// Prints just what arrived since the last call, so Slist_Poll can call it every round without
// repeating rows.
void NET_PrintSlistEntries(void) {
    for (int n = slist_last_shown; n < hostcache_count; n++) {
        const hostcache_t *entry = &hostcache[n];
        // An entry with maxusers 0 is shown without a user count.
        if (entry->maxusers)
            Con_Message("%-15.15s %-15.15s %2u/%2u\n", entry->name, entry->map, (unsigned)entry->users,
                        (unsigned)entry->maxusers);
        else
            Con_Message("%-15.15s %-15.15s\n", entry->name, entry->map);
    }
    slist_last_shown = hostcache_count;
}

void NET_PrintSlistTrailer(void) {
    if (hostcache_count)
        Con_Message("== end list ==\n\n");
    else
        Con_Message("No Zerak servers found.\n\n");
}

// Only starts the search and returns; results appear as NET_RunPolls runs the two polls. A second
// call during a search does nothing.
void Net_Slist_f(void) {
    if (slist_in_progress) return;
    if (!slist_silent) {
        Con_Message("Looking for Zerak servers...\n");
        NET_PrintSlistHeader();
    }
    slist_in_progress = 1;
    slist_start_time = NET_UpdateTime();
    // The query is due at the next NET_RunPolls, and the first look for answers comes 0.1 s later.
    NET_SchedulePoll(&slist_send_proc, 0.0);
    NET_SchedulePoll(&slist_poll_proc, 0.1);
    hostcache_count = 0;
}

static void Slist_Send(void *) {
    for (net_driverlevel = 0; net_driverlevel < net_numdrivers; net_driverlevel++) {
        if (!slist_local && net_driverlevel == 0) continue;
        if (!net_drivers[net_driverlevel].initialized) continue;
        net_drivers[net_driverlevel].SearchForHosts(true);
    }
    // Normally gives two queries: the first near 0 s is under 0.5 and books another for 0.75 s,
    // which is past the limit and books none.
    if (net_time - slist_start_time < 0.5) NET_SchedulePoll(&slist_send_proc, 0.75);
}

// Collects answers about every 0.1 s until 1.5 s after the start, then closes the search.
static void Slist_Poll(void *) {
    for (net_driverlevel = 0; net_driverlevel < net_numdrivers; net_driverlevel++) {
        if (!slist_local && net_driverlevel == 0) continue;
        if (!net_drivers[net_driverlevel].initialized) continue;
        net_drivers[net_driverlevel].SearchForHosts(false);
    }
    // Printing before the time check lets the last round's entries come out ahead of the trailer.
    if (!slist_silent) NET_PrintSlistEntries();
    if (net_time - slist_start_time < 1.5) {
        NET_SchedulePoll(&slist_poll_proc, 0.1);
        return;
    }
    if (!slist_silent) NET_PrintSlistTrailer();
    // Clearing this ends the wait loop in NET_OpenConnection.
    slist_in_progress = 0;
    slist_silent = 0;
    slist_local = 1;
}

// ---- commands ----

static void NET_Listen_f(void) {
    if (Cmd_ArgCount() != 2) {
        Con_Message("\"listen\" is \"%u\"\n", net_listening ? 1u : 0u);
        return;
    }
    // Any non-zero number counts as on. Each initialised driver is told, even if the value did not
    // change.
    net_listening = Str_ToInt(Cmd_ArgAt(1)) ? 1 : 0;
    for (net_driverlevel = 0; net_driverlevel < net_numdrivers; net_driverlevel++) {
        if (!net_drivers[net_driverlevel].initialized) continue;
        net_drivers[net_driverlevel].Listen(net_listening != 0);
    }
}

static void NET_MaxPlayers_f(void) {
    if (Cmd_ArgCount() != 2) {
        Con_Message("\"maxplayers\" is \"%u\"\n", (unsigned)server_static.maxclients);
        return;
    }
    // The limit stays fixed while a server runs; NET_SendToAll and NET_AllocZSocket, for instance,
    // read it as the live slot count.
    if (server.active) {
        Con_Message("maxplayers can not be changed while a server is running.\n");
        return;
    }
    int n = Str_ToInt(Cmd_ArgAt(1));
    if (n < 1) n = 1;
    // Values are clamped, not refused: with a limit of 16, 40 becomes 16 and 0 becomes 1. Only the
    // upper clamp is reported.
    if (n > server_static.maxclients_limit) {
        n = server_static.maxclients_limit;
        Con_Message("\"maxplayers\" set to \"%u\"\n", (unsigned)n);
    }
    // Listening follows the player count: one player needs no network, more than one does. The
    // command goes through the buffer, so NET_Listen_f informs the drivers later.
    if (n == 1 && net_listening) Cbuf_AddText("listen 0\n");
    if (n > 1 && !net_listening) Cbuf_AddText("listen 1\n");
    server_static.maxclients = n;
    // One player clears both modes; with more, coop wins if it is already set, and otherwise
    // deathmatch is turned on.
    if (n == 1) {
        Cvar_Set("deathmatch", "0");
        Cvar_Set("coop", "0");
    } else if (Cvar_GetValue("coop") != 0) {
        Cvar_Set("deathmatch", "0");
    } else {
        Cvar_Set("deathmatch", "1");
    }
}

static void NET_Port_f(void) {
    if (Cmd_ArgCount() != 2) {
        Con_Message("\"port\" is \"%u\"\n", (unsigned)net_hostport);
        return;
    }
    int n = Str_ToInt(Cmd_ArgAt(1));
    if (n < 1 || n > 65534) {
        Con_Message("Bad value, must be between 1 and 65534\n");
        return;
    }
    net_defaulthostport = n;
    net_hostport = n;
    if (net_listening) {
        // the drivers reopen their accept sockets on the new port
        Cbuf_AddText("listen 0\n");
        Cbuf_AddText("listen 1\n");
    }
}

// ---- connections ----

zsocket_t *NET_OpenConnection(const char *host) {
    NET_UpdateTime();
    // An empty name is treated as none, which means: search, then join the server if exactly one
    // answers.
    if (host && *host == 0) host = nullptr;

    int first_driver = 0, last_driver = net_numdrivers;
    // Limits the attempt to driver 0 and skips the search altogether.
    if (host && !Str_CompareNoCase(host, "local")) {
        last_driver = 1;
    } else {
        bool found = false;
        if (host && hostcache_count) {
            // A name seen in an earlier search is turned into its connectable address, which
            // avoids searching again.
            for (int n = 0; n < hostcache_count; n++) {
                if (!Str_CompareNoCase(host, hostcache[n].name)) {
                    host = hostcache[n].cname;
                    found = true;
                    break;
                }
            }
        }
        if (!found) {
            // A search made just to resolve a given name prints nothing; one without a name shows
            // its list to the player.
            slist_silent = host ? 1 : 0;
            Net_Slist_f();
            // Blocks the caller for about 1.5 s, the length of a search, and has to run the polls
            // itself because nothing else would advance them.
            while (slist_in_progress) {
                NET_RunPolls();
                if (slist_in_progress) Plat_Sleep(1);
            }
            if (!host) {
                // With none or several servers there is no clear choice, so nothing is joined.
                if (hostcache_count != 1) return nullptr;
                host = hostcache[0].cname;
                Con_Message("Connecting to...\n%s @ %s\n\n", hostcache[0].name, host);
            }
            // Looks again because the search refilled the cache. Text that still matches no name
            // goes to the drivers unchanged, which allows a plain address.
            for (int n = 0; n < hostcache_count; n++) {
                if (!Str_CompareNoCase(host, hostcache[n].name)) {
                    host = hostcache[n].cname;
                    break;
                }
            }
        }
    }

    // the host text may live in the cache, which a driver's connect does not touch
    char target[NET_NAMELEN];
    Str_CopyBounded(target, host, sizeof(target));
    for (net_driverlevel = first_driver; net_driverlevel < last_driver; net_driverlevel++) {
        if (!net_drivers[net_driverlevel].initialized) continue;
        // The first driver to return a socket wins; a null moves on to the next.
        zsocket_t *sock = net_drivers[net_driverlevel].Connect(target);
        if (sock) return sock;
    }

    if (host) {
        Con_Message("\n");
        // The header also resets slist_last_shown, so the whole cache is listed again after a
        // failed connect.
        NET_PrintSlistHeader();
        NET_PrintSlistEntries();
        NET_PrintSlistTrailer();
    }
    return nullptr;
}

// Returns at most one new connection per call, so a caller that wants all waiting ones must repeat
// until it gets null.
zsocket_t *NET_AcceptNewConnection(void) {
    NET_UpdateTime();
    for (net_driverlevel = 0; net_driverlevel < net_numdrivers; net_driverlevel++) {
        if (!net_drivers[net_driverlevel].initialized) continue;
        // Loopback is asked even when not listening, so a local game works without the network.
        if (net_driverlevel && !net_listening) continue;
        zsocket_t *sock = net_drivers[net_driverlevel].CheckNewConnections();
        if (sock) return sock;
    }
    return nullptr;
}

void NET_CloseSocket(zsocket_t *sock) {
    // Closing a null or an already closed socket does nothing.
    if (!sock || sock->disconnected) return;
    NET_UpdateTime();
    // The driver closes first because it still needs driver_data and the other fields; after the
    // free, the record may go to a new connection.
    net_drivers[sock->driver].Close(sock);
    NET_FreeZSocket(sock);
}

// Returns -1 on failure, 0 for nothing, 1 for a reliable and 2 for an unreliable message.
int NET_GetMessage(zsocket_t *sock) {
    if (!sock) return -1;
    if (sock->disconnected) {
        Con_Message("NET_GetMessage: disconnected socket\n");
        return -1;
    }
    NET_UpdateTime();
    int result = net_drivers[sock->driver].GetMessage(sock);
    if (result == 0 && sock->driver) {
        // With the default of 300, a socket last heard from at 100 s is closed at the first empty
        // read after 400 s.
        if (net_time - sock->last_message_time > net_messagetimeout.value) {
            // The close also clears the socket pointer of any client slot that holds it, so
            // callers must read that pointer again after a -1.
            NET_CloseSocket(sock);
            return -1;
        }
    }
    if (result > 0 && sock->driver) {
        sock->last_message_time = net_time;
        if (result == 1)
            net_messages_received++;
        else if (result == 2)
            net_unreliable_received++;
    }
    return result;
}

// Both sends: the same checks, the driver's reliable or unreliable send, the counter.
static int NET_Send(zsocket_t *sock, sizebuf_t *data, bool reliable) {
    if (!sock) return -1;
    if (sock->disconnected) {
        Con_Message("NET_SendMessage: disconnected socket\n");
        return -1;
    }
    NET_UpdateTime();
    netdriver_t *driver = &net_drivers[sock->driver];
    int result = reliable ? driver->SendMessage(sock, data) : driver->SendUnreliableMessage(sock, data);
    // Only sends that return 1 are counted, and loopback traffic is left out of the statistics.
    if (result == 1 && sock->driver) {
        if (reliable)
            net_messages_sent++;
        else
            net_unreliable_sent++;
    }
    return result;
}

int NET_SendMessage(zsocket_t *sock, sizebuf_t *data) { return NET_Send(sock, data, true); }

int NET_SendUnreliable(zsocket_t *sock, sizebuf_t *data) { return NET_Send(sock, data, false); }

bool NET_CanSendReliable(zsocket_t *sock) {
    if (!sock || sock->disconnected) return false;
    NET_UpdateTime();
    return net_drivers[sock->driver].CanSendMessage(sock);
}

// Blocks until every active client has taken the message or the time runs out. Zero means nothing
// was left to do.
int NET_SendToAll(sizebuf_t *data, double seconds) {
    bool sent[MAX_CLIENTS] = {};
    bool delivered[MAX_CLIENTS] = {};
    int limit = server_static.maxclients;
    // Keeps the index within the two local arrays.
    if (limit > MAX_CLIENTS) limit = MAX_CLIENTS;
    if (!server_static.clients) limit = 0;

    for (int i = 0; i < limit; i++) {
        client_t *client = &server_static.clients[i];
        if (!client->socket) continue;
        // Inactive slots are marked as finished without a message. Active loopback clients get it
        // at once and are not waited for.
        if (!client->active || client->socket->driver == 0) {
            if (client->active) NET_SendMessage(client->socket, data);
            sent[i] = delivered[i] = true;
        }
    }

    double start = NET_UpdateTime();
    int pending = 0;
    // Each client passes two stages: send once its reliable channel is free, then wait until the
    // channel is free again, which shows the message was acknowledged.
    for (;;) {
        // Counts steps taken in a round, not clients: one client can be sent to and then checked
        // in the same round, giving 2. The loop ends after a round with no steps.
        pending = 0;
        for (int i = 0; i < limit; i++) {
            client_t *client = &server_static.clients[i];
            if (!client->socket || sent[i]) continue;
            if (NET_CanSendReliable(client->socket)) {
                sent[i] = true;
                NET_SendMessage(client->socket, data);
            } else {
                // Whatever message this reads is discarded. A time-out in here clears
                // client->socket, and the null tests then drop that client from the following
                // passes.
                NET_GetMessage(client->socket);   // takes in acknowledgements
            }
            pending++;
        }
        for (int i = 0; i < limit; i++) {
            client_t *client = &server_static.clients[i];
            if (!client->socket || !sent[i] || delivered[i]) continue;
            if (NET_CanSendReliable(client->socket))
                delivered[i] = true;
            else
                NET_GetMessage(client->socket);
            pending++;
        }
        if (!pending) break;
        // Tested after a full round, so even a limit of 0 seconds makes one attempt for each
        // client.
        if (NET_UpdateTime() - start > seconds) break;
        Plat_Sleep(1);
    }
    return pending;
}

void NET_ScreenControlRequests(void) {
    if (!net_listening) return;
    NET_UpdateTime();
    // Finds the datagram driver by its accept function, and uses a local counter so
    // net_driverlevel keeps its value.
    for (int d = 0; d < net_numdrivers; d++)
        if (net_drivers[d].initialized && net_drivers[d].CheckNewConnections == Datagram_AcceptConnections)
            Datagram_ScreenControlRequests();
}

// ---- polls ----

void NET_SchedulePoll(pollproc_t *proc, double delay) {
    proc->nexttime = NET_UpdateTime() + delay;
    // Inserts before the first entry that is not earlier, so of two polls due at the same time the
    // one scheduled last runs first.
    pollproc_t **link = &poll_procedures;
    while (*link && (*link)->nexttime < proc->nexttime) link = &(*link)->next;
    proc->next = *link;
    *link = proc;
}

void NET_RunPolls(void) {
    NET_UpdateTime();
    // A procedure that schedules itself refreshes net_time as well, so its delay must be above
    // zero; with 0 it would be due again at once and this loop would not end.
    while (poll_procedures && poll_procedures->nexttime <= net_time) {
        pollproc_t *proc = poll_procedures;
        // The node is unlinked before the call because the procedure may put the same node back in
        // the queue.
        poll_procedures = proc->next;
        proc->next = nullptr;
        proc->procedure(proc->arg);
    }
}

// ---- start-up and teardown ----

void NET_Init(void) {
    NET_UpdateTime();
    // The first option present wins, in the order -port, -udpport, -ipxport; an index of 0 means
    // it was not given.
    int i = COM_ArgIndex("-port");
    if (!i) i = COM_ArgIndex("-udpport");
    if (!i) i = COM_ArgIndex("-ipxport");
    if (i) {
        // An option in the last position has no value after it, and reading on would pass the end
        // of the arguments.
        if (i >= arg_count - 1) Sys_Fatal("NET_Init: you must specify a number after -port");
        net_hostport = Str_ToInt(arg_list[i + 1]);
        // a port outside UDP's range would bind some other port, or any, without a word
        if (net_hostport < 1 || net_hostport > 65535)
            Sys_Fatal("NET_Init: %s %s is not a port from 1 to 65535", arg_list[i], arg_list[i + 1]);
    } else {
        net_hostport = NET_DEFAULT_PORT;
    }
    net_defaulthostport = net_hostport;

    net_listening = (COM_ArgIndex("-listen") || sys_dedicated) ? 1 : 0;

    // One socket for each possible client, plus one for the local player's own end when not
    // dedicated: a limit of 8 gives 9. The limit must therefore be set before this runs.
    net_numsockets = server_static.maxclients_limit;
    if (!sys_dedicated) net_numsockets++;
    net_activesockets = nullptr;
    net_freesockets = nullptr;
    for (int n = 0; n < net_numsockets; n++) {
        zsocket_t *sock = static_cast<zsocket_t *>(Hunk_AllocName(sizeof(zsocket_t), "zsocket"));
        sock->next = net_freesockets;
        net_freesockets = sock;
        sock->disconnected = 1;
    }
    // Needed before any driver reads, as received messages are placed in this shared buffer.
    SZ_Create(&net_msgbuf, NET_MAXMESSAGE);

    Cvar_RegisterVariable(&net_messagetimeout);
    Cvar_RegisterVariable(&hostname);
    Cvar_RegisterVariable(&config_com_port);
    Cvar_RegisterVariable(&config_com_irq);
    Cvar_RegisterVariable(&config_com_baud);
    Cvar_RegisterVariable(&config_com_modem);
    Cvar_RegisterVariable(&config_modem_dialtype);
    Cvar_RegisterVariable(&config_modem_clear);
    Cvar_RegisterVariable(&config_modem_init);
    Cvar_RegisterVariable(&config_modem_hangup);

    Cmd_AddCommand("slist", Net_Slist_f);
    Cmd_AddCommand("listen", NET_Listen_f);
    Cmd_AddCommand("maxplayers", NET_MaxPlayers_f);
    Cmd_AddCommand("port", NET_Port_f);

    for (net_driverlevel = 0; net_driverlevel < net_numdrivers; net_driverlevel++) {
        netdriver_t *driver = &net_drivers[net_driverlevel];
        int control = driver->Init();
        // A driver that fails to start stays uninitialised, and the dispatch loops pass over it.
        if (control == -1) continue;
        driver->initialized = 1;
        driver->control_sock = control;
        // When NET_Init begins with listening on, each driver is told here, since no listen
        // command has run yet.
        if (net_listening) driver->Listen(true);
    }

    if (*my_ipx_address) Con_DevMessage("IPX address %s\n", my_ipx_address);
    if (*my_tcpip_address) Con_DevMessage("TCP/IP address %s\n", my_tcpip_address);
}

void NET_Teardown(void) {
    // Connections are closed before the drivers shut down, because each close still calls into its
    // driver. NET_CloseSocket unlinks the head each time, which is what ends the loop.
    NET_UpdateTime();
    while (net_activesockets) NET_CloseSocket(net_activesockets);
    for (net_driverlevel = 0; net_driverlevel < net_numdrivers; net_driverlevel++) {
        if (net_drivers[net_driverlevel].initialized == 1) {
            net_drivers[net_driverlevel].Shutdown();
            // Cleared so that later dispatch loops skip the stopped driver and a second teardown
            // does not shut it down again.
            net_drivers[net_driverlevel].initialized = 0;
        }
    }
}

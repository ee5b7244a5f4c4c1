// Our layer in place of the sockets library, over POSIX sockets: the entry points
// the UDP driver takes by name, plus binding, byte order and address parsing.
#include "platform/sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <ifaddrs.h>
#include <memory>
#include <mutex>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <condition_variable>
#include <algorithm>
#include <string>

// Wraps POSIX UDP sockets in calls that return -1 or false on failure. The calls that work on a
// socket pass errno through Plat_SockNoteError, which stores the drivers' code for
// Plat_SockLastError on the same thread; name, reverse and interface lookups report only true or
// false. Addresses and ports stay in network byte order throughout, so they are copied without
// swapping. The three hooks, when set, answer in place of the system's host name, forward lookup
// and interface queries.
int (*plat_sock_hostname_hook)(char *out, int size) = nullptr;
bool (*plat_sock_lookup_hook)(const char *name, uint32_t *addr_be) = nullptr;
bool (*plat_sock_interface_hook)(uint32_t *addr_be) = nullptr;

static int sock_startups;
// Each thread has its own code, as with errno; a successful call leaves it alone, so it means
// something only after a failure.
static thread_local int sock_last_error;

// Must run straight after the failed call, before anything else can change errno.
static void Plat_SockNoteError(void) {
    switch (errno) {
    case EAGAIN:
#if EWOULDBLOCK != EAGAIN
    // On Linux both names have one value, and a repeated case label would not compile.
    case EWOULDBLOCK:
#endif
        sock_last_error = PLAT_SOCK_WOULDBLOCK;
        break;
    case ECONNREFUSED:
        sock_last_error = PLAT_SOCK_CONNREFUSED;
        break;
    case EINTR:
        sock_last_error = PLAT_SOCK_INTERRUPTED;
        break;
    default:
        sock_last_error = PLAT_SOCK_OTHER;
        break;
    }
}

static void Plat_SockToNative(const plat_inaddr_t *in, sockaddr_in *out) {
    std::memset(out, 0, sizeof(*out));
    out->sin_family = AF_INET;
    out->sin_port = in->port_be;
    out->sin_addr.s_addr = in->addr_be;
}

bool Plat_SockLoad(void) { return true; }

int Plat_SockStartup(void) {
    sock_startups++;
    return 0;
}

void Plat_SockCleanup(void) {
    if (sock_startups > 0) sock_startups--;
}

int Plat_SockLastError(void) { return sock_last_error; }

int Plat_SockOpen(void) {
    int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (sock < 0) Plat_SockNoteError();
    return sock < 0 ? -1 : sock;
}

int Plat_SockSetNonBlocking(int sock) {
    // The existing flags are read first so that setting O_NONBLOCK keeps the others.
    int flags = fcntl(sock, F_GETFL, 0);
    if (flags < 0 || fcntl(sock, F_SETFL, flags | O_NONBLOCK) < 0) {
        Plat_SockNoteError();
        return -1;
    }
    return 0;
}

int Plat_SockSetBroadcast(int sock) {
    int on = 1;
    // Without this option the system refuses to send to a broadcast address.
    if (setsockopt(sock, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)) < 0) {
        Plat_SockNoteError();
        return -1;
    }
    return 0;
}

int Plat_SockBind(int sock, const plat_inaddr_t *addr) {
    sockaddr_in native;
    Plat_SockToNative(addr, &native);
    if (bind(sock, reinterpret_cast<sockaddr *>(&native), sizeof(native)) < 0) {
        Plat_SockNoteError();
        return -1;
    }
    return 0;
}

int Plat_SockRecvFrom(int sock, void *buffer, int size, bool peek, plat_inaddr_t *from) {
    sockaddr_in native;
    socklen_t length = sizeof(native);
    std::memset(&native, 0, sizeof(native));
    if (size < 0) size = 0;
    ssize_t got;
    // A signal may cut the call short before any datagram arrives; it is then repeated rather than
    // reported as an error.
    do {
        got = recvfrom(sock, buffer, (size_t)size, peek ? MSG_PEEK : 0,
                       reinterpret_cast<sockaddr *>(&native), &length);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
        Plat_SockNoteError();
        return -1;
    }
    if (from) {
        from->addr_be = native.sin_addr.s_addr;
        from->port_be = native.sin_port;
    }
    // a datagram longer than the buffer was cut to it (the rest is discarded)
    return got > size ? size : (int)got;
}

int Plat_SockSendTo(int sock, const void *data, int length, const plat_inaddr_t *to) {
    sockaddr_in native;
    Plat_SockToNative(to, &native);
    // A negative length would turn into a huge size_t in the cast below.
    if (length < 0) length = 0;
    ssize_t sent;
    do {
        sent = sendto(sock, data, (size_t)length, MSG_NOSIGNAL, reinterpret_cast<sockaddr *>(&native),
                      sizeof(native));
    } while (sent < 0 && errno == EINTR);
    if (sent < 0) {
        Plat_SockNoteError();
        return -1;
    }
    return (int)sent;
}

int Plat_SockClose(int sock) {
    // Not repeated after EINTR: Linux has already released the descriptor, and its number may
    // belong to another socket by then.
    if (close(sock) < 0) {
        Plat_SockNoteError();
        return -1;
    }
    return 0;
}

int Plat_SockGetName(int sock, plat_inaddr_t *out) {
    sockaddr_in native;
    socklen_t length = sizeof(native);
    std::memset(&native, 0, sizeof(native));
    if (getsockname(sock, reinterpret_cast<sockaddr *>(&native), &length) < 0) {
        Plat_SockNoteError();
        return -1;
    }
    out->addr_be = native.sin_addr.s_addr;
    out->port_be = native.sin_port;
    return 0;
}

int Plat_SockHostName(char *out, int size) {
    if (size <= 0) return -1;
    if (plat_sock_hostname_hook) return plat_sock_hostname_hook(out, size);
    if (gethostname(out, (size_t)size) < 0) {
        Plat_SockNoteError();
        return -1;
    }
    // A name too long for the buffer may come back without its terminator.
    out[size - 1] = 0;
    return 0;
}

bool Plat_SockLookupName(const char *name, uint32_t *addr_be) {
    if (plat_sock_lookup_hook) return plat_sock_lookup_hook(name, addr_be);
    addrinfo hints;
    std::memset(&hints, 0, sizeof(hints));
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo *found = nullptr;
    if (getaddrinfo(name, nullptr, &hints, &found) != 0 || !found) return false;
    bool ok = false;
    for (addrinfo *a = found; a; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
            sockaddr_in native;
            std::memcpy(&native, a->ai_addr, sizeof(native));
            *addr_be = native.sin_addr.s_addr;
            ok = true;
            break;
        }
    }
    freeaddrinfo(found);
    return ok;
}

namespace {
// Shared between the waiting thread and a helper that may outlive the wait.
struct lookup_job_t {
    // Guards done, ok and addr_be; name is set before the helper starts and only read after that.
    std::mutex lock;
    std::condition_variable done_signal;
    bool done = false;
    bool ok = false;
    uint32_t addr_be = 0;
    std::string name;
};
}   // namespace

bool Plat_SockLookupNameTimed(const char *name, uint32_t *addr_be, int timeout_ms,
                              void (*pump)(void)) {
    if (plat_sock_lookup_hook) return plat_sock_lookup_hook(name, addr_be);
    auto job = std::make_shared<lookup_job_t>();
    // Copied because the caller's string may be gone while the helper is still resolving it.
    job->name = name;
    try {
        std::thread([job] {
            uint32_t found = 0;
            // The lookup runs without the lock, so the waiting thread can still reach its
            // deadline.
            bool ok = Plat_SockLookupName(job->name.c_str(), &found);
            std::lock_guard<std::mutex> hold(job->lock);
            job->ok = ok;
            job->addr_be = found;
            job->done = true;
            job->done_signal.notify_all();
        }).detach();
    } catch (...) {
        // No helper thread could be started, so this lookup blocks, with neither timeout nor pump.
        return Plat_SockLookupName(name, addr_be);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    std::unique_lock<std::mutex> hold(job->lock);
    while (!job->done) {
        auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;   // given up; the helper finishes on its own
        // Sleeps at most 10 ms so that pump keeps running, and no longer than the time left: with
        // 4 ms to go it waits 4.
        auto step = std::min(deadline - now, std::chrono::steady_clock::duration(std::chrono::milliseconds(10)));
        job->done_signal.wait_for(hold, step);
        if (!job->done && pump) {
            // The helper needs the lock to store its answer, so it is not held during pump. The
            // loop then tests done before the deadline, so an answer that came during a slow pump
            // still counts.
            hold.unlock();
            pump();
            hold.lock();
        }
    }
    if (job->ok) *addr_be = job->addr_be;
    return job->ok;
}

bool Plat_SockLookupAddr(uint32_t addr_be, char *out, int size) {
    if (size <= 0) return false;
    sockaddr_in native;
    std::memset(&native, 0, sizeof(native));
    native.sin_family = AF_INET;
    native.sin_addr.s_addr = addr_be;
    char host[NI_MAXHOST];
    // NI_NAMEREQD makes a nameless address fail; otherwise its dotted digits would come back as
    // the name.
    if (getnameinfo(reinterpret_cast<sockaddr *>(&native), sizeof(native), host, sizeof(host), nullptr, 0,
                    NI_NAMEREQD) != 0)
        return false;
    std::strncpy(out, host, (size_t)size - 1);
    out[size - 1] = 0;
    return true;
}

bool Plat_SockInterfaceAddr(uint32_t *addr_be) {
    if (plat_sock_interface_hook) return plat_sock_interface_hook(addr_be);
    ifaddrs *list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool ok = false;
    for (ifaddrs *i = list; i; i = i->ifa_next) {
        if (!i->ifa_addr || i->ifa_addr->sa_family != AF_INET) continue;
        if (!(i->ifa_flags & IFF_UP) || (i->ifa_flags & IFF_LOOPBACK)) continue;
        sockaddr_in native;
        std::memcpy(&native, i->ifa_addr, sizeof(native));
        if ((ntohl(native.sin_addr.s_addr) >> 24) == 127) continue;
        *addr_be = native.sin_addr.s_addr;
        ok = true;
        break;
    }
    freeifaddrs(list);
    return ok;
}

bool Plat_SockParseDotted(const char *text, uint32_t *addr_be) {
    in_addr parsed;
    if (!text || inet_pton(AF_INET, text, &parsed) != 1) return false;
    *addr_be = parsed.s_addr;
    return true;
}

// On a little-endian machine 0x1234 becomes 0x3412; on a big-endian one these four change nothing.
uint16_t Plat_HostToNetShort(uint16_t value) { return htons(value); }
uint16_t Plat_NetToHostShort(uint16_t value) { return ntohs(value); }
uint32_t Plat_HostToNetLong(uint32_t value) { return htonl(value); }
uint32_t Plat_NetToHostLong(uint32_t value) { return ntohl(value); }

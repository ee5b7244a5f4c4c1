// Our layer in place of the operating system's file services: listings by pattern,
// case-insensitive path resolution as game data expects, directories, safe writes.
#include "platform/sys.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <ctime>
#include <unistd.h>

namespace {

// Directory listings are remembered so that a miss in a large directory does not read
// it again on every lookup; a change of the directory's times or identity drops the copy.
// A directory changed within one timestamp tick before it was read may change again with
// the same stamps, so its listing is read again next time. Whole-second stamps may be two
// seconds coarse; finer ones are at most 10 ms coarse (the kernel's clock tick or the file
// system's own unit), and FINE_TICK_NS leaves room over that.
constexpr long WHOLE_SECOND_TICK_NS = 2000000000L;
constexpr long FINE_TICK_NS = 50000000L;
constexpr size_t MAX_CACHED_LISTINGS = 256;

int listing_reads;

struct listing_t {
    dev_t dev;
    ino_t ino;
    struct timespec mtime, ctime;
    bool stable;
    std::vector<std::string> names;   // in the directory's order, without "." and ".."
};

std::unordered_map<std::string, listing_t> listing_cache;

int FoldByte(unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

bool EqualNoCase(const char *a, const char *b) {
    for (; *a && *b; a++, b++)
        if (FoldByte((unsigned char)*a) != FoldByte((unsigned char)*b)) return false;
    return *a == *b;
}

// Case-insensitive byte order, ties broken by the exact bytes, so listings repeat.
bool NameBefore(const std::string &a, const std::string &b) {
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; i++) {
        int fa = FoldByte((unsigned char)a[i]), fb = FoldByte((unsigned char)b[i]);
        if (fa != fb) return fa < fb;
    }
    if (a.size() != b.size()) return a.size() < b.size();
    return a < b;
}

bool SameTime(const struct timespec &a, const struct timespec &b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// True once a change made from now on can no longer carry the stamp `changed`.
bool StampSettled(const struct timespec &changed) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME_COARSE, &now);
    long tick_ns = changed.tv_nsec != 0 ? FINE_TICK_NS : WHOLE_SECOND_TICK_NS;
    return (now.tv_sec - changed.tv_sec) * 1000000000L + (now.tv_nsec - changed.tv_nsec) > tick_ns;
}

// The names of a directory in its own order, or null when it cannot be read. A listing
// read again keeps its strings' storage: a busy directory costs a read, no allocations.
const std::vector<std::string> *ReadListing(const std::string &dir) {
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        listing_cache.erase(dir);
        return nullptr;
    }
    auto found = listing_cache.find(dir);
    if (found != listing_cache.end()) {
        const listing_t &l = found->second;
        if (l.stable && l.dev == st.st_dev && l.ino == st.st_ino && SameTime(l.mtime, st.st_mtim) &&
            SameTime(l.ctime, st.st_ctim))
            return &l.names;
    }
    DIR *d = opendir(dir.c_str());
    if (!d) {
        if (found != listing_cache.end()) listing_cache.erase(found);
        return nullptr;
    }
    if (found == listing_cache.end()) {
        if (listing_cache.size() >= MAX_CACHED_LISTINGS) listing_cache.clear();
        found = listing_cache.emplace(dir, listing_t{}).first;
    }
    listing_t &l = found->second;
    l.dev = st.st_dev;
    l.ino = st.st_ino;
    l.mtime = st.st_mtim;
    l.ctime = st.st_ctim;
    // the change time moves with every change of the entries
    l.stable = StampSettled(st.st_ctim);
    listing_reads++;
    size_t count = 0;
    while (struct dirent *e = readdir(d)) {
        if (!strcmp(e->d_name, ".") || !strcmp(e->d_name, "..")) continue;
        if (count < l.names.size()) l.names[count].assign(e->d_name);
        else l.names.emplace_back(e->d_name);
        count++;
    }
    closedir(d);
    l.names.resize(count);
    return &l.names;
}

std::string JoinPath(const std::string &dir, const std::string &name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

// Depth-first over the components: the exact name first, then every name that matches
// it ignoring case, so "maps" beside "MAPS" still finds a file that only "MAPS" holds.
bool ResolveFrom(const std::string &prefix, const std::vector<std::string> &parts, size_t index,
                 std::string &result) {
    if (index == parts.size()) {
        struct stat st;
        if (stat(prefix.c_str(), &st) != 0) return false;
        result = prefix;
        return true;
    }
    const std::string &want = parts[index];
    std::string exact = JoinPath(prefix, want);
    struct stat st;
    bool last = index + 1 == parts.size();
    if (stat(exact.c_str(), &st) == 0 && (last || S_ISDIR(st.st_mode)) &&
        ResolveFrom(exact, parts, index + 1, result))
        return true;
    const std::vector<std::string> *names = ReadListing(prefix.empty() ? "." : prefix);
    if (!names) return false;
    // copy: a deeper step may replace the cached listing
    std::vector<std::string> matches;
    for (const std::string &n : *names)
        if (n != want && EqualNoCase(n.c_str(), want.c_str())) matches.push_back(n);
    std::sort(matches.begin(), matches.end(), NameBefore);
    for (const std::string &n : matches)
        if (ResolveFrom(JoinPath(prefix, n), parts, index + 1, result)) return true;
    return false;
}

}  // namespace

bool Plat_PatternMatch(const char *pattern, const char *name) {
    const char *star = nullptr, *resume = nullptr;
    while (*name) {
        if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (*pattern == '?' || (*pattern && FoldByte((unsigned char)*pattern) ==
                                                       FoldByte((unsigned char)*name))) {
            pattern++;
            name++;
        } else if (star) {
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') pattern++;
    return *pattern == 0;
}

int Plat_ListingReads(void) { return listing_reads; }

bool Plat_ResolvePathCase(const char *path, char *out, int size) {
    if (!path || !*path || size <= 0) return false;
    std::string result;
    struct stat st;
    if (stat(path, &st) == 0) {
        result = path;
    } else {
        std::vector<std::string> parts;
        std::string prefix = path[0] == '/' ? "/" : "";
        const char *p = path;
        while (*p) {
            while (*p == '/') p++;
            const char *start = p;
            while (*p && *p != '/') p++;
            if (p > start) parts.emplace_back(start, p - start);
        }
        if (!ResolveFrom(prefix, parts, 0, result)) return false;
    }
    if (result.size() + 1 > (size_t)size) return false;
    memcpy(out, result.c_str(), result.size() + 1);
    return true;
}

void Plat_ListDirectory(const char *directory, const char *pattern,
                        const std::function<bool(const char *name, bool is_dir)> &visit) {
    char resolved[4096];
    if (!Plat_ResolvePathCase(directory, resolved, sizeof(resolved))) return;
    const std::vector<std::string> *names = ReadListing(resolved);
    if (!names) return;
    std::vector<std::pair<std::string, bool>> matches;
    for (const std::string &n : *names) {
        if (!Plat_PatternMatch(pattern, n.c_str())) continue;
        struct stat st;
        if (stat(JoinPath(resolved, n).c_str(), &st) != 0) continue;
        // only files and directories: opening a fifo or a device could block or worse
        if (S_ISDIR(st.st_mode))
            matches.emplace_back(n, true);
        else if (S_ISREG(st.st_mode))
            matches.emplace_back(n, false);
    }
    std::sort(matches.begin(), matches.end(), [](const auto &a, const auto &b) { return NameBefore(a.first, b.first); });
    for (const auto &m : matches)
        if (!visit(m.first.c_str(), m.second)) break;
}

bool Plat_MakeDirectory(const char *path) {
    if (mkdir(path, 0777) == 0) return true;
    struct stat st;
    return errno == EEXIST && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool Plat_IsRegularFile(const char *path) {
    struct stat st;
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

int Plat_OpenWrite(const char *path, bool append) {
    int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (append ? O_APPEND : O_TRUNC);
    int fd;
    do fd = open(path, flags, 0666);
    while (fd < 0 && errno == EINTR);
    return fd;
}

FILE *Plat_OpenWriteStream(const char *path, bool append) {
    int fd = Plat_OpenWrite(path, append);
    if (fd < 0) return nullptr;
    FILE *stream = fdopen(fd, append ? "ab" : "wb");
    if (!stream) {
        int saved = errno;
        close(fd);
        errno = saved;
    }
    return stream;
}

FILE *Plat_CreateTempBeside(const char *path, char *temp, int size) {
    if (snprintf(temp, (size_t)size, "%s.XXXXXX", path) >= size) {
        errno = ENAMETOOLONG;
        return nullptr;
    }
    int fd = mkostemp(temp, O_CLOEXEC);   // O_EXCL: never a link, never a file already there
    if (fd < 0) return nullptr;
    FILE *stream = fchmod(fd, 0644) == 0 ? fdopen(fd, "wb") : nullptr;
    if (!stream) {
        int saved = errno;
        close(fd);
        unlink(temp);
        errno = saved;
    }
    return stream;
}

bool Plat_CloseSynced(FILE *stream) {
    bool ok = fflush(stream) == 0 && !ferror(stream) && fsync(fileno(stream)) == 0;
    return fclose(stream) == 0 && ok;
}

bool Plat_ReplaceFile(const char *from, const char *to) { return rename(from, to) == 0; }

void Plat_RemoveFile(const char *path) { unlink(path); }

void Plat_AppendFile(const char *path, const char *text, size_t length) {
    int fd = Plat_OpenWrite(path, true);
    if (fd < 0) return;
    while (length) {
        ssize_t n = write(fd, text, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text += n;
        length -= (size_t)n;
    }
    close(fd);
}

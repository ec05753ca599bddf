// The confined platform of the run target: files, directories, profiles
// kept in memory; programs, windows and libraries refused.
#include "fuzz/harness.h"

#include <cstring>
#include <string>

#include "common/encoding.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/library.h"
#include "platform/profiles.h"
#include "platform/programs.h"

namespace vk::fuzz {

namespace {

// Files and directories share this table. ResetFiles fills four places, which leaves 44 for the
// run. A node's index is its identity: file handles, directory listings and profile handles hold
// that number, so a node must not move while one of them is in use.
constexpr int MaxNodes = 48;
constexpr int MaxHandles = 8;
constexpr size_t MaxFileSize = 1 << 20;  // a write past this fails, like a full disk
// Bounds the text handed to Canonical, its NUL included, and not the joined result: a relative
// path has cwd put before it only after this check.
constexpr size_t MaxPath = 1024;

struct Node {
    bool used;
    bool directory;
    std::string path;  // canonical: absolute, no ".", "..", or doubled '/'
    std::string data;
};

// A handle works one way: one opened for reading refuses writes, and one opened for writing or
// appending refuses reads.
struct Handle {
    int node;          // -1 when free
    // The next byte to read. Writes do not go by it: they append, and then set it to the new end.
    size_t pos;
    bool write;
};

// Removing a file only clears used. Its path and data stay until the place is taken again, so used
// has to be tested before path is compared.
Node nodes[MaxNodes];
Handle handles[MaxHandles];
// Kept in canonical form, as Canonical puts it before relative paths.
std::string cwd;

// The canonical absolute form of path, or false when it has none.
bool Canonical(const char* path, std::string& out) {
    if (path == nullptr || path[0] == '\0' || strlen(path) >= MaxPath) return false;
    // full is a finished copy before out is first written. ChangeDirectory depends on that order,
    // because it passes cwd itself as out. With cwd "/scratch", "sub/../a.txt" becomes
    // "/scratch/sub/../a.txt", and out then goes through "/scratch", "/scratch/sub" and "/scratch"
    // to "/scratch/a.txt".
    std::string full = path[0] == '/' ? std::string(path) : cwd + "/" + path;
    out = "/";
    size_t i = 0;
    while (i < full.size()) {
        size_t j = full.find('/', i);
        if (j == std::string::npos) j = full.size();
        std::string part = full.substr(i, j - i);
        i = j + 1;
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            // Drops the last component: in "/scratch/sub" the last '/' is at 8, which leaves
            // "/scratch". In "/scratch" or "/" it is at 0, and one character is kept, so ".."
            // never climbs above the root.
            size_t k = out.rfind('/');
            out.resize(k == 0 ? 1 : k);
            continue;
        }
        if (out.size() > 1) out += '/';
        out += part;
    }
    return true;
}

// Compares whole strings, upper and lower case apart, so the path must have gone through Canonical
// first.
int Find(const std::string& path) {
    for (int i = 0; i < MaxNodes; ++i)
        if (nodes[i].used && nodes[i].path == path) return i;
    return -1;
}

// The parent of "/scratch" is "/", and so is the parent of "/" itself, which is why ReadDirectory
// has to leave the root out by name.
std::string Parent(const std::string& path) {
    size_t k = path.rfind('/');
    return k == 0 ? "/" : path.substr(0, k);
}

// Does not look for a node of the same path: callers must have found none, or two nodes would
// share it. Returns -1 for the root, for a parent that is missing or is a file, and when the table
// is full. Missing parents are not made.
int Create(const std::string& path, bool directory) {
    if (path == "/") return -1;
    int parent = Find(Parent(path));
    if (parent < 0 || !nodes[parent].directory) return -1;
    for (int i = 0; i < MaxNodes; ++i) {
        if (nodes[i].used) continue;
        nodes[i].used = true;
        nodes[i].directory = directory;
        nodes[i].path = path;
        // The place may still hold the bytes of a removed file.
        nodes[i].data.clear();
        return i;
    }
    return -1;
}

bool IsOpen(int node) {
    for (const Handle& h : handles)
        if (h.node == node) return true;
    return false;
}

// Reading, writing and closing all pass through here, so a number out of range, or one already
// closed, makes them fail instead of reaching outside the table.
Handle* HandleOf(platform::FileHandle f) {
    if (f < 0 || f >= MaxHandles || handles[f].node < 0) return nullptr;
    return &handles[f];
}

// Answers -1 for a directory as well as for a missing path, so the callers handle regular files
// only.
int FindFile(const char* path) {
    std::string p;
    if (!Canonical(path, p)) return -1;
    int n = Find(p);
    return (n >= 0 && !nodes[n].directory) ? n : -1;
}

} // namespace

void ResetFiles() {
    for (Node& n : nodes) {
        n.used = false;
        n.data.clear();
        n.path.clear();
    }
    // Frees the handles whatever state the last run left them in. Numbers are then given out from
    // 0 again, so two runs that open the same files in the same order get the same handles.
    for (Handle& h : handles) h.node = -1;
    nodes[0] = {true, true, "/", {}};
    nodes[1] = {true, true, "/scratch", {}};
    nodes[2] = {true, true, "/profiles", {}};
    nodes[3] = {true, true, "/scratch/sub", {}};
    cwd = "/scratch";
}

// Sets the whole content at once, without a handle and without the MaxFileSize limit. An existing
// file keeps its node, so handles open on it see the new bytes.
bool PutFile(const char* path, const void* data, size_t n) {
    std::string p;
    if (!Canonical(path, p)) return false;
    int node = Find(p);
    if (node < 0) node = Create(p, false);
    if (node < 0 || nodes[node].directory) return false;
    nodes[node].data.assign(static_cast<const char*>(data), n);
    return true;
}

int OpenFileCount() {
    int count = 0;
    for (const Handle& h : handles) count += h.node >= 0;
    return count;
}

} // namespace vk::fuzz

namespace vk::platform {

using namespace vk::fuzz;

FileHandle OpenFile(const char* path, OpenFor how) {
    std::string p;
    if (!Canonical(path, p)) return NoFile;
    int node = Find(p);
    if (node >= 0 && nodes[node].directory) return NoFile;
    if (node < 0) {
        if (how == OpenFor::Read) return NoFile;
        node = Create(p, false);
        if (node < 0) return NoFile;
    }
    // The lowest free handle is taken. An existing file is emptied only once a handle is found, so
    // an open that fails for want of one leaves its content alone.
    for (int i = 0; i < MaxHandles; ++i) {
        if (handles[i].node >= 0) continue;
        if (how == OpenFor::Write) nodes[node].data.clear();
        handles[i] = {node, how == OpenFor::Append ? nodes[node].data.size() : 0, how != OpenFor::Read};
        return i;
    }
    return NoFile;
}

intptr_t ReadFile(FileHandle f, void* buffer, size_t n) {
    Handle* h = HandleOf(f);
    if (h == nullptr || h->write) return -1;
    const std::string& data = nodes[h->node].data;
    // The file may have been emptied or replaced through another open since pos was set. With pos
    // past the end, the plain subtraction would wrap to a huge count; here k is 0, which also
    // marks the end of the file. With 10 bytes, pos 8 and n 4, k is 2.
    size_t k = h->pos < data.size() ? data.size() - h->pos : 0;
    if (k > n) k = n;
    memcpy(buffer, data.data() + h->pos, k);
    h->pos += k;
    return intptr_t(k);
}

int WriteFile(FileHandle f, const void* data, size_t n) {
    Handle* h = HandleOf(f);
    if (h == nullptr || !h->write) return 0;
    std::string& d = nodes[h->node].data;
    // A write is taken whole or not at all; one that brings the file to exactly MaxFileSize still
    // passes.
    if (d.size() + n > MaxFileSize) return 0;
    d.append(static_cast<const char*>(data), n);
    h->pos = d.size();
    return 1;
}

int CloseFile(FileHandle f) {
    Handle* h = HandleOf(f);
    if (h == nullptr) return 0;
    h->node = -1;
    return 1;
}

bool IsDirectory(const char* path) {
    std::string p;
    if (!Canonical(path, p)) return false;
    int n = Find(p);
    return n >= 0 && nodes[n].directory;
}

bool SameFile(const char* a, const char* b) {
    int x = FindFile(a);
    // Without the first test two missing files would compare as the same, both being -1.
    return x >= 0 && x == FindFile(b);
}

// Nothing in memory waits, so there is nothing to stop.
void SetStopCheck(bool (*)()) {}
bool StopRequested() { return false; }

bool IsPathSeparator(char c) { return c == '/'; }

// No file of the memory file system is read-only.
bool IsReadOnly(const char* /*path*/) { return false; }
bool IsDeviceName(const char* /*path*/) { return false; }
bool IsDevice(const char* /*path*/) { return false; }

// Files in memory are read, never mapped.
bool MapFile(FileHandle, size_t, FileView*) { return false; }
void UnmapFile(FileView*) {}
bool ViewUnchanged(const FileView&) { return false; }

int ChangeDirectory(const char* path) {
    if (!IsDirectory(path)) return 0;
    // The result can be ignored: IsDirectory has just brought the same path into canonical form
    // with success.
    Canonical(path, cwd);
    return 1;
}

int MakeDirectory(const char* path) {
    std::string p;
    if (!Canonical(path, p) || Find(p) >= 0) return 0;
    return Create(p, true) >= 0;
}

int RemoveFile(const char* path) {
    int n = FindFile(path);
    // An open file stays, because its handle knows it only by index, and Create could give that
    // place to another file.
    if (n < 0 || IsOpen(n)) return 0;
    nodes[n].used = false;
    return 1;
}

bool IsReadableFile(const char* path) { return FindFile(path) >= 0; }
int RemoveReadableFile(const char* path) { return RemoveFile(path); }

int RenameFile(const char* from, const char* to) {
    int n = FindFile(from);
    std::string p;
    if (n < 0 || !Canonical(to, p)) return 0;
    int target = Find(p);
    // Has to come before the test for an open target, or renaming an open file to its own name
    // would fail.
    if (target == n) return 1;
    if (target >= 0 && (nodes[target].directory || IsOpen(target))) return 0;
    int parent = Find(Parent(p));
    if (parent < 0 || !nodes[parent].directory) return 0;
    // The refusals all lie above, so a failed rename changes nothing. The source keeps its index,
    // and handles open on it stay good under the new name.
    if (target >= 0) nodes[target].used = false;
    nodes[n].path = p;
    return 1;
}

int AbsolutePath(const char* path, char* buffer, size_t size) {
    std::string p;
    // The NUL counts: "/scratch" needs a buffer of 9 bytes. When it does not fit, the buffer is
    // left untouched.
    if (!Canonical(path, p) || p.size() + 1 > size) return 0;
    memcpy(buffer, p.c_str(), p.size() + 1);
    return 1;
}

int CopyFileContents(const char* source, const char* target, bool append) {
    int s = FindFile(source);
    if (s < 0) return 0;
    // Copied before the target is opened: if both names lead to one file, opening it for writing
    // would empty the source.
    std::string data = nodes[s].data;
    FileHandle t = OpenFile(target, append ? OpenFor::Append : OpenFor::Write);
    if (t == NoFile) return 0;
    int ok = WriteFile(t, data.data(), data.size());
    // CloseFile stands first so that the handle is given back even when the write failed.
    return CloseFile(t) && ok;
}

namespace {
struct Listing {
    int dir;   // node of the directory, -1 when free
    int next;  // next node to look at; -2 ".", -1 ".."
} listings[2] = {{-1, 0}, {-1, 0}};
} // namespace

DirHandle OpenDirectory(const char* path) {
    std::string p;
    if (!Canonical(path, p)) return NoFile;
    int n = Find(p);
    if (n < 0 || !nodes[n].directory) return NoFile;
    // Two listings can be open at once; a third gets NoFile until one is closed.
    for (int i = 0; i < 2; ++i) {
        if (listings[i].dir >= 0) continue;
        listings[i] = {n, -2};
        return i;
    }
    return NoFile;
}

int ReadDirectory(DirHandle d, DirEntry* entry) {
    if (d < 0 || d > 1 || listings[d].dir < 0) return 0;
    Listing& l = listings[d];
    if (l.next < 0) {
        strcpy(entry->name, l.next == -2 ? "." : "..");
        entry->isDirectory = true;
        ++l.next;
        return 1;
    }
    const std::string& dir = nodes[l.dir].path;
    // Entries come in the order of their places in the table, not sorted. next is moved past an
    // entry before returning, or the following call would give it again.
    for (; l.next < MaxNodes; ++l.next) {
        const Node& n = nodes[l.next];
        // Takes direct children only: "/scratch/sub" belongs to "/scratch", but a file inside it
        // does not.
        if (!n.used || n.path == "/" || Parent(n.path) != dir) continue;
        std::string name = n.path.substr(n.path.rfind('/') + 1);
        strcpy(entry->name, name.c_str());  // names are shorter than MaxPath
        entry->isDirectory = n.directory;
        ++l.next;
        return 1;
    }
    return 0;
}

void CloseDirectory(DirHandle d) {
    if (d >= 0 && d <= 1) listings[d].dir = -1;
}

int ProfileDirectory(char* buffer, size_t size) { return AbsolutePath("/profiles", buffer, size); }
int LibraryDirectory(char* buffer, size_t size) { return AbsolutePath("/scratch", buffer, size); }
int SystemDirectory(char* buffer, size_t size) { return AbsolutePath("/scratch", buffer, size); }
int ProgramDirectory(char* buffer, size_t size) { return AbsolutePath("/scratch", buffer, size); }
char PathSeparator() { return '/'; }

// Profiles: the real profile module over the files kept here. A stamp
// never proves a profile unchanged, so every read takes the file's bytes
// (a channel may have rewritten them), as the profile module does for a
// file that has not rested.
time_t cacheTrustMargin = 3;

namespace {
// Built from the node's index and byte count alone, so a rewrite to the same length gives an equal
// stamp.
ProfileStamp StampOf(int n) { return {0, uint64_t(n), nodes[n].data.size(), 0, 0, 1, false}; }
} // namespace

bool ProfilePath(const char* name, char* path, size_t size) {
    if (name[0] == '\0') return false;
    // A bare name goes under /profiles: "p.ini" gives "/profiles/p.ini". A name holding a '/' is
    // kept as it is, and if relative it is later resolved against cwd.
    std::string p = strchr(name, '/') != nullptr ? std::string(name) : std::string("/profiles/") + name;
    if (p.size() >= size) return false;
    memcpy(path, p.c_str(), p.size() + 1);
    return true;
}
ProfileHandle OpenProfile(const char* path, ProfileLock /*lock*/, bool* missing) {
    // The handle is the node's index and takes no place in handles, so OpenFileCount does not see
    // it and closing it has nothing to free. missing is set only when the path is well formed and
    // nothing is there; a directory gives NoProfile with missing false.
    int n = FindFile(path);
    std::string p;
    *missing = n < 0 && Canonical(path, p) && Find(p) < 0;
    return n < 0 ? NoProfile : ProfileHandle(n);
}
void CloseProfile(ProfileHandle /*h*/) {}
bool StampProfile(ProfileHandle h, ProfileStamp* stamp) {
    *stamp = StampOf(int(h));
    return true;
}
bool StampProfilePath(const char* path, ProfileStamp* stamp) {
    int n = FindFile(path);
    if (n >= 0) *stamp = StampOf(n);
    return n >= 0;
}
bool ReadProfile(ProfileHandle h, std::string& text) {
    text = nodes[h].data;
    return true;
}
// Writes by path, not by handle, and creates the file if need be. After a successful PutFile the
// lookup for the stamp cannot fail.
ProfilePut PutProfile(ProfileHandle /*h*/, const char* path, const std::string& text, ProfileWritten* written) {
    if (!PutFile(path, text.data(), text.size())) return ProfilePut::Failed;
    *written = {StampOf(FindFile(path)), false, NoProfile};
    return ProfilePut::Done;
}

// Nothing is launched, no other window is touched, no library is loaded.
ProcessHandle LaunchProgram(const char* file, const char* parameters, const char* directory,
                            bool* waitable) {
    // The launch is refused, but its texts are still checked, so that one without a NUL within
    // MaxPath bytes traps here.
    CheckText(file, MaxPath);
    CheckText(parameters, MaxPath);
    CheckText(directory, MaxPath);
    *waitable = false;
    return 0;
}
bool ProcessRunning(ProcessHandle /*p*/) { return false; }
void ReleaseProcess(ProcessHandle /*p*/) {}
intptr_t ProcessWaitDescriptor(ProcessHandle /*p*/) { return -1; }
int CloseWindowByName(const char* className, const char* title) {
    CheckText(className, MaxPath);
    CheckText(title, MaxPath);
    return 0;
}
int ShowWindowByName(const char* className, const char* title) {
    CheckText(className, MaxPath);
    CheckText(title, MaxPath);
    return 0;
}
int ActiveWindowTitle(char* buffer, size_t size) {
    if (size > 0) buffer[0] = '\0';
    return 0;
}
LibraryHandle LoadLibraryAt(const char* /*path*/) { return nullptr; }
void* LibraryEntry(LibraryHandle /*library*/, const char* /*name*/) { return nullptr; }
void FreeLibraryHandle(LibraryHandle /*library*/) {}

} // namespace vk::platform

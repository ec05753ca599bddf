// INI profiles on POSIX systems, over our own profile format (inifile.h).
#include "platform/profiles.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <string>

#include "common/encoding.h"
#include "platform/dirs.h"
#include "platform/linux/inifile.h"

namespace vk::platform {

namespace ini {
time_t cacheTrustMargin = 3;
}

namespace {

// Names and values are the script's bytes; CP932 scripts scan them by character.
bool DoubleByte() { return scriptEncoding == ScriptEncoding::Cp932; }

// Makes each missing directory of path (an absolute path).
bool MakeDirectories(const char* path) {
    std::string dir = path;
    for (size_t i = 1; i <= dir.size(); ++i) {
        if (i < dir.size() && dir[i] != '/') continue;
        std::string part = dir.substr(0, i);
        if (mkdir(part.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    return true;
}

// The file a profile name means: a bare file name lives in the profile
// directory, whose path goes into dir (else dir is empty). False when there is none.
bool ProfilePath(const char* file, std::string& path, std::string& dir) {
    dir.clear();
    if (file[0] == '\0') return false;
    if (strchr(file, '/') != nullptr) {
        path = file;
        return true;
    }
    char buffer[4096];
    if (!ProfileDirectory(buffer, sizeof buffer)) return false;
    dir = buffer;
    path = dir + "/" + file;
    return true;
}

// The parse cache: the last few profiles read, each with its text and the
// index of its entries, so that reading a key of an unchanged profile
// costs one stat and one probe. Its slots are made once and keep their
// storage; a text is at most the 16 MB a profile may have.
//
// An entry is used only while the file is the same: the same device and
// inode, size, and modification and change times to the nanosecond, asked
// anew at every call. A file whose times lie within cacheTrustMargin of when it
// was read may still change without its times moving (a time is kept to
// the file system's tick, or to two seconds), so it is read again at the
// next call, until it has rested that long.
struct CachedProfile {
    bool valid;   // text is the file described below
    bool trusted; // it had rested when it was read
    dev_t device;
    ino_t inode;
    off_t size;
    timespec modified;
    timespec changed;
    unsigned lastUse;
    std::string text;
    ini::Index index;
};
constexpr int CacheSlots = 4;
CachedProfile cache[CacheSlots];
unsigned useCount = 0;

bool SameTime(const timespec& a, const timespec& b) { return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec; }

bool SameFile(const CachedProfile& c, const struct stat& st) {
    return c.valid && c.device == st.st_dev && c.inode == st.st_ino && c.size == st.st_size &&
           SameTime(c.modified, st.st_mtim) && SameTime(c.changed, st.st_ctim);
}

bool Rested(const timespec& t, const timespec& now) { return t.tv_sec + ini::cacheTrustMargin < now.tv_sec; }

// The cached profile at path, read anew unless a trusted entry holds it.
// Null when the file cannot be read; errno then tells why (ENOENT: missing).
CachedProfile* CachedRead(const std::string& path) {
    ++useCount;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return nullptr;
    for (CachedProfile& c : cache) {
        if (c.trusted && SameFile(c, st)) {
            c.lastUse = useCount;
            return &c;
        }
    }
    // The same file's entry is read again; else the least recently used one.
    CachedProfile* slot = &cache[0];
    for (CachedProfile& c : cache) {
        if (c.valid && c.device == st.st_dev && c.inode == st.st_ino) {
            slot = &c;
            break;
        }
        if (c.lastUse < slot->lastUse) slot = &c;
    }
    timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    slot->valid = false;
    slot->index.built = false;
    slot->lastUse = useCount;
    if (!ini::ReadWholeFile(path.c_str(), slot->text, &st)) return nullptr;
    slot->valid = true;
    slot->trusted = Rested(st.st_mtim, now) && Rested(st.st_ctim, now);
    slot->device = st.st_dev;
    slot->inode = st.st_ino;
    slot->size = st.st_size;
    slot->modified = st.st_mtim;
    slot->changed = st.st_ctim;
    return slot;
}

// The slot whose text an edit of a missing profile starts from.
CachedProfile& EmptySlot() {
    CachedProfile* slot = &cache[0];
    for (CachedProfile& c : cache)
        if (c.lastUse < slot->lastUse) slot = &c;
    slot->valid = false;
    slot->index.built = false;
    slot->lastUse = useCount;
    slot->text.clear();
    return *slot;
}

// Reads the profile, lets edit change it, and writes it back when it did.
// A missing file is an empty profile; one that cannot be read is left alone.
template <typename Edit> int EditProfile(const char* file, Edit edit) {
    static std::string path, dir;
    if (!ProfilePath(file, path, dir)) return 0;
    CachedProfile* slot = CachedRead(path);
    if (slot == nullptr) {
        if (errno != ENOENT) return 0;
        slot = &EmptySlot();
    }
    if (!edit(slot->text)) return 1;
    // The text is the file's no longer, whether the write succeeds or not.
    slot->valid = false;
    slot->index.built = false;
    if (!dir.empty() && !MakeDirectories(dir.c_str())) return 0;
    return ini::ReplaceWholeFile(path.c_str(), slot->text) ? 1 : 0;
}

} // namespace

void ProfileGet(const char* file, const char* section, const char* key, char* value, size_t size) {
    if (size == 0) return;
    value[0] = '\0';
    static std::string path, dir;
    if (!ProfilePath(file, path, dir)) return;
    CachedProfile* slot = CachedRead(path);
    if (slot == nullptr) return;
    // A text read for this call alone is scanned; one that stays is indexed.
    if (!slot->trusted) {
        ini::Get(slot->text, section, key, DoubleByte(), value, size);
        return;
    }
    if (!slot->index.built || slot->index.dbcs != DoubleByte()) ini::BuildIndex(slot->text, DoubleByte(), slot->index);
    ini::IndexedGet(slot->text, slot->index, section, key, value, size);
}

int ProfileSet(const char* file, const char* section, const char* key, const char* value) {
    if (section[0] == '\0' || key[0] == '\0') return 0;
    return EditProfile(file, [&](std::string& text) {
        return ini::Set(text, section, key, value, DoubleByte());
    });
}

int ProfileRemoveKey(const char* file, const char* section, const char* key) {
    return EditProfile(file, [&](std::string& text) {
        return ini::RemoveKey(text, section, key, DoubleByte());
    });
}

int ProfileRemoveSection(const char* file, const char* section) {
    return EditProfile(file, [&](std::string& text) {
        return ini::RemoveSection(text, section, DoubleByte());
    });
}

} // namespace vk::platform

// INI profiles over the host's profile files: the parse cache and the lock.
#include "commands/profilestore.h"

#include <string>

#include "commands/inifile.h"
#include "platform/profiles.h"

namespace vk {

namespace {

using platform::NoProfile;
using platform::ProfileHandle;
using platform::ProfileLock;
using platform::ProfileStamp;

struct CachedProfile {
    bool valid = false;   // text is the file of stamp
    bool trusted = false; // and that state proves it unchanged (profilestore.h)
    ProfileStamp stamp{};
    ProfileHandle keep = NoProfile;
    unsigned lastUse = 0;
    std::string text;
    ini::Index index;
};
constexpr int CacheSlots = 4;
// Made at its first use: a start that reads no profile runs no constructor.
CachedProfile (&Cache())[CacheSlots] {
    static CachedProfile cache[CacheSlots];
    return cache;
}
unsigned useCount = 0;

// Room for a profile's path.
constexpr size_t PathRoom = 4096;

void Drop(CachedProfile& c) {
    c.valid = false;
    c.trusted = false;
    c.index.built = false;
    if (c.keep != NoProfile) platform::CloseProfile(c.keep);
    c.keep = NoProfile;
}

CachedProfile* Trusted(const ProfileStamp& now) {
    for (CachedProfile& c : Cache())
        if (c.valid && c.trusted && platform::SameState(c.stamp, now)) return &c;
    return nullptr;
}

// The slot for a text of the file of stamp: the one that held that file,
// else the least recently used. Its old content is dropped.
CachedProfile& SlotFor(const ProfileStamp* stamp) {
    CachedProfile* slot = &Cache()[0];
    for (CachedProfile& c : Cache()) {
        if (stamp != nullptr && c.valid && platform::SameFile(c.stamp, *stamp)) {
            slot = &c;
            break;
        }
        if (c.lastUse < slot->lastUse) slot = &c;
    }
    Drop(*slot);
    slot->lastUse = useCount;
    return *slot;
}

// The profile at path open under the lock, and its stamp: the file that the
// name gives once the lock is won. NoProfile when it cannot be opened;
// *missing then tells whether there is none. A lock won on a file that has
// lost the name means that another writer replaced it meanwhile, and the
// name is tried again as long as each try finds another file there (under
// many writers one may lose several turns); a file system that keeps
// naming one file while giving another is given up on.
ProfileHandle OpenLocked(const char* path, ProfileLock lock, ProfileStamp* stamp, bool* missing) {
    ProfileStamp last{};
    for (int stuck = 0; stuck < 100;) {
        ProfileHandle h = platform::OpenProfile(path, lock, missing);
        if (h == NoProfile) return NoProfile;
        ProfileStamp named{};
        if (platform::StampProfile(h, stamp) && platform::StampProfilePath(path, &named) &&
            platform::SameFile(*stamp, named))
            return h;
        platform::CloseProfile(h);
        stuck = platform::SameState(named, last) ? stuck + 1 : 0;
        last = named;
    }
    *missing = false;
    return NoProfile;
}

// Reads the profile under the exclusive lock, lets edit change the text, and
// puts it in place when it did. A missing file is an empty profile.
template <typename Edit> int EditProfile(const char* file, Edit edit) {
    char path[PathRoom];
    if (!platform::ProfilePath(file, path, sizeof path)) return 0;
    ++useCount;
    // A new round follows a missing profile that another writer made first.
    for (int round = 0; round < 100; ++round) {
        bool missing = false;
        ProfileStamp locked{};
        ProfileHandle h = OpenLocked(path, ProfileLock::Exclusive, &locked, &missing);
        if (h == NoProfile && !missing) return 0;
        CachedProfile* c = h != NoProfile ? Trusted(locked) : nullptr;
        if (c == nullptr) {
            c = &SlotFor(h != NoProfile ? &locked : nullptr);
            if (h != NoProfile) {
                if (!platform::ReadProfile(h, c->text)) {
                    platform::CloseProfile(h);
                    return 0;
                }
                c->valid = true;
                c->stamp = locked;
                c->trusted = locked.rested;
            } else {
                c->text.clear();
            }
        }
        c->lastUse = useCount;
        if (!edit(c->text)) {
            if (h != NoProfile) platform::CloseProfile(h);
            return 1;
        }
        // From here the text is the file's no longer, whatever the put does.
        Drop(*c);
        platform::ProfileWritten written{};
        platform::ProfilePut put = platform::PutProfile(h, path, c->text, &written);
        if (h != NoProfile) platform::CloseProfile(h);
        if (put == platform::ProfilePut::Raced) continue;
        if (put == platform::ProfilePut::Failed) return 0;
        c->valid = true;
        c->trusted = written.newFile;
        c->stamp = written.stamp;
        c->keep = written.keep;
        return 1;
    }
    return 0;
}

} // namespace

void ProfileGet(const char* file, const char* section, const char* key, bool dbcs, char* value, size_t size) {
    if (size == 0) return;
    value[0] = '\0';
    char path[PathRoom];
    ProfileStamp now;
    if (!platform::ProfilePath(file, path, sizeof path) || !platform::StampProfilePath(path, &now)) return;
    ++useCount;
    CachedProfile* c = Trusted(now);
    if (c == nullptr) {
        bool missing = false;
        ProfileStamp locked{};
        ProfileHandle h = OpenLocked(path, ProfileLock::Shared, &locked, &missing);
        if (h == NoProfile) return;
        c = &SlotFor(&locked);
        bool read = platform::ReadProfile(h, c->text);
        platform::CloseProfile(h);
        if (!read) return;
        c->valid = true;
        c->stamp = locked;
        c->trusted = locked.rested;
    }
    c->lastUse = useCount;
    // A text that the next call reads again is scanned; one that stays is indexed.
    if (!c->trusted) {
        ini::Get(c->text, section, key, dbcs, value, size);
        return;
    }
    if (!c->index.built || c->index.dbcs != dbcs) ini::BuildIndex(c->text, dbcs, c->index);
    ini::IndexedGet(c->text, c->index, section, key, value, size);
}

int ProfileSet(const char* file, const char* section, const char* key, const char* value, bool dbcs) {
    if (section[0] == '\0' || key[0] == '\0') return 1;
    return EditProfile(file, [&](std::string& text) { return ini::Set(text, section, key, value, dbcs); });
}

int ProfileRemoveKey(const char* file, const char* section, const char* key, bool dbcs) {
    return EditProfile(file, [&](std::string& text) { return ini::RemoveKey(text, section, key, dbcs); });
}

int ProfileRemoveSection(const char* file, const char* section, bool dbcs) {
    return EditProfile(file, [&](std::string& text) { return ini::RemoveSection(text, section, dbcs); });
}

void ForgetProfiles() {
    for (CachedProfile& c : Cache()) Drop(c);
}

} // namespace vk

// Profile files: what the host does for the profile module above it
// (commands/profilestore.h), which holds the format, the parse cache and
// the locking rule and is the same on every system.
//
// The host finds the file a profile name means, opens it under a lock,
// tells one state of it from another, reads it whole and puts a new text
// in its place. Paths are UTF-8; texts are bytes, never converted.
//
// Locks. A profile is locked as itself, not through a lock file beside it,
// so a profile in a folder that takes no new file can still be locked and
// no file of ours is left beside the user's. The lock is advisory, between
// the programs that take it (flock on POSIX; on Windows LockFileEx on one
// byte far past the end of the file, so that it never bars a plain read).
// Since a replacement gives the profile's name to another file, a lock
// won on an open file may be a lock on a file that no longer has the
// name: the profile module checks the name after the lock and opens again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>

namespace vk::platform {

using ProfileHandle = intptr_t;
constexpr ProfileHandle NoProfile = -1;

enum class ProfileLock { Shared, Exclusive };

// One state of a profile file. Two stamps with the same volume and file
// name the same file while one of them is open (the system does not give
// its identity to another file before); size, times and links move when
// it is written, to the file system's tick.
struct ProfileStamp {
    uint64_t volume;   // device; volume serial number
    uint64_t file;     // inode; file index
    uint64_t size;
    int64_t modified;  // in the system's units, only compared
    int64_t changed;
    uint32_t links;
    bool rested;       // both times lie more than cacheTrustMargin before now
};

inline bool SameFile(const ProfileStamp& a, const ProfileStamp& b) { return a.volume == b.volume && a.file == b.file; }
inline bool SameState(const ProfileStamp& a, const ProfileStamp& b) {
    return SameFile(a, b) && a.size == b.size && a.modified == b.modified && a.changed == b.changed &&
           a.links == b.links;
}

// A file whose times lie within this many seconds of now may still change
// without them moving (a time is kept to the file system's tick, or to two
// seconds); the profile module trusts what it kept of such a file only
// where it knows every change gives a new file. Tests lower it.
extern time_t cacheTrustMargin;

// The file a profile name means, into path: a name without a directory
// lives in the profile directory (platform/dirs.h). False for the empty
// name, or when there is no profile directory or the path does not fit.
bool ProfilePath(const char* name, char* path, size_t size);

// Opens the existing profile at path (through links) and waits for the
// lock. NoProfile when it cannot be opened or is no regular file (a device,
// a pipe, a folder: none of them is read or replaced), or is larger than a
// profile may be (16 MiB); *missing then tells whether nothing is there.
ProfileHandle OpenProfile(const char* path, ProfileLock lock, bool* missing);
// The lock goes with the close.
void CloseProfile(ProfileHandle h);

// The stamp of an open profile, and of the file that path names now.
bool StampProfile(ProfileHandle h, ProfileStamp* stamp);
bool StampProfilePath(const char* path, ProfileStamp* stamp);

// The whole text of an open profile; false (text empty) on a read error.
bool ReadProfile(ProfileHandle h, std::string& text);

enum class ProfilePut {
    Done,   // the profile holds the text
    Raced,  // another writer made the missing profile first: start again
    Failed  // the profile is as it was: read-only, a full disk, no folder
};

// What a Done put leaves.
struct ProfileWritten {
    ProfileStamp stamp;  // of the file that now holds the text
    bool newFile;        // the text went into a file of its own that took the
                         // profile's name (so any later change by a writer that
                         // takes the lock gives the name to yet another file)
    ProfileHandle keep;  // holds that file open, where the system could
                         // otherwise give its identity to another file once
                         // it is replaced; NoProfile when not needed. The
                         // profile module closes it with CloseProfile.
};

// Puts text in place of the profile at path. h is the profile open under
// the exclusive lock, or NoProfile when the profile is missing: then the
// file is made, never over one that another writer made meanwhile (Raced),
// and so is the profile directory when path lies in it. The text goes into
// a temporary file beside the profile that then takes its name, keeping
// the old file's mode, owner and attributes (hidden and system on
// Windows); a failed put leaves the old profile whole. Where a new file
// cannot take the name (a file with several links keeps them; on POSIX a
// folder that takes no temporary file) the bytes are rewritten in place,
// growing the file first, so a full disk fails before an old byte is
// changed. A read-only profile (no write bit, whoever asks; the attribute
// on Windows) is refused. No temporary file outlives a put, and those left
// by a writer that was killed go with the next put of the same profile.
ProfilePut PutProfile(ProfileHandle h, const char* path, const std::string& text, ProfileWritten* written);

} // namespace vk::platform

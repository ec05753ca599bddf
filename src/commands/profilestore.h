// INI profiles: the four operations the profile commands rely on, the same
// on every system, over our own format (inifile.h) and the host's profile
// files (platform/profiles.h).
//
// File names are UTF-8; sections, keys and values are the script's bytes,
// passed through untouched. dbcs tells that they are CP932, whose names are
// scanned by character.
//
// The locking rule. A change reads, edits and replaces the profile under
// the profile's exclusive lock, so processes that share a profile keep each
// other's keys. A read that takes the file's bytes holds the shared lock
// while it reads them, so it never sees a text being rewritten in place.
// A lock is won on an open file, and the name may have gone to another
// file meanwhile; the file that the name gives after the lock is the one
// read, or the profile is opened again. Cost: an open, a lock, two status
// calls and a close for each read that takes the bytes and for each change
// (a change also waits for the writer before it).
//
// The parse cache: the last four profiles read or written, each with its
// text and an index of its entries, so that a read of a profile that has not
// changed costs one status call of its file and one probe. A kept text is
// used while the file the name gives has the same identity, size, times and
// links, and then only where that proves that nothing changed:
// - the file had rested (cacheTrustMargin) when it was read, or
// - it is the file of our own change, which took the profile's name as a
//   file of its own: a later change by any writer that takes the lock gives
//   the name to yet another file (the host keeps ours open where the system
//   could pass its identity on), and a change by another program that
//   moves neither size nor times within the file system's tick of our own
//   write is the one change not seen.
// A profile that another program changed within that margin is read again
// at every call until it has rested. A change under the lock starts from
// the kept text only on the same proof, and otherwise from the file.
#pragma once

#include <cstddef>

namespace vk {

// The value of key in section of file, or the empty text when the file,
// section or key is missing or the file cannot be read; at most size - 1
// bytes.
void ProfileGet(const char* file, const char* section, const char* key, bool dbcs, char* value, size_t size);

// The changes: each returns 1 when the profile holds the change (also when
// there was nothing to change: an empty section or key name, or a key or
// section that is not there), 0 when the change could not be stored (the
// profile cannot be read or written, a full disk, an empty file name).
// A profile that is missing is made, with its section and key, by ProfileSet.
int ProfileSet(const char* file, const char* section, const char* key, const char* value, bool dbcs);
int ProfileRemoveKey(const char* file, const char* section, const char* key, bool dbcs);
int ProfileRemoveSection(const char* file, const char* section, bool dbcs);

// Forgets every kept profile.
void ForgetProfiles();

} // namespace vk

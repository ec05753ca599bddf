// Profile files on POSIX systems: reading them whole and replacing them
// atomically, for the profile functions over our own format (inifile.h).
#pragma once

#include <sys/stat.h>

#include <ctime>
#include <string>

#include "platform/inifile.h"

namespace vk::platform::ini {

// The profile functions keep the profiles they read (profiles.cpp) and
// trust what they kept only for a file that was not changed within this
// many seconds before it was read; tests that watch the cache lower it.
extern time_t cacheTrustMargin;

// The whole file into text; false when it cannot be read (text is then
// empty). With st, the file's status as it was opened goes there.
bool ReadWholeFile(const char* path, std::string& text, struct stat* st = nullptr);

// Replaces the file's content atomically: the text goes into a temporary
// file beside it, is flushed to the disk, and the temporary file is renamed
// over the file, so a crash leaves either the old or the new profile (the
// directory is not synced: after a crash the rename itself may be lost,
// which leaves the old profile). The
// mode and owner of an existing file are kept. A symbolic link is written
// through (a link to nothing makes its target); a file with several hard
// links, or one whose directory takes no temporary file (no write bit),
// is rewritten in place. A read-only file (no write bit, whoever asks) is
// refused. No temporary file outlives a replacement, and those left by a
// writer that was killed are removed by the next replacement of the file.
bool ReplaceWholeFile(const char* path, const std::string& text);

} // namespace vk::platform::ini

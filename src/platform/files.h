// Files and directories, as the host system gives them.
//
// Every path is UTF-8 (the core converts the script's texts first). Handles
// are plain integers; NoFile marks none. Results are 1 for success and 0 for
// failure unless said otherwise. Nothing here translates line ends: the
// stream layer (common/textstream.h) does that above these calls.
#pragma once

#include <cstddef>
#include <cstdint>

namespace vk::platform {

using FileHandle = intptr_t;
constexpr FileHandle NoFile = -1;

enum class OpenFor { Read, Write /* create or empty */, Append /* create, write at end */ };

// Reads and writes of a pipe, a FIFO or a device may have to wait for the
// other end. While they wait they look at the front end's stop check at
// least every 100 ms, and fail (as an error) once it says that the run was
// asked to stop or the program to close, so no wait outlasts a stop
// request. Without a check set, they wait as long as it takes.
void SetStopCheck(bool (*check)());
bool StopRequested();

FileHandle OpenFile(const char* path, OpenFor how);
// Bytes read (0 at the end), or -1 on an error.
intptr_t ReadFile(FileHandle f, void* buffer, size_t n);
// Writes all n bytes; 1 when every byte was written.
int WriteFile(FileHandle f, const void* data, size_t n);
// 1 when the close succeeded (buffered data reached the file).
int CloseFile(FileHandle f);

// A read-only view of an open regular file, in place of reading it: its
// first length bytes (at most limit), then zero bytes to at least 4096
// past them, so that a scan may read a little beyond the end. Pages are
// shared with the system's cache until read, so a large file costs
// almost nothing to look at once. While the view is mapped, a part of it
// that the file no longer holds (someone cut the file short) reads as
// zeros instead of ending the program. One view at a time; false, with
// nothing made, where there is none: not a regular file, an empty one, a
// second view, or a system that maps no files (the caller reads it then).
// The caller still closes f; the view keeps a handle of its own.
struct FileView {
    const uint8_t* bytes;
    size_t length;   // bytes of the file in the view
    size_t mapped;   // bytes mapped, the zeros after them included
    FileHandle file; // the view's own handle, for ViewUnchanged
    int64_t stamp[3]; // the file's size and change times when it was mapped
};
bool MapFile(FileHandle f, size_t limit, FileView* view);
void UnmapFile(FileView* view);
// True while the file under the view still has the size and times it had
// when it was mapped: the view then shows the bytes that were there.
bool ViewUnchanged(const FileView& view);

// Tests.
bool IsDirectory(const char* path);
// True when path names something that opens for reading and is no
// directory; a missing file, a directory and a refused access give false.
// A pipe is not waited for (it opens as OpenFile opens it).
bool IsReadableFile(const char* path);
// True when both paths name the same existing file, whatever their spelling.
bool SameFile(const char* a, const char* b);
// True when path names an existing file that may not be changed: on
// Windows its read-only attribute; elsewhere a regular file without any
// write permission bit, whoever asks (so root is held to it too). A
// read-only file is never removed, replaced or written into.
bool IsReadOnly(const char* path);

// True when path names a device by its name alone, in whatever directory:
// on Windows CON, NUL, COM1 to COM9, LPT1 to LPT9 and the others, also
// with an extension ("com1.ini"), and the paths of the device namespace
// (\\.\COM10); POSIX systems reserve no names (a device there is read
// with the stop check, as a pipe is). Where a file is meant (a script, a
// profile, the source of a copy or a move) such a path is refused.
bool IsDeviceName(const char* path);

// Directory services.
int ChangeDirectory(const char* path);
int MakeDirectory(const char* path);      // one level; fails when it exists
int RemoveFile(const char* path);         // fails on a read-only file
// Removes a file that IsReadableFile finds and IsReadOnly does not, and
// that is no device; 1 once it is gone, 0 when it was not such a file or
// the removal failed.
int RemoveReadableFile(const char* path);
// True when path names a device: on Windows by its name (IsDeviceName), on
// Linux a character or block device node, also through a link. A removal
// leaves it, and so does a move, which removes its source.
bool IsDevice(const char* path);
// Renames within one file system; never replaces an existing target (0 then),
// so a move onto an existing file goes through the copy instead.
int RenameFile(const char* from, const char* to);
// Makes path absolute against the current directory (no symlink resolution).
int AbsolutePath(const char* path, char* buffer, size_t size);

// Replacing a file whole. The new bytes go into a temporary file beside
// the target, which takes the target's place only once every byte was
// written, so that a failure (a full disk, a read error, a stop) leaves
// the old file as it was and no temporary file behind. The new file keeps
// the old one's mode and owner (where the system lets us; on Windows its
// attributes). A symbolic link is followed on Linux: the file it names is
// replaced, the link stays. Written in place instead, where a rename would
// break what the target is or cannot be made: a target that is no regular
// file (a pipe, a device), one with other hard links (they see the new
// bytes), a link to nothing, and a target in a directory that takes no
// new file (on Linux one without any write bit, whoever asks).
struct Replacement {
    FileHandle file;       // where the new bytes go; NoFile when none opened
    char temporary[1024];  // the temporary file; empty when written in place
    char target[1024];     // the file that the temporary one replaces
};
// Starts replacing path; false (file NoFile) when nothing can be written
// there: a read-only file, a directory, a missing directory.
bool BeginReplacement(const char* path, Replacement* r);
// Ends the replacement. With keep, the temporary file takes the target's
// place; 1 when the new bytes are in place. Without keep, or when closing
// or putting it in place fails, the temporary file goes and the target is
// left as it was (as far as it was not written in place); 0 then.
int EndReplacement(Replacement* r, bool keep);

// Copies every byte of source to target as fast as the system allows,
// looking at the stop check at least every 100 ms (a stop fails the copy).
// append: write at the end of target (created when missing), and on a
// failure cut the target back to its old length, so that its old bytes
// stay and none of a part copy; otherwise the target is replaced whole
// (BeginReplacement), so that a failed copy leaves the old target. 1 when
// every byte was read, written and the target closed without error.
int CopyFileContents(const char* source, const char* target, bool append);

// Directory listing, one entry at a time, in the order the system returns
// them ("." and ".." included where the system reports them).
struct DirEntry {
    char name[1024];
    bool isDirectory;
};
using DirHandle = intptr_t;
DirHandle OpenDirectory(const char* path);          // NoFile on failure
int ReadDirectory(DirHandle d, DirEntry* entry);    // 1 while an entry was read
void CloseDirectory(DirHandle d);

} // namespace vk::platform

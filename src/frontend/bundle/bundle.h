// A script as a program of its own: a bundle.
//
// A bundle is a copy of one of our programs (velkor-cli, or the desktop
// program) with the text of a script appended to it, and with the archive
// libraries the script uses, followed by a trailer of fixed size that says
// where each piece lies:
//
//   [program] [script] [lha library] [unzip library] [trailer]
//
// The trailer (TrailerSize bytes, little-endian) starts with a magic and
// its own size, holds the program's length, the script's encoding and file
// name, and for each piece its kind, offset, length and CRC-32, and ends
// with the CRC-32 of everything before it. It is found at the end of the
// file, or, in a Windows program that was signed afterwards, right before
// the signature the security directory names (signing appends it and may
// pad to 8 bytes), so that signing a bundle keeps it a bundle.
// A bundle for Linux is also marked in its program's ELF header (the
// padding of the identification bytes), so that a plain program tells at
// start that it is none without opening its own file.
//
// At start each front end asks OpenOwnBundle: in a bundle, the script is
// held for the loader under the program's own path (so @mydir is the
// bundle's folder and reloading reads the script inside), and the archive
// libraries go into a private folder of their own (made with mode 0700,
// named with our process id, removed at exit; one whose process no longer
// runs, left by a killed bundle, is removed by the next start), from which
// the archive bridge loads them by full path.
//
// The script is stored as it is, not hidden: ExtractScript gives it back.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vk::bundle {

constexpr size_t TrailerSize = 512;

enum class PieceKind : uint8_t { Script = 1, LhaLibrary = 2, UnzipLibrary = 3 };

struct Piece {
    PieceKind kind;
    uint64_t offset;
    uint64_t length;
    uint32_t crc;
};

// What a bundle's trailer says.
struct Contents {
    uint64_t programLength; // bytes of the program the pieces follow
    bool utf8;              // the script's encoding: UTF-8, else CP932
    bool gui;               // made from the desktop program
    std::string name;       // the script's file name when it was bundled
    std::vector<Piece> pieces;
};

enum class Found { None, Bundle, Damaged };

uint32_t Crc32(const void* bytes, size_t n, uint32_t crc = 0);

// The trailer for contents.
std::vector<uint8_t> MakeTrailer(const Contents& contents);
// Looks for a trailer in the file at path (UTF-8): None for a plain
// program; Damaged, with why, for a trailer that does not check or whose
// pieces lie outside the file.
Found Inspect(const char* path, Contents* contents, std::string* why);
// The bytes of a piece, checked against its CRC-32; false when they cannot
// be read or do not check.
bool ReadPiece(const char* path, const Piece& piece, std::string* bytes);

// The path of the running program (UTF-8), or "".
std::string OwnPath();

// The outcome of OpenOwnBundle.
struct Own {
    Found found;
    std::string path;    // the program's own path, which the script is held under
    std::string problem; // why a Damaged bundle is refused
};
// Looks at the running program: in a bundle, holds its script for the
// loader, chooses the script's encoding and unpacks its libraries (see
// above). Damaged: nothing is run; the caller shows problem and ends.
Own OpenOwnBundle();
// The command line of a bundle's run: the program as the script, then the
// words given, as /S: takes them.
std::string BundleCommandLine(const std::string& program, const std::string& words);

// What --bundle writes.
struct Request {
    std::string script;     // the script (UTF-8 path); it loaded already
    std::string output;     // the bundle to write
    bool gui = false;       // from the desktop program instead of velkor-cli
    std::string icon;       // a .ico for a Windows bundle; "" for ours
    bool utf8 = false;      // the encoding the script loaded with
    bool lha = false;       // it uses @lha or @checklha
    bool unzip = false;     // it uses @unzip or @checkunzip
};
// Writes the bundle; "" on success, else why it was not written. Never
// writes over the program it copies, the running program or the script;
// the output takes its place whole or not at all.
std::string WriteBundle(const Request& request);
// Writes the script stored in bundle to output (never over the bundle);
// "" on success, else why not.
std::string ExtractScript(const char* bundle, const char* output);

// Private folders of bundles whose process no longer runs, under base:
// removed. Exposed for the tests; OpenOwnBundle calls it.
void CleanStaleFolders(const std::string& base);
// The folder under which the private folders are made.
std::string PrivateBase();

} // namespace vk::bundle

// A script as a program of its own: writing, finding and opening bundles.
#include "frontend/bundle/bundle.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive/bridge.h"
#include "common/encoding.h"
#include "common/sections.h"
#include "compiler/compiler.h"
#include "platform/dirs.h"
#include "platform/files.h"
#include "platform/library.h"

namespace vk::bundle {

namespace {

const uint8_t Magic[8] = {'V', 'K', 'S', 'B', 'N', 'D', 'L', 1};
constexpr size_t NameOffset = 28;
constexpr size_t NameRoom = 256;
constexpr size_t PiecesOffset = NameOffset + NameRoom;
constexpr size_t PieceSize = 24;
constexpr size_t MaxPieces = 3;
static_assert(PiecesOffset + MaxPieces * PieceSize + 4 <= TrailerSize, "the trailer holds its pieces");

void Put32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}
void Put64(uint8_t* p, uint64_t v) {
    for (int i = 0; i < 8; ++i) p[i] = uint8_t(v >> (8 * i));
}
uint32_t Get32(const uint8_t* p) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
uint64_t Get64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}

// ---- files, read at an offset -----------------------------------------------

FILE* OpenForReading(const char* path) {
#ifdef _WIN32
    wchar_t wide[MAX_PATH * 4];
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, int(sizeof wide / sizeof *wide)) == 0)
        return nullptr;
    return _wfopen(wide, L"rb");
#else
    return fopen(path, "rbe");
#endif
}

bool Seek(FILE* f, uint64_t offset) {
#ifdef _WIN32
    return _fseeki64(f, int64_t(offset), SEEK_SET) == 0;
#else
    return fseeko(f, off_t(offset), SEEK_SET) == 0;
#endif
}

bool FileSize(FILE* f, uint64_t* size) {
#ifdef _WIN32
    if (_fseeki64(f, 0, SEEK_END) != 0) return false;
    int64_t at = _ftelli64(f);
#else
    if (fseeko(f, 0, SEEK_END) != 0) return false;
    int64_t at = int64_t(ftello(f));
#endif
    if (at < 0) return false;
    *size = uint64_t(at);
    return true;
}

bool ReadAt(FILE* f, uint64_t offset, void* buffer, size_t n) {
    return Seek(f, offset) && fread(buffer, 1, n, f) == n;
}

bool ReadRange(const char* path, uint64_t offset, uint64_t length, std::string* bytes) {
    FILE* f = OpenForReading(path);
    if (f == nullptr) return false;
    bytes->resize(size_t(length));
    bool good = length == 0 || ReadAt(f, offset, bytes->data(), size_t(length));
    fclose(f);
    return good;
}

// Where the security directory of a Windows program says its signature
// starts, or 0 when it has none (or is no Windows program).
uint64_t SignatureStart(FILE* f, uint64_t size) {
    uint8_t dos[64];
    if (size < sizeof dos || !ReadAt(f, 0, dos, sizeof dos) || dos[0] != 'M' || dos[1] != 'Z') return 0;
    uint32_t pe = Get32(dos + 0x3C);
    uint8_t header[24 + 2];
    if (uint64_t(pe) + sizeof header > size || !ReadAt(f, pe, header, sizeof header)) return 0;
    if (memcmp(header, "PE\0\0", 4) != 0) return 0;
    unsigned magic = unsigned(header[24] | header[25] << 8);
    // The data directories follow the optional header's fixed fields; the
    // security directory is the fifth.
    uint64_t directories = pe + 24 + (magic == 0x20B ? 112u : magic == 0x10B ? 96u : 0u);
    if (directories == pe + 24) return 0;
    uint8_t security[8];
    if (!ReadAt(f, directories + 4 * 8, security, sizeof security)) return 0;
    uint32_t start = Get32(security);
    uint32_t length = Get32(security + 4);
    if (start == 0 || length == 0 || uint64_t(start) + length > size) return 0;
    return start;
}

// ---- the private folder of the libraries -----------------------------------

std::string& PrivateFolder() {
    static std::string path; // made at its first use, not at every start
    return path;
}

#ifdef _WIN32
std::wstring Wide(const std::string& text) {
    std::wstring wide(text.size() + 1, L'\0');
    int n = MultiByteToWideChar(CP_UTF8, 0, text.c_str(), -1, wide.data(), int(wide.size()));
    wide.resize(n > 0 ? size_t(n - 1) : 0);
    return wide;
}
std::string Narrow(const wchar_t* wide) {
    char utf8[MAX_PATH * 4];
    int n = WideCharToMultiByte(CP_UTF8, 0, wide, -1, utf8, int(sizeof utf8), nullptr, nullptr);
    return n > 0 ? std::string(utf8) : std::string();
}
bool ProcessRuns(unsigned long pid) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (process == nullptr) return GetLastError() != ERROR_INVALID_PARAMETER;
    DWORD code = 0;
    bool runs = GetExitCodeProcess(process, &code) == 0 || code == STILL_ACTIVE;
    CloseHandle(process);
    return runs;
}
unsigned long OwnId() { return GetCurrentProcessId(); }
#else
bool ProcessRuns(unsigned long pid) { return kill(pid_t(pid), 0) == 0 || errno != ESRCH; }
unsigned long OwnId() { return static_cast<unsigned long>(getpid()); }
#endif

constexpr char FolderPrefix[] = "velkor-bundle.";

// The process id in a private folder's name, or 0 for another name.
unsigned long FolderOwner(const char* name) {
    if (strncmp(name, FolderPrefix, sizeof FolderPrefix - 1) != 0) return 0;
    char* end = nullptr;
    unsigned long pid = strtoul(name + sizeof FolderPrefix - 1, &end, 10);
    return end != nullptr && *end == '.' ? pid : 0;
}

// Removes a private folder and the files in it (it holds no folders).
void RemoveFolder(const std::string& folder) {
#ifdef _WIN32
    std::wstring dir = Wide(folder);
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW((dir + L"\\*").c_str(), &entry);
    if (find != INVALID_HANDLE_VALUE) {
        do {
            if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) DeleteFileW((dir + L"\\" + entry.cFileName).c_str());
        } while (FindNextFileW(find, &entry));
        FindClose(find);
    }
    RemoveDirectoryW(dir.c_str());
#else
    if (DIR* d = opendir(folder.c_str())) {
        while (dirent* entry = readdir(d)) {
            if (entry->d_name[0] == '.') continue;
            unlinkat(dirfd(d), entry->d_name, 0);
        }
        closedir(d);
    }
    rmdir(folder.c_str());
#endif
}

void RemovePrivateFolder() {
    if (PrivateFolder().empty()) return;
    // The libraries go first: a loaded one keeps its file on Windows.
    FreeArchiveLibraries();
    RemoveFolder(PrivateFolder());
    PrivateFolder().clear();
}

// Makes our private folder under base; "" when it cannot be made.
std::string MakePrivateFolder(const std::string& base) {
    std::string stem = base + platform::PathSeparator() + FolderPrefix + std::to_string(OwnId()) + ".";
#ifdef _WIN32
    for (int tries = 0; tries < 20; ++tries) {
        std::string folder = stem + std::to_string(GetTickCount() ^ (unsigned(tries) * 2654435761u));
        if (CreateDirectoryW(Wide(folder).c_str(), nullptr)) return folder;
    }
    return "";
#else
    std::string pattern = stem + "XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    return mkdtemp(buffer.data()) != nullptr ? std::string(buffer.data()) : std::string();
#endif
}

bool WriteWhole(const std::string& path, const std::string& bytes) {
    platform::FileHandle f = platform::OpenFile(path.c_str(), platform::OpenFor::Write);
    if (f == platform::NoFile) return false;
    bool good = platform::WriteFile(f, bytes.data(), bytes.size()) == 1;
    return platform::CloseFile(f) == 1 && good;
}

bool ReadWhole(const char* path, std::string* bytes) {
    FILE* f = OpenForReading(path);
    if (f == nullptr) return false;
    uint64_t size = 0;
    bool good = FileSize(f, &size);
    if (good) {
        bytes->resize(size_t(size));
        good = size == 0 || ReadAt(f, 0, bytes->data(), size_t(size));
    }
    fclose(f);
    return good;
}

#ifdef _WIN32
// Puts the icon of the .ico file in place of the program's icon group 101
// (and its images, RT_ICON 1 up): the program's bytes go through a
// temporary file, as the resource calls work on files. "" on success.
std::string ReplaceIcon(const std::string& icoPath, const std::string& beside, std::string* program) {
    std::string ico;
    if (!ReadWhole(icoPath.c_str(), &ico)) return "cannot read the icon " + icoPath;
    auto u16 = [&](size_t at) { return unsigned(uint8_t(ico[at]) | uint8_t(ico[at + 1]) << 8); };
    size_t count = ico.size() >= 6 ? u16(4) : 0;
    if (ico.size() < 6 || u16(0) != 0 || u16(2) != 1 || count == 0 || ico.size() < 6 + 16 * count)
        return "not an icon file: " + icoPath;
    constexpr WORD Language = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);
    std::string temporary = beside + ".icon-" + std::to_string(OwnId());
    if (!WriteWhole(temporary, *program)) return "cannot write " + temporary;
    std::wstring wide = Wide(temporary);
    HANDLE update = BeginUpdateResourceW(wide.c_str(), FALSE);
    bool good = update != nullptr;
    std::string group(6 + 14 * count, '\0');
    memcpy(group.data(), ico.data(), 6);
    for (size_t i = 0; good && i < count; ++i) {
        const char* entry = ico.data() + 6 + 16 * i;
        uint32_t size = Get32(reinterpret_cast<const uint8_t*>(entry + 8));
        uint32_t offset = Get32(reinterpret_cast<const uint8_t*>(entry + 12));
        if (offset > ico.size() || size > ico.size() - offset) {
            good = false;
            break;
        }
        good = UpdateResourceW(update, MAKEINTRESOURCEW(3), MAKEINTRESOURCEW(WORD(i + 1)), Language,
                               ico.data() + offset, size) != 0;
        memcpy(&group[6 + 14 * i], entry, 12); // the image's size, colours and bytes
        group[6 + 14 * i + 12] = char(i + 1);
        group[6 + 14 * i + 13] = 0;
    }
    // The images of ours beyond the new ones go.
    for (size_t i = count; good && i < 32; ++i)
        UpdateResourceW(update, MAKEINTRESOURCEW(3), MAKEINTRESOURCEW(WORD(i + 1)), Language, nullptr, 0);
    good = good && UpdateResourceW(update, MAKEINTRESOURCEW(14), MAKEINTRESOURCEW(101), Language, group.data(),
                                   DWORD(group.size())) != 0;
    if (update != nullptr) good = EndUpdateResourceW(update, good ? FALSE : TRUE) != 0 && good;
    good = good && ReadWhole(temporary.c_str(), program);
    DeleteFileW(wide.c_str());
    return good ? "" : "cannot put the icon into the program: " + icoPath;
}
#endif

const char* LibraryStem(PieceKind kind) { return kind == PieceKind::LhaLibrary ? "lha" : "unzip"; }

} // namespace

uint32_t Crc32(const void* bytes, size_t n, uint32_t crc) {
    VK_LARGE_BUFFER static uint32_t table[256];
    if (table[1] == 0) {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            table[i] = c;
        }
    }
    const auto* p = static_cast<const uint8_t*>(bytes);
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) crc = table[(crc ^ p[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

std::vector<uint8_t> MakeTrailer(const Contents& c) {
    std::vector<uint8_t> t(TrailerSize, 0);
    memcpy(t.data(), Magic, sizeof Magic);
    Put32(&t[8], uint32_t(TrailerSize));
    Put32(&t[12], c.gui ? 1u : 0u);
    Put64(&t[16], c.programLength);
    t[24] = c.utf8 ? 1 : 0;
    t[25] = uint8_t(c.pieces.size() < MaxPieces ? c.pieces.size() : MaxPieces);
    size_t name = c.name.size() < NameRoom ? c.name.size() : NameRoom - 1;
    t[26] = uint8_t(name);
    t[27] = uint8_t(name >> 8);
    memcpy(&t[NameOffset], c.name.data(), name);
    for (size_t i = 0; i < t[25]; ++i) {
        uint8_t* p = &t[PiecesOffset + i * PieceSize];
        p[0] = uint8_t(c.pieces[i].kind);
        Put32(p + 4, c.pieces[i].crc);
        Put64(p + 8, c.pieces[i].offset);
        Put64(p + 16, c.pieces[i].length);
    }
    Put32(&t[TrailerSize - 4], Crc32(t.data(), TrailerSize - 4));
    return t;
}

Found Inspect(const char* path, Contents* c, std::string* why) {
    FILE* f = OpenForReading(path);
    if (f == nullptr) {
        *why = "cannot be read";
        return Found::Damaged;
    }
    uint64_t size = 0;
    uint8_t t[TrailerSize];
    uint64_t end = 0;
    if (FileSize(f, &size) && size >= TrailerSize) {
        // At the very end, or before a signature added after bundling
        // (which may follow up to 7 bytes of padding).
        if (ReadAt(f, size - TrailerSize, t, TrailerSize) && memcmp(t, Magic, sizeof Magic) == 0) {
            end = size;
        } else if (uint64_t signature = SignatureStart(f, size); signature >= TrailerSize) {
            for (uint64_t pad = 0; pad < 8 && pad + TrailerSize <= signature; ++pad) {
                if (ReadAt(f, signature - pad - TrailerSize, t, TrailerSize) && memcmp(t, Magic, sizeof Magic) == 0) {
                    end = signature - pad;
                    break;
                }
            }
        }
    }
    fclose(f);
    if (end == 0) return Found::None;
    if (Get32(&t[TrailerSize - 4]) != Crc32(t, TrailerSize - 4) || Get32(&t[8]) != TrailerSize) {
        *why = "its trailer is damaged";
        return Found::Damaged;
    }
    c->gui = (Get32(&t[12]) & 1) != 0;
    c->programLength = Get64(&t[16]);
    c->utf8 = t[24] == 1;
    size_t name = size_t(t[26] | t[27] << 8);
    c->name.assign(reinterpret_cast<const char*>(&t[NameOffset]), name < NameRoom ? name : 0);
    c->pieces.clear();
    bool script = false;
    uint64_t payloadEnd = end - TrailerSize;
    for (size_t i = 0; i < t[25] && i < MaxPieces; ++i) {
        const uint8_t* p = &t[PiecesOffset + i * PieceSize];
        Piece piece{PieceKind(p[0]), Get64(p + 8), Get64(p + 16), Get32(p + 4)};
        bool known = piece.kind == PieceKind::Script || piece.kind == PieceKind::LhaLibrary ||
                     piece.kind == PieceKind::UnzipLibrary;
        if (!known || piece.offset < c->programLength || piece.offset > payloadEnd ||
            piece.length > payloadEnd - piece.offset) {
            *why = "a piece lies outside it";
            return Found::Damaged;
        }
        script = script || piece.kind == PieceKind::Script;
        c->pieces.push_back(piece);
    }
    if (!script || c->programLength > payloadEnd) {
        *why = "it holds no script";
        return Found::Damaged;
    }
    return Found::Bundle;
}

bool ReadPiece(const char* path, const Piece& piece, std::string* bytes) {
    return ReadRange(path, piece.offset, piece.length, bytes) && Crc32(bytes->data(), bytes->size()) == piece.crc;
}

std::string OwnPath() {
#ifdef _WIN32
    wchar_t wide[MAX_PATH * 2];
    DWORD n = GetModuleFileNameW(nullptr, wide, DWORD(sizeof wide / sizeof *wide));
    if (n == 0 || n >= sizeof wide / sizeof *wide) return "";
    return Narrow(wide);
#else
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return "";
    return std::string(path, size_t(n));
#endif
}

std::string PrivateBase() {
#ifdef _WIN32
    wchar_t wide[MAX_PATH];
    DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", wide, MAX_PATH);
    if (n > 0 && n < MAX_PATH) {
        std::string temp = Narrow(wide) + "\\Temp";
        CreateDirectoryW(Wide(temp).c_str(), nullptr);
        if (platform::IsDirectory(temp.c_str())) return temp;
    }
    n = GetTempPathW(MAX_PATH, wide);
    std::string temp = n > 0 && n < MAX_PATH ? Narrow(wide) : std::string(".");
    while (temp.size() > 3 && (temp.back() == '\\' || temp.back() == '/')) temp.pop_back();
    return temp;
#else
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    if (runtime != nullptr && runtime[0] == '/' && platform::IsDirectory(runtime)) return runtime;
    return "/tmp";
#endif
}

void CleanStaleFolders(const std::string& base) {
#ifdef _WIN32
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW(Wide(base + "\\velkor-bundle.*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        std::string name = Narrow(entry.cFileName);
        unsigned long pid = FolderOwner(name.c_str());
        bool folder = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                      (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
        if (folder && pid != 0 && pid != OwnId() && !ProcessRuns(pid)) RemoveFolder(base + "\\" + name);
    } while (FindNextFileW(find, &entry));
    FindClose(find);
#else
    DIR* d = opendir(base.c_str());
    if (d == nullptr) return;
    while (dirent* entry = readdir(d)) {
        unsigned long pid = FolderOwner(entry->d_name);
        if (pid == 0 || pid == OwnId() || ProcessRuns(pid)) continue;
        // Only a folder of our own, never a link: another user's is left alone.
        struct stat s;
        if (fstatat(dirfd(d), entry->d_name, &s, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(s.st_mode) ||
            s.st_uid != getuid())
            continue;
        RemoveFolder(base + "/" + entry->d_name);
    }
    closedir(d);
#endif
}

#ifndef _WIN32
// A bundle for this system is marked in its program's ELF header, in the
// padding of its identification bytes (9 to 15, which the system and the
// loader pass over), as it is written: a plain program tells that it is
// none from its own header in memory, without opening its file (which
// costs a start more than all the rest of this look).
constexpr size_t MarkAt = 9;
const char BundleMark[] = {'V', 'K', 'B', 'N', 'D', 'L'};
extern "C" const unsigned char __ehdr_start[];

bool IsElfProgram(const std::string& program) {
    return program.size() > MarkAt + sizeof BundleMark && program.compare(0, 4, "\x7f" "ELF") == 0;
}

// Whether the running program ends in a trailer's magic: one read of its
// last bytes, in a program marked as a bundle. A program of ours for this
// system is never signed after bundling, so its trailer can only be at
// the very end.
bool EndsInTrailer() {
    if (memcmp(__ehdr_start + MarkAt, BundleMark, sizeof BundleMark) != 0) return false;
    int fd = open("/proc/self/exe", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return true; // cannot tell: the whole look decides
    struct stat st {};
    uint8_t magic[sizeof Magic] = {};
    bool ends = fstat(fd, &st) != 0 ||
                (st.st_size >= off_t(TrailerSize) &&
                 pread(fd, magic, sizeof magic, st.st_size - off_t(TrailerSize)) == ssize_t(sizeof magic) &&
                 memcmp(magic, Magic, sizeof Magic) == 0);
    close(fd);
    return ends;
}
#endif

Own OpenOwnBundle() {
#ifndef _WIN32
    if (!EndsInTrailer()) return Own{Found::None, "", ""};
#endif
    Own own{Found::None, OwnPath(), ""};
    if (own.path.empty()) return own;
    Contents c;
    own.found = Inspect(own.path.c_str(), &c, &own.problem);
    if (own.found != Found::Bundle) return own;
    // Held for the life of the program: the loader reads it at every load.
    static std::string script;
    bool libraries = false;
    for (const Piece& piece : c.pieces) {
        if (piece.kind == PieceKind::Script && !ReadPiece(own.path.c_str(), piece, &script)) {
            own.found = Found::Damaged;
            own.problem = "its script does not match its checksum";
            return own;
        }
        libraries = libraries || piece.kind != PieceKind::Script;
    }
    encodingChoice = c.utf8 ? EncodingChoice::Utf8 : EncodingChoice::Cp932;
    HoldScriptBytes(own.path.c_str(), script.data(), script.size());
    std::string base = PrivateBase();
    CleanStaleFolders(base);
    if (!libraries) return own;
    // Without a private folder the libraries stay unusable: the bridge
    // looks in the folder alone, never beside the program.
    PrivateFolder() = MakePrivateFolder(base);
    UseArchiveDirectory(PrivateFolder().empty() ? (base + platform::PathSeparator() + "-").c_str() : PrivateFolder().c_str());
    if (PrivateFolder().empty()) return own;
    atexit(RemovePrivateFolder);
    for (const Piece& piece : c.pieces) {
        if (piece.kind == PieceKind::Script) continue;
        std::string bytes;
        std::string file = PrivateFolder() + platform::PathSeparator() + LibraryStem(piece.kind) + platform::LibraryFileSuffix();
        if (ReadPiece(own.path.c_str(), piece, &bytes)) WriteWhole(file, bytes);
    }
    return own;
}

std::string BundleCommandLine(const std::string& program, const std::string& words) {
    return "/S:\"" + program + "\" " + words;
}

std::string WriteBundle(const Request& r) {
    std::string own = OwnPath();
    std::string source = own;
    if (r.gui) {
        char dir[4096];
        if (!platform::ProgramDirectory(dir, sizeof dir)) return "cannot find the desktop program";
#ifdef _WIN32
        source = std::string(dir) + "\\velkor.exe";
#else
        source = std::string(dir) + "/velkor";
#endif
    }
    if (!platform::IsReadableFile(source.c_str())) return "cannot read the program to copy: " + source;
    for (const std::string& taken : {own, source, r.script}) {
        if (platform::SameFile(r.output.c_str(), taken.c_str())) return "the output would overwrite " + taken;
    }
    std::string program;
    if (!ReadWhole(source.c_str(), &program)) return "cannot read " + source;
    // A bundle copied from a bundle copies its program alone.
    Contents inner;
    std::string why;
    if (Inspect(source.c_str(), &inner, &why) == Found::Bundle) program.resize(size_t(inner.programLength));
#ifdef _WIN32
    if (!r.icon.empty()) {
        std::string refused = ReplaceIcon(r.icon, r.output, &program);
        if (!refused.empty()) return refused;
    }
#else
    if (!r.icon.empty()) return "an icon is for a Windows bundle only";
    if (IsElfProgram(program)) program.replace(MarkAt, sizeof BundleMark, BundleMark, sizeof BundleMark);
#endif
    std::string script;
    if (!ReadWhole(r.script.c_str(), &script)) return "cannot read the script";

    Contents c;
    c.programLength = program.size();
    c.utf8 = r.utf8;
    c.gui = r.gui;
    size_t slash = r.script.find_last_of(platform::PathSeparator() == '\\' ? "\\/" : "/");
    c.name = slash == std::string::npos ? r.script : r.script.substr(slash + 1);
    std::string payload = script;
    c.pieces.push_back(Piece{PieceKind::Script, program.size(), script.size(), Crc32(script.data(), script.size())});
    char libraryDir[1024];
    for (PieceKind kind : {PieceKind::LhaLibrary, PieceKind::UnzipLibrary}) {
        if (!(kind == PieceKind::LhaLibrary ? r.lha : r.unzip)) continue;
        if (!platform::LibraryDirectory(libraryDir, sizeof libraryDir)) return "cannot find the archive libraries";
        std::string path = std::string(libraryDir) + platform::PathSeparator() + LibraryStem(kind) + platform::LibraryFileSuffix();
        std::string bytes;
        if (!ReadWhole(path.c_str(), &bytes)) return "the script uses an archive library that cannot be read: " + path;
        c.pieces.push_back(Piece{kind, program.size() + payload.size(), bytes.size(), Crc32(bytes.data(), bytes.size())});
        payload += bytes;
    }
    std::vector<uint8_t> trailer = MakeTrailer(c);

    platform::Replacement out{platform::NoFile, "", ""};
    if (!platform::BeginReplacement(r.output.c_str(), &out)) return "cannot write " + r.output;
    bool good = platform::WriteFile(out.file, program.data(), program.size()) == 1 &&
                platform::WriteFile(out.file, payload.data(), payload.size()) == 1 &&
                platform::WriteFile(out.file, trailer.data(), trailer.size()) == 1;
    if (platform::EndReplacement(&out, good) != 1) return "cannot write " + r.output;
#ifndef _WIN32
    // A program: runnable by whoever the umask lets read it.
    mode_t mask = umask(0);
    umask(mask);
    chmod(r.output.c_str(), 0777 & ~mask);
#endif
    return "";
}

std::string ExtractScript(const char* bundle, const char* output) {
    Contents c;
    std::string why;
    Found found = Inspect(bundle, &c, &why);
    if (found == Found::None) return "no script is bundled in it";
    if (found == Found::Damaged) return "the bundle is damaged: " + why;
    if (platform::SameFile(output, bundle)) return "the output would overwrite the bundle";
    for (const Piece& piece : c.pieces) {
        if (piece.kind != PieceKind::Script) continue;
        std::string script;
        if (!ReadPiece(bundle, piece, &script)) return "the bundle is damaged: its script does not match its checksum";
        platform::Replacement out{platform::NoFile, "", ""};
        if (!platform::BeginReplacement(output, &out)) return std::string("cannot write ") + output;
        bool good = platform::WriteFile(out.file, script.data(), script.size()) == 1;
        if (platform::EndReplacement(&out, good) != 1) return std::string("cannot write ") + output;
    }
    return "";
}

} // namespace vk::bundle

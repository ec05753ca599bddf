// The real lha.dll and unzip.dll under Windows: loaded by their full path,
// called through their entries on archives made here, byte by byte.
//
//   archive_cases.exe LIBRARY_DIR WORK_DIR REAL_ARCHIVES_DIR
//
// Hostile entries (parent steps, absolute paths, drive letters, device
// names, alternate streams, a path through a reparse point) are refused
// and nothing appears outside the destination; damaged archives fail
// without leaving files; CP932 and UTF-8 names become the right Unicode
// names; existing files are kept unless replacing was asked for; the real
// archives of tests/archive/real and the odd entries give what they give
// on Linux, file by file and line by line; an extraction stops between
// entries and between blocks once the program says so, and an archive
// that is a pipe is refused at once.
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "support/archive_bytes.h"
#include "support/real_archives.h"

namespace {

using namespace vk::test;
using Entry = int16_t(__stdcall*)(const char*, char*, uint16_t);

// Check keeps both counts; failures alone decides the exit code at the end.
int total = 0, failures = 0;

// The report is printed only for a failure, so callers put into it whatever helps to explain one,
// mostly the library's answer and the tree found.
void Check(bool ok, const std::string& what, const std::string& report) {
    ++total;
    if (ok) {
        printf("ok   archive %s\n", what.c_str());
        return;
    }
    ++failures;
    printf("FAIL archive %s\n    %s\n", what.c_str(), report.c_str());
}

// The length -1 makes the conversion include the terminator, so the buffer can be read as a C
// string. Text that does not fit in 2048 units fails and comes back empty.
std::wstring Wide(const std::string& utf8) {
    wchar_t buffer[2048];
    int n = MultiByteToWideChar(CP_UTF8, 0, utf8.c_str(), -1, buffer, 2048);
    return n > 0 ? std::wstring(buffer) : std::wstring();
}

// The way back from Wide, with the same rule: an empty string when the conversion fails.
std::string Narrow(const std::wstring& wide) {
    char buffer[4096];
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.c_str(), -1, buffer, sizeof buffer, nullptr, nullptr);
    return n > 0 ? std::string(buffer) : std::string();
}

// True for directories as well as files.
bool Exists(const std::string& path) { return GetFileAttributesW(Wide(path).c_str()) != INVALID_FILE_ATTRIBUTES; }

// Reads at most 4096 bytes, enough for the short texts written here. "<missing>" keeps a file that
// cannot be opened apart from an empty one.
std::string ReadFileText(const std::string& path) {
    HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "<missing>";
    char buffer[4096];
    DWORD n = 0;
    ReadFile(h, buffer, sizeof buffer, &n, nullptr);
    CloseHandle(h);
    return std::string(buffer, n);
}

// CREATE_ALWAYS replaces any former content, so a work directory left by an earlier run does not
// disturb the archives made here.
void WriteFileBytes(const std::string& path, const std::string& bytes) {
    HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    DWORD n = 0;
    WriteFile(h, bytes.data(), DWORD(bytes.size()), &n, nullptr);
    CloseHandle(h);
}

// Names below dir, recursively, relative, '/'-separated; directories end in '/'.
void ListTree(const std::string& dir, const std::string& prefix, std::vector<std::string>* out) {
    WIN32_FIND_DATAW data;
    HANDLE find = FindFirstFileW(Wide(dir + "\\*").c_str(), &data);
    if (find == INVALID_HANDLE_VALUE) return;
    do {
        // Names are turned into UTF-8, so comparisons do not depend on the system's ANSI code
        // page.
        std::string name = Narrow(data.cFileName);
        if (name == "." || name == "..") continue;
        if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            out->push_back(prefix + name + "/");
            // A link is listed but not entered: its target may lie outside dir, or lead back into
            // it and never end.
            if ((data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0)
                ListTree(dir + "\\" + name, prefix + name + "/", out);
        } else {
            out->push_back(prefix + name);
        }
    } while (FindNextFileW(find, &data));
    FindClose(find);
}

// One line of names, each followed by a space, in the order the system returns them without
// sorting. Callers compare it whole, as in "a.zip out/ out/fine.txt ", so one extra file is enough
// to fail a case.
std::string Tree(const std::string& dir) {
    std::vector<std::string> names;
    ListTree(dir, "", &names);
    std::string all;
    for (const std::string& name : names) all += name + " ";
    return all;
}

// The results expected in the cases below: 0 for success, files skipped included, 2 when an entry
// was refused, 3 when stopped, 4 for a damaged or unreadable archive and 5 for one that cannot be
// opened.
struct Call {
    int16_t result;
    std::string report;
};

Call Run(Entry entry, const std::string& command) {
    char report[2048];
    int16_t result = entry(command.c_str(), report, sizeof report);
    // Ends the report even if the library filled the buffer to its last byte; the string made from
    // it on the next line needs a terminator.
    report[sizeof report - 1] = '\0';
    return {result, report};
}

bool Has(const Call& call, const std::string& text) { return call.report.find(text) != std::string::npos; }

// Unlike ReadFileText this has no size limit, since sizes and checksums need the whole file. A
// file that cannot be opened reads as empty.
std::string ReadWhole(const std::string& path) {
    HANDLE h = CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE) return "";
    std::string all;
    char buffer[65536];
    DWORD n = 0;
    while (ReadFile(h, buffer, sizeof buffer, &n, nullptr) && n > 0) all.append(buffer, n);
    CloseHandle(h);
    return all;
}

// The size and CRC-32 of every file below dir.
std::map<std::string, std::pair<size_t, uint32_t>> FilesBelow(const std::string& dir) {
    std::vector<std::string> names;
    ListTree(dir, "", &names);
    std::map<std::string, std::pair<size_t, uint32_t>> files;
    for (const std::string& name : names) {
        // ListTree marks directories with a final '/'; they have no content to compare.
        if (name.back() == '/') continue;
        std::string data = ReadWhole(dir + "\\" + name);
        // Keyed by name, so comparing with the expected map does not depend on the order in which
        // the directory was listed.
        files[name] = {data.size(), Crc32(data)};
    }
    return files;
}

// The stop check the libraries find in the program that loaded them: it
// says stop from its stopAt-th question on (never while stopAt is 0).
int stopQuestions = 0, stopAt = 0;

} // namespace

// Exported under its plain name so that a library can look it up in the running program. Questions
// are counted even while stopAt is 0; with stopAt at 3 the answers run 0, 0, 1, 1 and so on.
extern "C" __declspec(dllexport) int VelkorStopRequested() {
    ++stopQuestions;
    return stopAt > 0 && stopQuestions >= stopAt ? 1 : 0;
}

int wmain(int argc, wchar_t** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: archive_cases LIBRARY_DIR WORK_DIR REAL_ARCHIVES_DIR\n");
        return 2;
    }
    std::string libraries = Narrow(argv[1]);
    std::string work = Narrow(argv[2]) + "\\archives";
    CreateDirectoryW(Wide(work).c_str(), nullptr);
    Entry unzip = nullptr, lha = nullptr;
    struct Library {
        const char* file;
        const char* name;
        Entry* entry;
    } libs[] = {{"unzip.dll", "Unzip", &unzip}, {"lha.dll", "Lha", &lha}};
    for (const Library& lib : libs) {
        // The first flag needs a fully qualified path, so LIBRARY_DIR must be one. With these two
        // flags, what the library itself depends on is looked for only beside it and in System32,
        // not in the current directory or PATH.
        HMODULE module = LoadLibraryExW(Wide(libraries + "\\" + lib.file).c_str(), nullptr,
                                        LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
        *lib.entry = module != nullptr ? reinterpret_cast<Entry>(reinterpret_cast<void*>(GetProcAddress(module, lib.name))) : nullptr;
        Check(*lib.entry != nullptr, std::string("loads ") + lib.file, "not loaded");
    }
    // The cases below call both entries without testing them again, so the program ends here if
    // either is null.
    if (unzip == nullptr || lha == nullptr) return 1;

    // Hostile entries, each beside a fine one that must still come out.
    struct Hostile {
        const char* name;
        // A piece of the report that must appear, so that an entry refused for some other reason
        // still fails its case.
        const char* reason;
        // Sets the UTF-8 mark of the entry's name; the rows with superscript digits need it, as
        // their names are spelled in UTF-8.
        bool utf8 = false;
    } hostile[] = {
        {"../evil.txt", "parent directory"}, {"a/../../evil.txt", "parent directory"},
        {"a\\..\\..\\evil.txt", "parent directory"}, {"C:/evil.txt", "absolute path"},
        {"C:evil.txt", "absolute path"}, {"/evil.txt", "absolute path"}, {"\\evil.txt", "absolute path"},
        {"CON", "device name"}, {"con.txt", "device name"}, {"sub/NUL", "device name"},
        {"aux/evil.txt", "device name"}, {"COM1.log", "device name"}, {"fine.txt:evil", "not allowed"},
        {"what?.txt", "not allowed"}, {"dots.", "ends in a dot"}, {"COM0", "device name"},
        {"lpt0.txt", "device name"}, {"COM\xc2\xb9", "device name", true}, {"com\xc2\xb2.log", "device name", true},
        {"LPT\xc2\xb3", "device name", true}, {"d/LPT\xc2\xb9.txt", "device name", true},
    };
    int n = 0;
    for (const Hostile& h : hostile) {
        std::string dir = work + "\\hostile" + std::to_string(n++);
        CreateDirectoryW(Wide(dir).c_str(), nullptr);
        // The hostile entry comes first, so fine.txt only appears if extraction goes on after the
        // refusal.
        WriteFileBytes(dir + "\\a.zip", StoredZip({{h.name, "evil", h.utf8}, {"fine.txt", "kept"}}));
        Call call = Run(unzip, "-o -d " + dir + "\\out " + dir + "\\a.zip");
        std::string tree = Tree(dir);
        // The tree is that of dir, not of out, so a file one step above the destination shows up:
        // "a/../../evil.txt" under out would land in dir itself. Two steps up is work, which the
        // last condition looks at.
        Check(call.result == 2 && Has(call, std::string("refused (")) && Has(call, h.reason) &&
                  tree == "a.zip out/ out/fine.txt " && !Exists(work + "\\evil.txt"),
              std::string("refuses ") + h.name, call.report + " | " + tree);
    }

    // A path through a reparse point (a directory symbolic link made in the
    // destination), where the system lets us make one.
    {
        std::string dir = work + "\\reparse";
        CreateDirectoryW(Wide(dir).c_str(), nullptr);
        CreateDirectoryW(Wide(dir + "\\outside").c_str(), nullptr);
        CreateDirectoryW(Wide(dir + "\\out").c_str(), nullptr);
        bool made = CreateSymbolicLinkW(Wide(dir + "\\out\\link").c_str(), Wide(dir + "\\outside").c_str(),
                                        SYMBOLIC_LINK_FLAG_DIRECTORY | 0x2 /* unprivileged */) != 0;
        // Asks about the link itself, not its target. The case runs only if a real reparse point
        // is there, not merely because the call reported success.
        DWORD attributes = GetFileAttributesW(Wide(dir + "\\out\\link").c_str());
        if (made && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
            WriteFileBytes(dir + "\\a.zip", StoredZip({{"link/evil.txt", "evil"}}));
            // If the link were followed, the file would be written to outside\evil.txt, which the
            // check looks for by its real path.
            Call call = Run(unzip, "-o -d " + dir + "\\out " + dir + "\\a.zip");
            Check(call.result == 2 && Has(call, "refused (path leads through a link): link/evil.txt") &&
                      !Exists(dir + "\\outside\\evil.txt"),
                  "refuses a path through a reparse point", call.report);
        } else {
            // A system that allows no link here counts neither as a check nor as a failure.
            printf("skip archive reparse point: none can be made here\n");
        }
    }

    // Damaged archives fail and leave nothing.
    {
        // Two entries each, so that one can be whole and the other damaged. A ZIP's end record is
        // at least 22 bytes long, so cutting off 10 breaks it.
        std::string zip = StoredZip({{"a.txt", "hello"}, {"d/b.txt", "world"}});
        std::string lzh = StoredLzh({{"a.txt", "hello"}, {"d\\b.txt", "world"}});
        std::string flipped = lzh;
        // One byte changes and the length stays, so this row cannot be noticed as an archive that
        // is too short.
        flipped[flipped.size() - 3] = 'X';
        struct Damage {
            const char* what;
            bool isLzh;
            std::string bytes;
            int16_t result;
        } damages[] = {
            {"zip cut off", false, zip.substr(0, zip.size() - 10), 4},
            {"lzh cut off", true, lzh.substr(0, lzh.size() - 4), 4},
            {"lzh data changed", true, flipped, 4},
            {"not a zip", false, std::string(500, 'x'), 4},
        };
        int k = 0;
        for (const Damage& d : damages) {
            std::string dir = work + "\\damaged" + std::to_string(k++);
            CreateDirectoryW(Wide(dir).c_str(), nullptr);
            WriteFileBytes(dir + "\\a.arc", d.bytes);
            // Here the libraries are asked to replace files, by "f" for lha and "-o" for unzip.
            // The destination is a last argument ending in a backslash for lha, but follows "-d"
            // for unzip.
            Call call = d.isLzh ? Run(lha, "xf " + dir + "\\a.arc " + dir + "\\out\\")
                                : Run(unzip, "-o -d " + dir + "\\out " + dir + "\\a.arc");
            std::string tree = Tree(dir + "\\out");
            // Only b.txt counts as partial: a.txt comes before it and may have been extracted
            // whole before the damage was met. A name holding ".velkor" counts as a leftover too.
            bool partial = tree.find("b.txt") != std::string::npos;
            Check(call.result == d.result && !partial && tree.find(".velkor") == std::string::npos,
                  std::string("fails on ") + d.what, call.report + " | " + tree);
        }
    }

    // Names: CP932 without the UTF-8 mark and UTF-8 with it become the same
    // Unicode name; directories in ZIP and LZH paths are made.
    {
        std::string dir = work + "\\names";
        CreateDirectoryW(Wide(dir).c_str(), nullptr);
        // The first name is in CP932 and carries no mark, the second is in UTF-8 and does. Both
        // are then looked for by their UTF-8 spelling, which Wide turns into the Unicode name.
        WriteFileBytes(dir + "\\a.zip", StoredZip({{"\x93\xfa\x96\x7b.txt", "sjis"}, {"\xe8\xa1\xa8/x.txt", "utf8", true}}));
        Call call = Run(unzip, "-d " + dir + "\\zip " + dir + "\\a.zip");
        Check(call.result == 0 && ReadFileText(dir + "\\zip\\\xe6\x97\xa5\xe6\x9c\xac.txt") == "sjis" &&
                  ReadFileText(dir + "\\zip\\\xe8\xa1\xa8\\x.txt") == "utf8",
              "zip names as Unicode", call.report + " | " + Tree(dir + "\\zip"));
        // The second byte of the CP932 character is 0x5C, the same as a backslash, and a real
        // separator follows it. Splitting the path byte by byte would cut the character in two.
        WriteFileBytes(dir + "\\a.lzh", StoredLzh({{"\x95\x5c\\b.txt", "table"}, {"c.txt", "plain"}}));
        call = Run(lha, "x " + dir + "\\a.lzh " + dir + "\\lzh\\");
        Check(call.result == 0 && ReadFileText(dir + "\\lzh\\\xe8\xa1\xa8\\b.txt") == "table" &&
                  ReadFileText(dir + "\\lzh\\c.txt") == "plain",
              "lzh names as Unicode", call.report + " | " + Tree(dir + "\\lzh"));
    }

    // Existing files: kept without -o / f, replaced whole with them.
    {
        std::string dir = work + "\\existing";
        CreateDirectoryW(Wide(dir).c_str(), nullptr);
        CreateDirectoryW(Wide(dir + "\\out").c_str(), nullptr);
        WriteFileBytes(dir + "\\out\\a.txt", "mine");
        WriteFileBytes(dir + "\\a.zip", StoredZip({{"a.txt", "theirs"}}));
        // A skipped file is no error: the result stays 0 and only the report tells of it.
        Call keep = Run(unzip, "-d " + dir + "\\out " + dir + "\\a.zip");
        Check(keep.result == 0 && Has(keep, "skipped (exists): a.txt") && ReadFileText(dir + "\\out\\a.txt") == "mine",
              "keeps an existing file", keep.report);
        // The tree must then be exactly "a.txt ", so a temporary file left beside the replaced one
        // fails the case.
        Call replace = Run(unzip, "-o -d " + dir + "\\out " + dir + "\\a.zip");
        Check(replace.result == 0 && Has(replace, "extracted: a.txt") &&
                  ReadFileText(dir + "\\out\\a.txt") == "theirs" && Tree(dir + "\\out") == "a.txt ",
              "replaces an existing file", replace.report + " | " + Tree(dir + "\\out"));
        // The read-only attribute keeps a file as it is, replacing asked or not.
        WriteFileBytes(dir + "\\out\\a.txt", "mine");
        SetFileAttributesW(Wide(dir + "\\out\\a.txt").c_str(), FILE_ATTRIBUTE_READONLY);
        // Asks for replacing on purpose: the attribute wins over "-o", and the result is 2, as for
        // other refused entries.
        Call readOnly = Run(unzip, "-o -d " + dir + "\\out " + dir + "\\a.zip");
        // Read after the run, because the library must leave the attribute in place as well as the
        // content.
        DWORD attributes = GetFileAttributesW(Wide(dir + "\\out\\a.txt").c_str());
        Check(readOnly.result == 2 && Has(readOnly, "refused (the file is read-only): a.txt") &&
                  ReadFileText(dir + "\\out\\a.txt") == "mine" && attributes != INVALID_FILE_ATTRIBUTES &&
                  (attributes & FILE_ATTRIBUTE_READONLY) != 0 && Tree(dir + "\\out") == "a.txt ",
              "keeps a read-only file", readOnly.report + " | " + Tree(dir + "\\out"));
        // Made writable again, since CREATE_ALWAYS cannot replace a read-only file and a later run
        // in the same WORK_DIR writes this one again.
        SetFileAttributesW(Wide(dir + "\\out\\a.txt").c_str(), FILE_ATTRIBUTE_NORMAL);
        Call missing = Run(unzip, "-t " + dir + "\\none.zip");
        Check(missing.result == 5 && Has(missing, "cannot open the archive"), "a missing archive", missing.report);
    }

    // The real archives and the odd entries, as on Linux.
    {
        std::string real = Narrow(argv[3]);
        // Counts on through both loops, so the directories of the odd archives continue the
        // numbers of the real ones.
        int k = 0;
        for (const RealArchive& c : realArchives) {
            // Only a name so far: the directory is not created here, so the library has to make
            // its destination.
            std::string out = work + "\\real" + std::to_string(k++);
            std::string archive = real + "\\" + c.file;
            bool lzh = std::string(c.file).find(".lzh") != std::string::npos;
            Call call = lzh ? Run(lha, "x " + archive + " " + out + "\\") : Run(unzip, "-d " + out + " " + archive);
            // The report must match to the letter, not just contain a phrase, and the files must
            // match by name, size and checksum.
            Check(call.result == c.result && call.report == c.report && FilesBelow(out) == c.files,
                  std::string("real archive ") + c.file, call.report + " | " + Tree(out));
        }
        for (const OddArchive& c : OddStoredArchives()) {
            std::string dir = work + "\\odd" + std::to_string(k++);
            CreateDirectoryW(Wide(dir).c_str(), nullptr);
            WriteFileBytes(dir + "\\a.zip", c.bytes);
            Call call = Run(unzip, "-d " + dir + "\\out " + dir + "\\a.zip");
            Check(call.result == c.result && call.report == c.report, c.what, call.report + " | " + Tree(dir));
        }
        const OddArchive lzh = OddLzhNames();
        std::string dir = work + "\\oddlzh";
        CreateDirectoryW(Wide(dir).c_str(), nullptr);
        WriteFileBytes(dir + "\\a.lzh", lzh.bytes);
        Call call = Run(lha, "x " + dir + "\\a.lzh " + dir + "\\out\\");
        // Compared by names alone, in listing order; the content of the two files is not looked
        // at.
        Check(call.result == lzh.result && call.report == lzh.report && Tree(dir + "\\out") == "after.txt w.txt ",
              lzh.what, call.report + " | " + Tree(dir + "\\out"));
    }

    // A stop request: between entries of many small ones and between the
    // blocks of one large entry, in either library; nothing half-made is
    // left. An archive that is a pipe whose writer stays idle is refused,
    // not waited on.
    {
        std::vector<StoredItem> many;
        for (int i = 0; i < 200; ++i) many.push_back({"d/f" + std::to_string(i) + ".txt", "data"});
        // 1 << 20 is 1048576 bytes in a single entry, so a stop at the third question has to come
        // while that entry is being written.
        std::vector<StoredItem> large = {{"large.bin", std::string(1 << 20, 'x')}};
        struct Stopped {
            const char* what;
            bool isLzh;
            const std::vector<StoredItem>* items;
            int stopAt;
        } stops[] = {
            {"zip between entries", false, &many, 40}, {"lzh between entries", true, &many, 40},
            {"zip between blocks", false, &large, 3},  {"lzh between blocks", true, &large, 3},
        };
        int k = 0;
        for (const Stopped& c : stops) {
            std::string dir = work + "\\stop" + std::to_string(k++);
            CreateDirectoryW(Wide(dir).c_str(), nullptr);
            WriteFileBytes(dir + "\\a.arc", c.isLzh ? StoredLzh(*c.items) : StoredZip(*c.items));
            // Reset for each row, so that asked counts the questions of this one call.
            stopQuestions = 0;
            stopAt = c.stopAt;
            Call call = c.isLzh ? Run(lha, "x " + dir + "\\a.arc " + dir + "\\out\\")
                                : Run(unzip, "-d " + dir + "\\out " + dir + "\\a.arc");
            int asked = stopQuestions;
            // Switched off again, or the later calls, the one on the pipe included, would be
            // stopped too.
            stopAt = 0;
            std::map<std::string, std::pair<size_t, uint32_t>> made = FilesBelow(dir + "\\out");
            bool whole = true;
            // A finished file is either 4 bytes ("data") or the full 1048576; any other size is a
            // file cut short.
            for (const auto& file : made) whole = whole && (file.second.first == 4 || file.second.first == (1u << 20));
            std::string tree = Tree(dir + "\\out");
            // A limit of 40 allows 40 or 41 questions: the library may ask once more after the
            // first yes, but not carry on. Fewer files than entries means none at all for the
            // single large one.
            Check(call.result == 3 && Has(call, "stopped") && asked >= c.stopAt && asked <= c.stopAt + 1 && made.size() < c.items->size() &&
                      whole && tree.find(".velkor") == std::string::npos,
                  std::string("stops ") + c.what, call.report + " | " + std::to_string(asked) + " | " + tree);
        }
        // The pipe can be opened, but nothing is ever written to it, so a library that tried to
        // read it would wait without end.
        HANDLE pipe = CreateNamedPipeW(L"\\\\.\\pipe\\velkor-archive", PIPE_ACCESS_DUPLEX, PIPE_TYPE_BYTE, 1, 4096,
                                       4096, 0, nullptr);
        DWORD start = GetTickCount();
        Call call = Run(unzip, "-t \\\\.\\pipe\\velkor-archive");
        // The time limit is what shows that the call did not wait. The subtraction is unsigned, so
        // it stays right when the tick count wraps to 0.
        Check(pipe != INVALID_HANDLE_VALUE && call.result == 4 && Has(call, "not a readable archive") &&
                  GetTickCount() - start < 2000,
              "refuses an archive that is a pipe", call.report);
        if (pipe != INVALID_HANDLE_VALUE) CloseHandle(pipe);
    }

    printf("archive cases: %d of %d failed\n", failures, total);
    // 0 only when every check passed; 2 is kept for wrong usage.
    return failures == 0 ? 0 : 1;
}

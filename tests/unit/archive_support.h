// Shared helpers of the archive tests: a scratch directory, ZIP archives
// written with libarchive, LZH archives made with jlha, the tree a call
// left behind, and the entries of the libraries over either reader.
#pragma once

#include <archive.h>
#include <archive_entry.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "archive/bridge.h"
#include "platform/library.h"
#include "support/files_fixture.h"

namespace vk::test {

// Every path below root, relative, directories with a trailing '/', links
// as "name -> target".
inline std::set<std::string> Tree(const std::string& root) {
    namespace fs = std::filesystem;
    std::set<std::string> found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::string relative = it->path().string().substr(root.size() + 1);
        if (it->is_symlink(ec)) found.insert(relative + " -> " + fs::read_symlink(it->path(), ec).string());
        else if (it->is_directory(ec)) found.insert(relative + "/");
        else found.insert(relative);
    }
    return found;
}

// An entry of a ZIP archive to write: a file, or a link when link is set.
struct ZipItem {
    std::string path;
    std::string data;
    std::string link = "";
};

// options: libarchive's writer options, as "zip:compression=store".
inline void WriteZip(const std::string& file, const std::vector<ZipItem>& items, const char* options = nullptr) {
    archive* a = archive_write_new();
    ASSERT_EQ(archive_write_set_format_zip(a), ARCHIVE_OK);
    if (options != nullptr) {
        ASSERT_EQ(archive_write_set_options(a, options), ARCHIVE_OK);
    }
    ASSERT_EQ(archive_write_open_filename(a, file.c_str()), ARCHIVE_OK);
    for (const ZipItem& item : items) {
        archive_entry* e = archive_entry_new();
        archive_entry_set_pathname(e, item.path.c_str());
        archive_entry_set_mtime(e, 1700000000, 0);
        if (item.link.empty()) {
            archive_entry_set_filetype(e, AE_IFREG);
            archive_entry_set_perm(e, 0644);
            archive_entry_set_size(e, la_int64_t(item.data.size()));
        } else {
            archive_entry_set_filetype(e, AE_IFLNK);
            archive_entry_set_perm(e, 0777);
            archive_entry_set_symlink(e, item.link.c_str());
        }
        ASSERT_EQ(archive_write_header(a, e), ARCHIVE_OK) << item.path;
        if (!item.data.empty()) {
            ASSERT_EQ(archive_write_data(a, item.data.data(), item.data.size()), la_ssize_t(item.data.size()));
        }
        archive_entry_free(e);
    }
    ASSERT_EQ(archive_write_close(a), ARCHIVE_OK);
    archive_write_free(a);
}

inline bool HaveJlha() { return system("command -v jlha >/dev/null 2>&1") == 0; }

// Makes an LZH archive of the files (relative paths, with their data) with
// jlha, in a staging directory beside the archive. key is jlha's command
// with its options ("a1o6": header level 1, method -lh6-).
inline void WriteLzh(const std::string& file, const std::vector<ZipItem>& items, const std::string& key = "a") {
    namespace fs = std::filesystem;
    std::string staging = file + ".staging";
    std::error_code ec;
    fs::create_directories(staging, ec);
    std::string names;
    for (const ZipItem& item : items) {
        fs::create_directories(fs::path(staging + "/" + item.path).parent_path(), ec);
        WriteBytes(staging + "/" + item.path, item.data);
        names += " '" + item.path + "'";
    }
    std::string command = "cd '" + staging + "' && jlha " + key + " '" + file + "'" + names + " >/dev/null 2>&1";
    ASSERT_EQ(system(command.c_str()), 0) << command;
    fs::remove_all(staging, ec);
}

// A new scratch directory; "" when none could be made.
inline std::string MakeScratchDirectory() {
    char pattern[] = "/tmp/velkor-archive-XXXXXX";
    return mkdtemp(pattern) != nullptr ? pattern : "";
}

inline void RemoveTree(const std::string& root) {
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
}

// A test with its own scratch directory, removed afterwards.
class ArchiveScratch : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_NE(dir = MakeScratchDirectory(), ""); }
    void TearDown() override { RemoveTree(dir); }
    std::string Path(const std::string& name) const { return dir + "/" + name; }

    std::string dir;
};

// The entry of a library in directory (the plugin directory by default).
inline ArchiveEntry BuiltEntry(const char* file, const char* name,
                               const std::string& directory = VELKOR_PLUGIN_DIR) {
    std::string path = directory + "/" + file;
    platform::LibraryHandle library = platform::LoadLibraryAt(path.c_str());
    EXPECT_NE(library, nullptr) << path;
    return reinterpret_cast<ArchiveEntry>(platform::LibraryEntry(library, name));
}

// Which reader the libraries under test are built on: those the build puts
// into the plugin directory (libarchive for ZIP, our own reader for LZH), or
// those over our own readers alone, the ones the Windows libraries are
// built on, or those again inflating with our own DEFLATE decoder instead
// of zlib (as the browser build does).
enum class Reader { Built, Own, Inflate };

#if defined(VELKOR_OWN_READERS)
inline const Reader readers[] = {Reader::Built, Reader::Own, Reader::Inflate};
#else
inline const Reader readers[] = {Reader::Built};
#endif

inline const char* ReaderName(Reader reader) {
    return reader == Reader::Own ? "Own" : reader == Reader::Inflate ? "OwnInflate" : "Built";
}

// The library directory of reader.
inline std::string ReaderDirectory(Reader reader) {
    if (reader == Reader::Built) return VELKOR_PLUGIN_DIR;
    return std::string(VELKOR_ARCHIVE_FIXTURES) + (reader == Reader::Own ? "/own" : "/own-inflate");
}

// The entry of the lha (lzh) or unzip library over reader, loaded once.
inline ArchiveEntry Library(Reader reader, bool lzh) {
    static ArchiveEntry entries[3][2] = {};
    ArchiveEntry& entry = entries[int(reader)][lzh];
    if (entry == nullptr)
        entry = BuiltEntry(lzh ? "lha.so" : "unzip.so", lzh ? "Lha" : "Unzip", ReaderDirectory(reader));
    return entry;
}
inline ArchiveEntry Lha(Reader reader = Reader::Built) { return Library(reader, true); }
inline ArchiveEntry Unzip(Reader reader = Reader::Built) { return Library(reader, false); }

} // namespace vk::test

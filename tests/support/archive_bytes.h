// Archives made byte by byte in the tests, where no archiver would write
// what a case needs (hostile names, chosen damage): stored LZH entries with
// level-0 and level-2 headers, and stored ZIP archives. Plain C++, shared
// by the Linux unit tests and the Windows test programs.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vk::test {

inline uint16_t Crc16(const std::string& data) {
    uint16_t crc = 0;
    for (char c : data) {
        auto byte = static_cast<unsigned char>(c);
        crc ^= byte;
        for (int k = 0; k < 8; ++k) crc = (crc & 1) != 0 ? uint16_t((crc >> 1) ^ 0xA001) : uint16_t(crc >> 1);
    }
    return crc;
}

inline uint32_t Crc32(const std::string& data) {
    uint32_t crc = 0xFFFFFFFFu;
    for (char c : data) {
        auto byte = static_cast<unsigned char>(c);
        crc ^= byte;
        for (int k = 0; k < 8; ++k) crc = (crc & 1) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

// value as bytes little-endian bytes.
inline std::string Le(uint32_t value, int bytes) {
    std::string out;
    for (int i = 0; i < bytes; ++i) out += char(value >> (8 * i));
    return out;
}

// A stored LZH entry with a level-0 header: the whole path in the name field.
inline std::string Level0(const std::string& name, const std::string& data) {
    std::string body = "-lh0-" + Le(uint32_t(data.size()), 4) + Le(uint32_t(data.size()), 4) +
                       Le(0x5A210000, 4) + '\x20' + '\0' + char(name.size()) + name + Le(Crc16(data), 2);
    uint8_t sum = 0;
    for (char byte : body) sum = uint8_t(sum + static_cast<unsigned char>(byte));
    return char(body.size()) + std::string(1, char(sum)) + body + data;
}

// A stored LZH entry with a level-2 header: the name and the directory (its
// components ended by 0xFF) in extended headers, and the name in UTF-16LE
// (wide, its bytes) too when given.
inline std::string Level2(const std::string& directory, const std::string& name, const std::string& data,
                          const std::string& wide = "") {
    std::string extended = Le(uint32_t(name.size() + 3), 2) + '\x01' + name;
    if (!directory.empty()) extended += Le(uint32_t(directory.size() + 3), 2) + '\x02' + directory;
    if (!wide.empty()) extended += Le(uint32_t(wide.size() + 3), 2) + '\x44' + wide;
    extended += Le(0, 2);
    std::string head = "-lh0-" + Le(uint32_t(data.size()), 4) + Le(uint32_t(data.size()), 4) + Le(1700000000, 4) +
                       '\x20' + '\x02' + Le(Crc16(data), 2) + 'U';
    std::string base = head + extended;
    return Le(uint32_t(base.size() + 2), 2) + base + data;
}

// A stored LZH entry with a level-3 header: sizes of 4 bytes, the name and
// the directory in extended headers.
inline std::string Level3(const std::string& directory, const std::string& name, const std::string& data) {
    std::string extended = '\x01' + name + Le(directory.empty() ? 0 : uint32_t(directory.size() + 5), 4);
    if (!directory.empty()) extended += '\x02' + directory + Le(0, 4);
    return Le(4, 2) + "-lh0-" + Le(uint32_t(data.size()), 4) + Le(uint32_t(data.size()), 4) + Le(1700000000, 4) +
           '\x20' + '\x03' + Le(Crc16(data), 2) + 'U' + Le(uint32_t(32 + extended.size()), 4) +
           Le(uint32_t(name.size() + 5), 4) + extended + data;
}

struct StoredItem {
    std::string name;
    std::string data;
    bool utf8 = false;      // name marked as UTF-8
    uint32_t unixMode = 0;  // made on Unix, with this mode (type and permissions)
    int64_t size = -1;      // the size recorded for the data unpacked, when not its own
};

// The parts of a ZIP archive of stored entries: an entry's local header
// with its data, its central record naming a local header at offset, and
// the end record.
inline std::string ZipCommon(const StoredItem& item) {
    uint32_t size = uint32_t(item.size >= 0 ? uint64_t(item.size) : item.data.size());
    return Le(20, 2) + Le(item.utf8 ? 0x0800 : 0, 2) + Le(0, 2) + Le(0, 2) + Le(0x5A21, 2) + Le(Crc32(item.data), 4) +
           Le(uint32_t(item.data.size()), 4) + Le(size, 4) + Le(uint32_t(item.name.size()), 2) + Le(0, 2);
}
inline std::string ZipLocal(const StoredItem& item) { return Le(0x04034b50, 4) + ZipCommon(item) + item.name + item.data; }
inline std::string ZipCentral(const StoredItem& item, size_t offset) {
    return Le(0x02014b50, 4) + Le(item.unixMode != 0 ? 0x0314 : 20, 2) + ZipCommon(item) + Le(0, 2) + Le(0, 2) +
           Le(0, 2) + Le(item.unixMode << 16, 4) + Le(uint32_t(offset), 4) + item.name;
}
inline std::string ZipEnd(size_t entries, size_t centralSize, size_t centralOffset) {
    return Le(0x06054b50, 4) + Le(0, 2) + Le(0, 2) + Le(uint32_t(entries), 2) + Le(uint32_t(entries), 2) +
           Le(uint32_t(centralSize), 4) + Le(uint32_t(centralOffset), 4) + Le(0, 2);
}

// A ZIP archive of stored entries.
inline std::string StoredZip(const std::vector<StoredItem>& items) {
    std::string local, central;
    for (const StoredItem& item : items) {
        central += ZipCentral(item, local.size());
        local += ZipLocal(item);
    }
    return local + central + ZipEnd(items.size(), central.size(), local.size());
}

// Stored LZH entries with level-0 headers, and the end mark.
inline std::string StoredLzh(const std::vector<StoredItem>& items) {
    std::string all;
    for (const StoredItem& item : items) all += Level0(item.name, item.data);
    return all + std::string(1, '\0');
}

} // namespace vk::test

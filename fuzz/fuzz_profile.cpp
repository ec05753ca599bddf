// Fuzz target: the profile engine over a profile text of any bytes. Reads,
// writes and erasures with names and values taken from the input must
// never fail in any way but their results; and with plain names and a
// plain value, a write is read back as written, and erasing a key that
// did not exist before the write makes it missing again.
//
// Input: a flag byte (bit 0: double-byte scanning; bits 1-7: the size of
// the value buffer), three length bytes, the section, key and value bytes
// of those lengths, then the profile text.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "commands/inifile.h"
#include "fuzz/harness.h"

namespace {

// The bytes mapped onto plain letters (and digits for a value).
std::string Plain(std::string_view raw, bool digits) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    for (char c : raw) out += letters[uint8_t(c) % (digits ? 36 : 26)];
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace vk;
    if (size < 4) return -1;
    bool dbcs = data[0] & 1;
    size_t valueSize = size_t(data[0] >> 1) + 1;
    size_t lengths[3] = {data[1] % 16u, data[2] % 16u, data[3] % 64u};
    size_t pos = 4;
    std::string_view parts[3];
    for (int i = 0; i < 3; ++i) {
        size_t n = lengths[i] < size - pos ? lengths[i] : size - pos;
        parts[i] = std::string_view(reinterpret_cast<const char*>(data) + pos, n);
        pos += n;
    }
    const std::string original(reinterpret_cast<const char*>(data) + pos, size - pos);
    char value[256];

    // Names and values as they come.
    std::string text = original;
    ini::Get(text, parts[0], parts[1], dbcs, value, valueSize);
    vk::fuzz::CheckText(value, valueSize);
    ini::Set(text, parts[0], parts[1], parts[2], dbcs);
    ini::RemoveKey(text, parts[1], parts[0], dbcs);
    ini::RemoveSection(text, parts[0], dbcs);

    // Plain names: what is written is read back.
    std::string section = Plain(parts[0], false), key = Plain(parts[1], false);
    std::string plainValue = Plain(parts[2], true);
    if (section.empty() || key.empty()) return 0;
    text = original;
    bool existed = ini::Get(text, section, key, dbcs, value, sizeof value);
    ini::Set(text, section, key, plainValue, dbcs);
    if (!ini::Get(text, section, key, dbcs, value, sizeof value) || plainValue != value) __builtin_trap();
    if (!existed) {
        if (!ini::RemoveKey(text, section, key, dbcs)) __builtin_trap();
        if (ini::Get(text, section, key, dbcs, value, sizeof value)) __builtin_trap();
    }
    ini::RemoveSection(text, section, dbcs);
    return 0;
}

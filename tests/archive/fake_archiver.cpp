// A stand-in archiver for the bridge's tests. Its answer is chosen by the
// command line it gets:
//   "fail"      writes a line and returns 3
//   "fail T"    writes T, each '|' a line feed, and returns 3
//   "long N"    writes N bytes 'a', 'b', ... 'z', 'a', ... and returns 0
//   "silent"    leaves the buffer alone and returns 0
//   "flood"     fills the whole buffer without a NUL and returns 0
//   "bytes T"   writes the number of bytes of T as it arrived
//   "names N"   writes N bytes 'x', then lines whose names CP932 holds only in part
//   anything else is written back unchanged
// Built without VK_WITH_ENTRY it exports no entry of the expected name.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int16_t Respond(const char* command, char* report, uint16_t size) {
    if (strcmp(command, "fail") == 0) {
        snprintf(report, size, "it failed");
        return 3;
    }
    if (strncmp(command, "fail ", 5) == 0) {
        snprintf(report, size, "%s", command + 5);
        for (char* p = report; *p != '\0'; ++p)
            if (*p == '|') *p = '\n';
        return 3;
    }
    if (strcmp(command, "silent") == 0) return 0;
    if (strcmp(command, "flood") == 0) {
        memset(report, 'x', size);
        return 0;
    }
    if (strncmp(command, "long ", 5) == 0) {
        size_t n = strtoul(command + 5, nullptr, 10);
        if (n >= size) n = size - 1u;
        for (size_t i = 0; i < n; ++i) report[i] = char('a' + i % 26);
        report[n] = '\0';
        return 0;
    }
    if (strncmp(command, "names", 5) == 0) {
        // after N bytes 'x': a wave dash, Japanese, an emoji, a stray byte, a fullwidth tilde
        int pad = atoi(command + 5);
        snprintf(report, size, "%.*s%s", pad, std::string(size_t(pad), 'x').c_str(),
                 "extracted: a\xe3\x80\x9c" "b.txt\nextracted: \xe6\x97\xa5\xe6\x9c\xac\n"
                 "\xf0\x9f\x98\x80 \xff \xef\xbd\x9e\n");
        return 0;
    }
    if (strncmp(command, "bytes ", 6) == 0) {
        snprintf(report, size, "%zu", strlen(command + 6));
        return 0;
    }
    snprintf(report, size, "%s", command);
    return 0;
}

} // namespace

#if defined(VK_WITH_ENTRY)
extern "C" __attribute__((visibility("default"))) int16_t Lha(const char* c, char* r, uint16_t s) {
    return Respond(c, r, s);
}
extern "C" __attribute__((visibility("default"))) int16_t Unzip(const char* c, char* r, uint16_t s) {
    return Respond(c, r, s);
}
#else
extern "C" __attribute__((visibility("default"))) int16_t Other(const char* c, char* r, uint16_t s) {
    return Respond(c, r, s);
}
#endif

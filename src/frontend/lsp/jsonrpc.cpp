// The framing of the servers' messages.
#include "frontend/lsp/jsonrpc.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace vk::rpc {

// Reads and writes JSON messages framed by their length, and looks up members so that a missing or
// wrongly typed one gives null or a fallback. Read must consume exactly the announced bytes, or
// the next header would be sought in the middle of a body.
bool Read(Json* message, FILE* in) {
    long length = -1;
    char header[1024];
    for (;;) {
        if (fgets(header, sizeof header, in) == nullptr) return false;
        size_t n = strlen(header);
        while (n > 0 && (header[n - 1] == '\n' || header[n - 1] == '\r')) header[--n] = '\0';
        if (n == 0) {
            // A blank line ends the header only once a length has been read.
            if (length >= 0) break;
            continue; // blank lines before a header
        }
        const char key[] = "content-length:";
        if (strncasecmp(header, key, sizeof key - 1) == 0) length = strtol(header + sizeof key - 1, nullptr, 10);
    }
    // Refuses a missing, negative or over 256 MiB length before the body is allocated.
    if (length < 0 || length > (1L << 28)) return false;
    std::string body(size_t(length), '\0');
    if (fread(body.data(), 1, body.size(), in) != body.size()) return false;
    *message = Json::parse(body, nullptr, false);
    return true;
}

void Write(const Json& message, FILE* out) {
    std::string body = message.dump(-1, ' ', false, Json::error_handler_t::replace);
    fprintf(out, "Content-Length: %zu\r\n\r\n", body.size());
    fwrite(body.data(), 1, body.size(), out);
    fflush(out);
}

const Json& Member(const Json& object, const char* key) {
    // Being static, this null outlives the call, so a reference to it can be returned.
    static const Json none;
    if (!object.is_object()) return none;
    auto it = object.find(key);
    return it == object.end() ? none : *it;
}

std::string Text(const Json& object, const char* key, const std::string& fallback) {
    const Json& m = Member(object, key);
    return m.is_string() ? m.get<std::string>() : fallback;
}

long long Number(const Json& object, const char* key, long long fallback) {
    const Json& m = Member(object, key);
    return m.is_number() ? m.get<long long>() : fallback;
}

bool Flag(const Json& object, const char* key, bool fallback) {
    const Json& m = Member(object, key);
    return m.is_boolean() ? m.get<bool>() : fallback;
}

} // namespace vk::rpc

// The framing both servers speak over standard input and output: each
// message a "Content-Length: N" header, a blank line and N bytes of JSON.
// JSON through nlohmann's library, built without exceptions: a value that
// fails to parse is "discarded", and the accessors below never throw.
#pragma once

#define JSON_NOEXCEPTION 1
#include <nlohmann/json.hpp>

#include <cstdio>
#include <string>

namespace vk::rpc {

using Json = nlohmann::json;

// The next message from in; false at its end or on a broken frame. A body
// that is no JSON reads as a discarded value.
bool Read(Json* message, FILE* in = stdin);
// Writes one message to out and flushes it.
void Write(const Json& message, FILE* out = stdout);

// Members read without throwing: the member, or a null value / fallback.
const Json& Member(const Json& object, const char* key);
std::string Text(const Json& object, const char* key, const std::string& fallback = "");
long long Number(const Json& object, const char* key, long long fallback = 0);
bool Flag(const Json& object, const char* key, bool fallback = false);

} // namespace vk::rpc

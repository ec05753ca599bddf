// The part of zlib the ZIP reader uses (raw inflate and CRC-32), over our
// own decoder (common/inflate.h), for the builds without zlib (the
// browser). The calls answer as zlib's do: Z_BUF_ERROR when no progress
// was possible, Z_STREAM_END once the last block is out, Z_DATA_ERROR for
// a malformed stream. Only raw streams (negative window bits) are known.
#pragma once

#include "inflate.h"

#include <new>

using uInt = unsigned;
using uLong = unsigned long;
using Bytef = unsigned char;

constexpr int MAX_WBITS = 15;
constexpr int Z_NO_FLUSH = 0;
constexpr int Z_OK = 0;
constexpr int Z_STREAM_END = 1;
constexpr int Z_STREAM_ERROR = -2;
constexpr int Z_DATA_ERROR = -3;
constexpr int Z_MEM_ERROR = -4;
constexpr int Z_BUF_ERROR = -5;

struct z_stream {
    const Bytef* next_in;
    uInt avail_in;
    Bytef* next_out;
    uInt avail_out;
    vk::arc::Inflater* state;
};

inline int inflateInit2(z_stream* stream, int windowBits) {
    if (windowBits >= 0) return Z_STREAM_ERROR;
    stream->state = new (std::nothrow) vk::arc::Inflater;
    if (stream->state == nullptr) return Z_MEM_ERROR;
    vk::arc::InflateBegin(stream->state);
    return Z_OK;
}

inline int inflate(z_stream* stream, int /*flush*/) {
    if (stream->state == nullptr) return Z_STREAM_ERROR;
    size_t inLeft = stream->avail_in, outLeft = stream->avail_out;
    vk::arc::InflateStatus status =
        vk::arc::Inflate(stream->state, &stream->next_in, &inLeft, &stream->next_out, &outLeft);
    bool moved = inLeft != stream->avail_in || outLeft != stream->avail_out;
    stream->avail_in = uInt(inLeft);
    stream->avail_out = uInt(outLeft);
    if (status == vk::arc::InflateStatus::Ended) return Z_STREAM_END;
    if (status == vk::arc::InflateStatus::Damaged) return Z_DATA_ERROR;
    return moved ? Z_OK : Z_BUF_ERROR;
}

inline int inflateEnd(z_stream* stream) {
    delete stream->state;
    stream->state = nullptr;
    return Z_OK;
}

inline uLong crc32(uLong crc, const Bytef* data, uInt size) {
    return vk::arc::Crc32(uint32_t(crc), data, size);
}

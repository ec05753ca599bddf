// Fuzz target: the DEFLATE decoder of the builds without zlib, against
// zlib. The input is a raw stream. What one of them decodes to the end the
// other must decode to the same bytes; fed a byte at a time with a few
// bytes of room, the decoder must come to the same end as fed at once.
#include <zlib.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "common/inflate.h"

namespace {

void Require(bool condition) {
    if (!condition) __builtin_trap();
}

constexpr size_t Limit = 1 << 20; // output beyond this is not compared

enum class Outcome { Ended, Damaged, CutOff, TooLong };

Outcome Ours(const uint8_t* data, size_t size, size_t inPiece, size_t outPiece, std::vector<uint8_t>* out) {
    static vk::arc::Inflater inflater;
    vk::arc::InflateBegin(&inflater);
    std::vector<uint8_t> room(outPiece);
    size_t at = 0;
    for (;;) {
        size_t n = size - at < inPiece ? size - at : inPiece;
        const uint8_t* in = data + at;
        size_t inLeft = n;
        uint8_t* next = room.data();
        size_t outLeft = room.size();
        vk::arc::InflateStatus status = vk::arc::Inflate(&inflater, &in, &inLeft, &next, &outLeft);
        Require(inLeft <= n && outLeft <= room.size());
        out->insert(out->end(), room.data(), next);
        at += n - inLeft;
        if (status == vk::arc::InflateStatus::Ended) return Outcome::Ended;
        if (status == vk::arc::InflateStatus::Damaged) return Outcome::Damaged;
        if (out->size() > Limit) return Outcome::TooLong;
        if (n == 0 && outLeft == room.size()) return Outcome::CutOff;
    }
}

Outcome Zlib(const uint8_t* data, size_t size, std::vector<uint8_t>* out) {
    z_stream z{};
    Require(inflateInit2(&z, -MAX_WBITS) == Z_OK);
    out->resize(Limit + 1);
    z.next_in = const_cast<Bytef*>(data);
    z.avail_in = uInt(size);
    z.next_out = out->data();
    z.avail_out = uInt(out->size());
    int r = inflate(&z, Z_FINISH);
    out->resize(z.total_out);
    inflateEnd(&z);
    if (r == Z_STREAM_END) return Outcome::Ended;
    if (r == Z_DATA_ERROR) return Outcome::Damaged;
    return out->size() > Limit ? Outcome::TooLong : Outcome::CutOff;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> whole, pieces, theirs;
    Outcome atOnce = Ours(data, size, size + 1, 65536, &whole);
    Outcome fed = Ours(data, size, 1, 7, &pieces);
    Outcome zlib = Zlib(data, size, &theirs);
    if (atOnce != Outcome::TooLong && fed != Outcome::TooLong) {
        Require((atOnce == Outcome::Ended) == (fed == Outcome::Ended));
        if (atOnce == Outcome::Ended) Require(whole == pieces);
    }
    if (atOnce == Outcome::TooLong || zlib == Outcome::TooLong) return 0;
    Require((atOnce == Outcome::Ended) == (zlib == Outcome::Ended));
    if (zlib == Outcome::Ended) Require(whole == theirs);
    return 0;
}

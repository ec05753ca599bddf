// The DEFLATE decoder against zlib: what zlib compresses (every level and
// strategy, fed in pieces of several sizes) comes back byte for byte, and
// malformed or cut-off streams are reported, never read past.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "common/inflate.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Negative MAX_WBITS asks zlib for a bare DEFLATE stream, with no zlib header or checksum around
// it, which is what Inflater is fed here. The checks are EXPECT because ASSERT cannot be used in a
// function that returns a value.
Bytes Deflate(const Bytes& data, int level, int strategy) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, -MAX_WBITS, 8, strategy), Z_OK);
    // The whole input goes through one deflate call with Z_FINISH, so the buffer must hold the
    // worst case from the start; it is trimmed to total_out afterwards.
    Bytes out(deflateBound(&z, uLong(data.size())) + 16);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// How a stream finished for Feed: the decoder saw its end, the decoder rejected it, or the input
// ran out first. Only the last is Feed's own verdict.
enum class Outcome { Ended, Damaged, CutOff };

// Feeds the stream `inPiece` bytes at a time with `outPiece` bytes of
// room, as the ZIP reader does.
Outcome Feed(const Bytes& stream, size_t inPiece, size_t outPiece, Bytes* decoded) {
    // One Inflater lives through all the calls of a stream, since a code or a match may be split
    // between two pieces.
    auto inflater = std::make_unique<vk::arc::Inflater>();
    vk::arc::InflateBegin(inflater.get());
    size_t at = 0;
    std::vector<uint8_t> room(outPiece);
    for (;;) {
        size_t n = std::min(inPiece, stream.size() - at);
        const uint8_t* in = stream.data() + at;
        size_t inLeft = n;
        uint8_t* out = room.data();
        size_t outLeft = room.size();
        vk::arc::InflateStatus status = vk::arc::Inflate(inflater.get(), &in, &inLeft, &out, &outLeft);
        decoded->insert(decoded->end(), room.data(), out);
        // Bytes the decoder left unread are offered again: with n = 4096 and inLeft = 96, at moves
        // on by 4000.
        at += n - inLeft;
        if (status == vk::arc::InflateStatus::Ended) return Outcome::Ended;
        if (status == vk::arc::InflateStatus::Damaged) return Outcome::Damaged;
        // Running out of input is not enough, as the decoder may still hold output that did not
        // fit the room. Only a call with nothing to read that also writes nothing means the stream
        // was cut off.
        if (n == 0 && outLeft == room.size()) return Outcome::CutOff;
    }
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The seed is fixed, so a failing input comes out the same on the next run.
Bytes Random(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes data(size);
    for (uint8_t& b : data) b = uint8_t(random());
    return data;
}

// Text-like data with matches near and far (up to the whole window).
Bytes Mixed() {
    Bytes data;
    std::mt19937 random(7);
    Bytes words = Text("alpha beta gamma delta 0123456789 \r\n");
    while (data.size() < 300000) {
        unsigned kind = random() % 4;
        // The first 40000 bytes are single characters picked from words, whatever kind says. This
        // keeps the subtraction of 32768 in the next branch from going below zero.
        if (kind == 0 || data.size() < 40000) {
            for (int i = 0; i < 20; ++i) data.push_back(words[random() % words.size()]);
        } else if (kind == 1) {
            // The copy starts 32669 to 32768 bytes back, the latter being the largest distance
            // DEFLATE allows; 258 is its longest match.
            size_t from = data.size() - 32768 + random() % 100;
            for (int i = 0; i < 258; ++i) data.push_back(data[from + size_t(i)]);
        } else if (kind == 2) {
            data.insert(data.end(), 300 + random() % 500, uint8_t(random()));
        } else {
            data.push_back(uint8_t(random()));
        }
    }
    return data;
}

TEST(Inflate, DecodesWhatZlibCompresses) {
    struct Input {
        const char* name;
        Bytes data;
    };
    const std::vector<Input> inputs = {
        {"empty", {}},
        {"one byte", Text("x")},
        {"short text", Text("@unzip \"a.zip\" \"out\"\n")},
        {"long run", Bytes(200000, 'a')},
        {"random", Random(150000, 1)},
        {"stored-sized random", Random(70000, 2)},
        {"mixed", Mixed()},
    };
    const int levels[] = {0, 1, 6, 9};
    const int strategies[] = {Z_DEFAULT_STRATEGY, Z_FILTERED, Z_HUFFMAN_ONLY, Z_RLE, Z_FIXED};
    struct Pieces {
        size_t in, out;
    };
    // In order: everything in one call, input byte by byte with little room, middling pieces, and
    // a single byte of room, which interrupts every match.
    const Pieces feeds[] = {{1 << 20, 1 << 20}, {1, 7}, {4096, 65536}, {333, 1}};
    for (const Input& input : inputs)
        for (int level : levels)
            for (int strategy : strategies) {
                Bytes stream = Deflate(input.data, level, strategy);
                for (const Pieces& feed : feeds) {
                    // Drops only the {333, 1} feed, and only for big inputs; the 70000 random
                    // bytes still go through it.
                    if (feed.out == 1 && input.data.size() > 100000) continue; // slow, no new paths
                    SCOPED_TRACE(std::string(input.name) + " level " + std::to_string(level) + " strategy " +
                                 std::to_string(strategy) + " in " + std::to_string(feed.in) + " out " +
                                 std::to_string(feed.out));
                    Bytes decoded;
                    ASSERT_EQ(Feed(stream, feed.in, feed.out, &decoded), Outcome::Ended);
                    // Sizes are compared first, and the contents through a plain bool, so a
                    // failure does not print long byte vectors.
                    ASSERT_EQ(decoded.size(), input.data.size());
                    ASSERT_TRUE(decoded == input.data);
                }
            }
}

// Writes bits as DEFLATE packs them: fields low bit first, Huffman codes
// high bit first.
struct BitWriter {
    Bytes bytes;
    unsigned used = 0;
    void Field(uint32_t value, unsigned n) {
        for (unsigned i = 0; i < n; ++i) Bit((value >> i) & 1);
    }
    void Code(uint32_t code, unsigned n) {
        for (unsigned i = n; i-- > 0;) Bit((code >> i) & 1);
    }
    // A new zero byte is begun whenever used reaches a multiple of 8, then bits fill it from the
    // lowest up. Field(1, 1) followed by Field(2, 2) gives the bits 1, 0, 1, that is 0x05.
    void Bit(uint32_t bit) {
        if (used % 8 == 0) bytes.push_back(0);
        bytes.back() = uint8_t(bytes.back() | (bit << (used % 8)));
        ++used;
    }
};

// A dynamic block header whose code-length code gives the first `given`
// entries of the order (16, 17, 18, 0, 8, ...) the lengths listed.
BitWriter DynamicHeader(unsigned hlit, unsigned hdist, std::vector<unsigned> lengthCodeLengths) {
    // The list needs 4 to 19 entries, because its size is stored less 4. The counts are stored
    // reduced too: hlit 0 means 257 literal/length codes and hdist 0 means 1 distance code, so 258
    // lengths must follow.
    BitWriter w;
    w.Field(1, 1);
    w.Field(2, 2);
    w.Field(hlit, 5);
    w.Field(hdist, 5);
    w.Field(unsigned(lengthCodeLengths.size()) - 4, 4);
    for (unsigned len : lengthCodeLengths) w.Field(len, 3);
    return w;
}

TEST(Inflate, ReportsMalformedStreams) {
    struct Case {
        const char* name;
        Bytes stream;
    };
    std::vector<Case> cases;
    cases.push_back({"block type 3", {0x07, 0x00}});
    // The length 5 must be followed by its complement, 0xFFFA, but zero stands there.
    cases.push_back({"stored length against its check", {0x01, 0x05, 0x00, 0x00, 0x00, 'a'}});
    {
        BitWriter w; // fixed block opening with a match: nothing before it
        // The fixed code 0000001 is symbol 257, a match of length 3, and distance code 0 is 1
        // back, while the output is still empty.
        w.Field(1, 1), w.Field(1, 2), w.Code(0x01, 7), w.Code(0, 5), w.Code(0, 7);
        cases.push_back({"distance before the first byte", w.bytes});
    }
    {
        BitWriter w; // 'a' then a match 2 back
        // Fixed codes for literals 0 to 143 start at 0x30, hence 0x30 + 'a'. Distance code 1 means
        // 2 back, with only one byte written.
        w.Field(1, 1), w.Field(1, 2), w.Code(0x30 + 'a', 8), w.Code(0x01, 7), w.Code(1, 5), w.Code(0, 7);
        cases.push_back({"distance one too far", w.bytes});
    }
    {
        BitWriter w;
        // Five bits can spell 30 and 31, but distance codes end at 29.
        w.Field(1, 1), w.Field(1, 2), w.Code(0x30 + 'a', 8), w.Code(0x01, 7), w.Code(30, 5), w.Code(0, 7);
        cases.push_back({"distance code 30", w.bytes});
    }
    {
        BitWriter w; // literal/length 286 (fixed code 11000110)
        w.Field(1, 1), w.Field(1, 2), w.Code(0xc6, 8), w.Code(0, 7);
        cases.push_back({"length code 286", w.bytes});
    }
    // Four codes of one bit each, where one bit has room for two; the next case uses only half of
    // that room.
    cases.push_back({"over-subscribed code lengths", DynamicHeader(0, 0, {1, 1, 1, 1}).bytes});
    cases.push_back({"incomplete code lengths", DynamicHeader(0, 0, {1, 0, 0, 0}).bytes});
    cases.push_back({"no code-length code", DynamicHeader(0, 0, {0, 0, 0, 0}).bytes});
    // 257 + 30 makes 287 literal/length codes, one above the limit of 286; the next case asks for
    // 31 distances where 30 is the limit.
    cases.push_back({"too many lengths", DynamicHeader(30, 0, {1, 1, 0, 0}).bytes});
    cases.push_back({"too many distances", DynamicHeader(0, 30, {1, 1, 0, 0}).bytes});
    {
        BitWriter w = DynamicHeader(0, 0, {1, 1, 0, 0}); // 16 first: nothing to repeat
        // Symbols 16 and 17 get the codes 0 and 1, so this is a 16, which repeats the previous
        // length three times.
        w.Code(0, 1), w.Field(0, 2);
        cases.push_back({"repeat with nothing before", w.bytes});
    }
    {
        // 18 (zeros) and 0 only: 18 x 138, then 18 x 138 runs past 258 lengths
        BitWriter w = DynamicHeader(0, 0, {0, 0, 1, 1});
        // Symbol 0 sorts before 18 and takes code 0, leaving code 1 for 18. Each run is 11 + 127 =
        // 138 zeros, and 276 exceeds 258.
        w.Code(1, 1), w.Field(127, 7), w.Code(1, 1), w.Field(127, 7);
        cases.push_back({"repeat past the lengths", w.bytes});
    }
    {
        // 258 lengths, all zero: no end-of-block code
        BitWriter w = DynamicHeader(0, 0, {0, 0, 1, 1});
        // 138 + (11 + 109) is exactly 258, so the count is right and the fault lies in symbol 256
        // having no code.
        w.Code(1, 1), w.Field(127, 7), w.Code(1, 1), w.Field(109, 7);
        cases.push_back({"no end-of-block code", w.bytes});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes stream = c.stream;
        stream.resize(stream.size() + 64, 0); // room to read on: it must still stop
        Bytes decoded;
        EXPECT_EQ(Feed(stream, 1 << 20, 4096, &decoded), Outcome::Damaged);
        decoded.clear();
        // The same fault must also be found when every field is split across calls.
        EXPECT_EQ(Feed(stream, 1, 1, &decoded), Outcome::Damaged);
    }
}

TEST(Inflate, ReportsStreamsCutOff) {
    Bytes data = Mixed();
    data.resize(60000);
    for (int level : {0, 1, 9}) {
        Bytes stream = Deflate(data, level, Z_DEFAULT_STRATEGY);
        // The cuts cover no input at all, the first block's header, the middle, and a stream
        // lacking just its last byte.
        for (size_t cut : {size_t(0), size_t(1), size_t(3), stream.size() / 2, stream.size() - 1}) {
            SCOPED_TRACE("level " + std::to_string(level) + " cut at " + std::to_string(cut));
            Bytes piece(stream.begin(), stream.begin() + long(cut)), decoded;
            EXPECT_EQ(Feed(piece, 1 << 20, 65536, &decoded), Outcome::CutOff);
            EXPECT_LE(decoded.size(), data.size());
            // What was decoded before the cut may be short, but it must be a true beginning of
            // data.
            EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), data.begin()));
        }
    }
}

TEST(Inflate, Crc32AgreesWithZlib) {
    for (const Bytes& data : {Bytes{}, Text("123456789"), Random(10000, 3)}) {
        // The sum is taken in two halves, the first result being the start value of the second, so
        // chaining is tested too: nine bytes split into 4 and 5.
        uint32_t ours = vk::arc::Crc32(0, data.data(), data.size() / 2);
        ours = vk::arc::Crc32(ours, data.data() + data.size() / 2, data.size() - data.size() / 2);
        EXPECT_EQ(ours, uint32_t(crc32(0, data.data(), uInt(data.size()))));
    }
}

} // namespace

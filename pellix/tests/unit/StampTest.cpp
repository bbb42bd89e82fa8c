/*
 * Draws a stamp image and takes the PNG apart again to look at single pixels. One helper splits
 * the file into chunks and checks their CRCs, another unpacks the zlib stream and checks its
 * Adler-32. Both rely on the checksum functions under test, which is why those are first compared
 * with known values.
 */
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "image/Png.h"
#include "image/Stamp.h"

using namespace pellix;

namespace {

uint32_t bigEndian(const std::string& s, size_t at) {
    uint32_t v = 0;
    // Without the cast a byte such as a0 would be negative where char is signed, and its sign bits
    // would overwrite the higher bytes.
    for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
    return v;
}

struct Chunk {
    std::string type;
    std::string data;
};

// The chunks of a PNG, each checked against its CRC.
std::vector<Chunk> chunks(const std::string& png) {
    std::vector<Chunk> out;
    size_t at = 8;
    // Twelve bytes is the smallest chunk: length, type and CRC at four each. The walk starts at 8,
    // after the signature.
    while (at + 12 <= png.size()) {
        const uint32_t len = bigEndian(png, at);
        Chunk c{png.substr(at + 4, 4), png.substr(at + 8, len)};
        EXPECT_EQ(bigEndian(png, at + 8 + len), png::crc32(c.type + c.data)) << c.type;
        out.push_back(c);
        at += 12 + len;
    }
    EXPECT_EQ(at, png.size());
    return out;
}

// The bytes of a zlib stream of stored blocks, its checksum checked.
std::string inflateStored(const std::string& z) {
    std::string out;
    size_t at = 2;
    for (bool last = false; !last;) {
        // Bit 0 marks the last block, and bits 1 and 2 are zero for a stored one. The length
        // follows, low byte first, then its complement, which makes five bytes before the data.
        last = (z[at] & 1) != 0;
        EXPECT_EQ(z[at] & 6, 0);
        const size_t len = static_cast<unsigned char>(z[at + 1]) | (static_cast<unsigned char>(z[at + 2]) << 8);
        out += z.substr(at + 5, len);
        at += 5 + len;
    }
    EXPECT_EQ(bigEndian(z, at), png::adler32(out));
    return out;
}

}  // namespace

TEST(PngTest, ChecksumsMatchTheirStandards) {
    EXPECT_EQ(png::crc32("IEND"), 0xAE426082u);
    EXPECT_EQ(png::crc32("123456789"), 0xCBF43926u);
    EXPECT_EQ(png::adler32("Wikipedia"), 0x11E60398u);
}

TEST(StampTest, ARedRingAndStarOnATransparentGround) {
    const std::string image = stamp::draw("Zhao Lei 张");
    ASSERT_EQ(image.compare(0, 8, std::string("\x89PNG\r\n\x1a\n", 8)), 0);
    const std::vector<Chunk> parts = chunks(image);
    ASSERT_GE(parts.size(), 5u);
    EXPECT_EQ(parts.front().type, "IHDR");
    EXPECT_EQ(bigEndian(parts.front().data, 0), 160u);
    EXPECT_EQ(bigEndian(parts.front().data, 4), 160u);
    EXPECT_EQ(parts.back().type, "IEND");
    std::string idat, title;
    for (const Chunk& c : parts) {
        // The IDAT chunks together form one zlib stream, so they are joined before unpacking.
        if (c.type == "IDAT") idat += c.data;
        if (c.type == "iTXt") title = c.data.substr(10);
    }
    EXPECT_EQ(title, "Zhao Lei 张");
    const std::string rows = inflateStored(idat);
    ASSERT_EQ(rows.size(), 160u * 161u);
    // Each row is a filter byte and 160 pixels of one byte, so (80, 7) is at 7 * 161 + 1 + 80 =
    // 1208. Reading pixels directly like this holds for filter type 0.
    const auto pixel = [&](int x, int y) { return rows[static_cast<size_t>(y) * 161 + 1 + x]; };
    EXPECT_EQ(pixel(0, 0), 0);    // outside the ring
    EXPECT_EQ(pixel(80, 7), 1);   // on the ring
    EXPECT_EQ(pixel(80, 20), 0);  // between ring and star
    EXPECT_EQ(pixel(80, 62), 1);  // the star's centre
    int inked = 0;
    for (int y = 104; y < 118; ++y)
        for (int x = 0; x < 160; ++x) inked += pixel(x, y);
    EXPECT_GT(inked, 100);  // the name
}

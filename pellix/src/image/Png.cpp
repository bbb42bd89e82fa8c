/*
 * Builds a PNG in memory. indexed checks the sizes, then appends the chunks to one string in the
 * order the format asks for; the image rows pass through filteredRows and zlibStored on their way
 * into IDAT. The two checksums serve different layers: crc32 closes each chunk, adler32 closes the
 * zlib stream inside.
 */
#include "image/Png.h"

#include <algorithm>
#include <array>

#include "common/Failure.h"
#include "common/Texts.h"

namespace pellix::png {

namespace {

// The length field of a stored block has 16 bits.
constexpr size_t kMaxStoredBlock = 65535;

void putBigEndian(std::string& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

void putLittle16(std::string& out, uint32_t value) {
    out += static_cast<char>(value & 0xFF);
    out += static_cast<char>((value >> 8) & 0xFF);
}

void putChunk(std::string& out, const char* type, const std::string& data) {
    // The length counts the data alone, while the CRC covers type and data.
    putBigEndian(out, static_cast<uint32_t>(data.size()));
    const std::string body = std::string(type, 4) + data;
    out += body;
    putBigEndian(out, crc32(body));
}

// A zlib stream of stored deflate blocks.
std::string zlibStored(const std::string& data) {
    std::string out("\x78\x01", 2);
    size_t done = 0;
    // Runs at least once, so empty data still gets the final block a stream needs. 150000 bytes
    // become blocks of 65535, 65535 and 18930, and just the last carries the flag 1.
    do {
        const size_t n = std::min(kMaxStoredBlock, data.size() - done);
        out += static_cast<char>(done + n == data.size() ? 1 : 0);
        putLittle16(out, static_cast<uint32_t>(n));
        // The complement lets a reader check the length: 25760 is written as A0 64, then 5F 9B.
        putLittle16(out, static_cast<uint32_t>(~n & 0xFFFF));
        out.append(data, done, n);
        done += n;
    } while (done < data.size());
    putBigEndian(out, adler32(data));
    return out;
}

// Each row starts with filter type 0 (none).
std::string filteredRows(int width, int height, const std::string& pixels) {
    std::string rows;
    for (int y = 0; y < height; ++y) {
        rows += '\0';
        rows.append(pixels, static_cast<size_t>(y) * static_cast<size_t>(width), static_cast<size_t>(width));
    }
    return rows;
}

}  // namespace

uint32_t crc32(const std::string& bytes) {
    static const std::array<uint32_t, 256> table = [] {
        std::array<uint32_t, 256> t{};
        for (uint32_t n = 0; n < 256; ++n) {
            uint32_t c = n;
            // Works on the lowest bit first, so the polynomial is written bit-reversed.
            for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) c = table[(c ^ b) & 0xFF] ^ (c >> 8);
    return c ^ 0xFFFFFFFFu;
}

uint32_t adler32(const std::string& bytes) {
    constexpr uint32_t kMod = 65521;
    uint32_t a = 1;
    uint32_t b = 0;
    for (unsigned char c : bytes) {
        // Reducing at each step keeps both sums below 65521, so each fits 16 bits. The single byte
        // 97 gives 98 for both, thus 0x00620062.
        a = (a + c) % kMod;
        b = (b + a) % kMod;
    }
    return (b << 16) | a;
}

std::string indexed(int width, int height, const std::vector<Colour>& palette, const std::string& pixels,
                    const std::string& title) {
    // An index is one byte, which limits the palette to 256 colours. The index values are not
    // compared with the palette, so the caller keeps them in range.
    if (width <= 0 || height <= 0 || palette.empty() || palette.size() > 256 ||
        pixels.size() != static_cast<size_t>(width) * static_cast<size_t>(height))
        throw Failure(text::kInternal);
    std::string out("\x89PNG\r\n\x1a\n", 8);
    std::string header;
    putBigEndian(header, static_cast<uint32_t>(width));
    putBigEndian(header, static_cast<uint32_t>(height));
    header += std::string("\x08\x03\x00\x00\x00", 5);  // 8 bits, indexed
    putChunk(out, "IHDR", header);
    std::string colours;
    std::string alphas;
    for (const Colour& c : palette) {
        colours += {static_cast<char>(c.r), static_cast<char>(c.g), static_cast<char>(c.b)};
        alphas += static_cast<char>(c.a);
    }
    putChunk(out, "PLTE", colours);
    // One alpha per palette entry, in the same order; the chunk must come after PLTE and before
    // IDAT.
    putChunk(out, "tRNS", alphas);
    if (!title.empty()) {
        // Keyword, NUL, uncompressed, method 0, no language, no translation.
        putChunk(out, "iTXt", std::string("Title\0\0\0\0\0", 10) + title);
    }
    putChunk(out, "IDAT", zlibStored(filteredRows(width, height, pixels)));
    putChunk(out, "IEND", "");
    return out;
}

}  // namespace pellix::png

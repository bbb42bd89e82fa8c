#pragma once

#include <cstdint>
#include <string>
#include <vector>

// A small PNG writer: 8-bit indexed images, stored (uncompressed) deflate
// blocks, which need no compression library.
namespace pellix::png {

struct Colour {
    uint8_t r, g, b, a;
};

// `pixels` holds width * height palette indices, row by row; `title` goes
// into an iTXt "Title" chunk (UTF-8) when it is not empty.
std::string indexed(int width, int height, const std::vector<Colour>& palette, const std::string& pixels,
                    const std::string& title);

uint32_t crc32(const std::string& bytes);
uint32_t adler32(const std::string& bytes);

}  // namespace pellix::png

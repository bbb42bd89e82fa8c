/*
 * Draws a round seal on a 160 x 160 canvas of palette indices and hands it to png::indexed. Ring,
 * star and text set pixels independently in one ink, so their order does not matter. Coordinates
 * start at the top left, with y growing downwards.
 */
#include "image/Stamp.h"

#include <cmath>
#include <vector>

#include "image/BitmapFont.h"
#include "image/Png.h"

namespace pellix::stamp {

namespace {

constexpr int kSize = 160;
// Halfway between pixels 79 and 80, so the ring lies symmetrically on the even-sized canvas.
constexpr double kCentre = (kSize - 1) / 2.0;
constexpr double kRingOuter = 76;
constexpr double kRingInner = 69;
constexpr double kStarOuter = 30;
constexpr double kStarInner = 12;
constexpr double kStarY = 62;
constexpr int kScale = 2;
constexpr int kAdvance = (font::kWidth + 1) * kScale;
constexpr int kTextTop = 104;
// Nine characters are 106 pixels wide and fit inside the ring; ten would take 118 and touch it at
// the lowest text row.
constexpr int kMaxCharacters = 9;
// Index of the red entry in the palette of draw; 0 is the transparent one.
constexpr char kInk = 1;
const double kPi = std::acos(-1.0);

struct Point {
    double x, y;
};

class Canvas {
public:
    Canvas() : pixels_(static_cast<size_t>(kSize) * kSize, '\0') {}

    void set(int x, int y) {
        // Points off the canvas are dropped, since an index outside it would write beyond pixels_
        // or into another row.
        if (x >= 0 && y >= 0 && x < kSize && y < kSize) pixels_[static_cast<size_t>(y) * kSize + x] = kInk;
    }
    const std::string& pixels() const { return pixels_; }

private:
    std::string pixels_;
};

void drawRing(Canvas& canvas) {
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            const double d = std::hypot(x - kCentre, y - kCentre);
            if (d <= kRingOuter && d >= kRingInner) canvas.set(x, y);
        }
}

std::vector<Point> starOutline() {
    std::vector<Point> corners;
    for (int i = 0; i < 10; ++i) {
        const double r = i % 2 == 0 ? kStarOuter : kStarInner;
        // Starts at -90 degrees, the upper tip at y = 32, and goes on in steps of 36, outer and
        // inner corners in turn.
        const double a = -kPi / 2 + i * kPi / 5;
        corners.push_back({kCentre + r * std::cos(a), kStarY + r * std::sin(a)});
    }
    return corners;
}

// Even-odd rule.
bool inside(const std::vector<Point>& polygon, double x, double y) {
    bool in = false;
    for (size_t i = 0, j = polygon.size() - 1; i < polygon.size(); j = i++) {
        const Point& a = polygon[i];
        const Point& b = polygon[j];
        // The edge must have one end below y and the other not, so a horizontal edge is skipped
        // before the division and a corner shared by two edges is not counted twice.
        if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) in = !in;
    }
    return in;
}

void drawStar(Canvas& canvas) {
    const std::vector<Point> star = starOutline();
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            if (inside(star, x, y)) canvas.set(x, y);
}

// One glyph per character: an ASCII byte, or a whole UTF-8 sequence.
std::vector<unsigned char> characters(const std::string& text) {
    std::vector<unsigned char> out;
    for (unsigned char c : text) {
        if ((c & 0xC0) == 0x80) continue;  // continuation byte
        out.push_back(c);
    }
    // Cut after counting whole characters, so no sequence is split.
    if (out.size() > static_cast<size_t>(kMaxCharacters)) out.resize(kMaxCharacters);
    return out;
}

void drawText(Canvas& canvas, const std::string& text) {
    const std::vector<unsigned char> chars = characters(text);
    // The gap after the last glyph is taken off again: three characters give (160 - 36 + 2) / 2 =
    // 63 pixels on either side.
    int left = (kSize - static_cast<int>(chars.size()) * kAdvance + kScale) / 2;
    for (unsigned char c : chars) {
        const font::Glyph& g = font::glyph(c);
        for (int row = 0; row < font::kHeight; ++row)
            for (int col = 0; col < font::kWidth; ++col) {
                if (((g[row] >> (font::kWidth - 1 - col)) & 1) == 0) continue;
                for (int dy = 0; dy < kScale; ++dy)
                    for (int dx = 0; dx < kScale; ++dx)
                        canvas.set(left + col * kScale + dx, kTextTop + row * kScale + dy);
            }
        left += kAdvance;
    }
}

}  // namespace

std::string draw(const std::string& holder) {
    Canvas canvas;
    drawRing(canvas);
    drawStar(canvas);
    drawText(canvas, holder);
    const std::vector<png::Colour> palette = {{255, 255, 255, 0}, {204, 20, 20, 255}};
    return png::indexed(kSize, kSize, palette, canvas.pixels(), holder);
}

}  // namespace pellix::stamp

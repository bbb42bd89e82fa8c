#!/usr/bin/env python3
"""Builds the assistant's icon font from simple outlines of our own.

Usage: make_iconfont.py OUTPUT.ttf

Every glyph is a union of polygons (rectangles, rings, thick strokes) filled
with the non-zero rule. The code points must match BaseComponent/IconGlyphs.qml.
"""
import math
import sys

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.ttGlyphPen import TTGlyphPen

EM = 1024
ASCENT = 896
DESCENT = -128
# Glyphs are drawn in a box of the em's height, centred on this line.
MID = (ASCENT + DESCENT) // 2

CODE_POINTS = {
    "help": 0xE601,
    "minimise": 0xE602,
    "close": 0xE603,
    "eyeClosed": 0xE604,
    "eyeOpen": 0xE605,
    "certMark": 0xE606,
    "upload": 0xE607,
    "success": 0xE608,
    "failure": 0xE609,
}


def arc(cx, cy, r, start, end, steps):
    """Points on a circle from angle start to end (degrees, counter-clockwise)."""
    return [(cx + r * math.cos(math.radians(start + (end - start) * i / steps)),
             cy + r * math.sin(math.radians(start + (end - start) * i / steps)))
            for i in range(steps + 1)]


def clockwise(points):
    """TrueType fills clockwise contours; holes run the other way."""
    area = sum(x0 * y1 - x1 * y0 for (x0, y0), (x1, y1) in zip(points, points[1:] + points[:1]))
    return points if area < 0 else list(reversed(points))


def hole(points):
    return list(reversed(clockwise(points)))


def disc(cx, cy, r):
    return clockwise(arc(cx, cy, r, 0, 360, 48)[:-1])


def ring(cx, cy, outer, inner):
    return [disc(cx, cy, outer), hole(arc(cx, cy, inner, 0, 360, 48)[:-1])]


def arc_band(cx, cy, outer, inner, start, end):
    """A thick circular stroke between two angles."""
    return [clockwise(arc(cx, cy, outer, start, end, 24) + arc(cx, cy, inner, end, start, 24))]


def rect(x, y, w, h):
    return clockwise([(x, y), (x + w, y), (x + w, y + h), (x, y + h)])


def stroke(x0, y0, x1, y1, width):
    """A straight stroke of the given width between two points, square ends."""
    dx, dy = x1 - x0, y1 - y0
    length = math.hypot(dx, dy)
    nx, ny = -dy / length * width / 2, dx / length * width / 2
    return clockwise([(x0 + nx, y0 + ny), (x1 + nx, y1 + ny), (x1 - nx, y1 - ny), (x0 - nx, y0 - ny)])


def lens(cx, cy, half_width, bulge):
    """An eye outline: two circular arcs meeting at the corners."""
    r = (half_width ** 2 + bulge ** 2) / (2 * bulge)
    half_angle = math.degrees(math.asin(half_width / r))
    top = arc(cx, cy - (r - bulge), r, 90 + half_angle, 90 - half_angle, 24)
    bottom = arc(cx, cy + (r - bulge), r, 270 + half_angle, 270 - half_angle, 24)
    return top + bottom[1:-1]


def eye():
    return [clockwise(lens(512, MID, 450, 300)), hole(lens(512, MID, 370, 230)), disc(512, MID, 130)]


GLYPHS = {
    "help": lambda: ring(512, MID, 460, 390)
    + arc_band(512, MID + 110, 170, 100, -70, 190)
    + [rect(477, MID - 160, 70, 150), disc(512, MID - 250, 48)],
    "minimise": lambda: [rect(112, MID - 40, 800, 80)],
    "close": lambda: [stroke(170, MID - 342, 854, MID + 342, 90), stroke(170, MID + 342, 854, MID - 342, 90)],
    "eyeClosed": lambda: eye() + [stroke(150, MID - 380, 874, MID + 380, 70)],
    "eyeOpen": eye,
    "certMark": lambda: [clockwise([(512, MID + 470), (880, MID + 330), (860, MID - 80), (512, MID - 470),
                                    (164, MID - 80), (144, MID + 330)]),
                         hole([(300, MID + 20), (370, MID + 90), (460, MID), (660, MID + 200),
                               (730, MID + 130), (460, MID - 140)])],
    "upload": lambda: [clockwise([(512, MID + 460), (820, MID + 150), (600, MID + 150), (600, MID - 250),
                                  (424, MID - 250), (424, MID + 150), (204, MID + 150)]),
                       rect(140, MID - 460, 744, 100)],
    "success": lambda: [stroke(130, MID + 10, 420, MID - 280, 120), stroke(378, MID - 322, 910, MID + 330, 120)],
    "failure": lambda: ring(512, MID, 470, 390)
    + [stroke(330, MID - 182, 694, MID + 182, 90), stroke(330, MID + 182, 694, MID - 182, 90)],
}


def draw(contours):
    pen = TTGlyphPen(None)
    for contour in contours:
        points = [(round(x), round(y)) for x, y in contour]
        pen.moveTo(points[0])
        for point in points[1:]:
            pen.lineTo(point)
        pen.closePath()
    return pen.glyph()


def empty():
    return TTGlyphPen(None).glyph()


def build(path):
    names = [".notdef", "space"] + list(CODE_POINTS)
    builder = FontBuilder(EM, isTTF=True)
    builder.setupGlyphOrder(names)
    cmap = {0x20: "space"}
    cmap.update({code: name for name, code in CODE_POINTS.items()})
    builder.setupCharacterMap(cmap)
    glyphs = {".notdef": draw([rect(100, 0, 824, 768), hole(rect(180, 80, 664, 608))]), "space": empty()}
    glyphs.update({name: draw(GLYPHS[name]()) for name in CODE_POINTS})
    builder.setupGlyf(glyphs)
    glyf = builder.font["glyf"]
    builder.setupHorizontalMetrics({name: (EM, getattr(glyf[name], "xMin", 0)) for name in names})
    builder.setupHorizontalHeader(ascent=ASCENT, descent=DESCENT)
    builder.setupNameTable({"familyName": "iconfont", "styleName": "Regular"})
    builder.setupOS2(sTypoAscender=ASCENT, sTypoDescender=DESCENT, usWinAscent=ASCENT, usWinDescent=-DESCENT)
    builder.setupPost()
    builder.save(path)


if __name__ == "__main__":
    if len(sys.argv) != 2:
        sys.exit("usage: make_iconfont.py OUTPUT.ttf")
    build(sys.argv[1])

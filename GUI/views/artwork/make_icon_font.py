#!/usr/bin/env python3
"""Builds the AppIcons icon font (OpenType, CFF outlines) from the project's glyph drawings.

Each drawing is an SVG file named after its code point in hexadecimal (E800.svg) with the square
viewBox 0 0 1024 1024, one unit per font unit; its <path> elements are filled with the non-zero
rule, so a hole is a contour drawn the other way round. The em square runs from the ascender at
the top of the drawing to the descender at its bottom. The font also maps space and carriage
return to empty glyphs.
"""

import argparse
import pathlib
import sys
import xml.etree.ElementTree as ElementTree

from fontTools.fontBuilder import FontBuilder
from fontTools.pens.boundsPen import BoundsPen
from fontTools.pens.t2CharStringPen import T2CharStringPen
from fontTools.pens.transformPen import TransformPen
from fontTools.svgLib.path import parse_path

UNITS_PER_EM = 1024
ASCENT = 896
DESCENT = 128
SVG_NAMESPACE = "{http://www.w3.org/2000/svg}"
# A fixed build date keeps the font identical from build to build (2024-01-01, seconds since 1904).
TIMESTAMP = 3786825600


def read_outline(path):
    """Returns the path data of one drawing, checking its geometry."""
    root = ElementTree.parse(path).getroot()
    view_box = [float(v) for v in root.get("viewBox", "").replace(",", " ").split()]
    if view_box != [0, 0, UNITS_PER_EM, UNITS_PER_EM]:
        sys.exit(f"{path}: the viewBox must be 0 0 {UNITS_PER_EM} {UNITS_PER_EM}")
    outlines = [element.get("d") for element in root.iter(SVG_NAMESPACE + "path")]
    if not outlines:
        sys.exit(f"{path}: no <path> element")
    return outlines


def draw(outlines, pen):
    # SVG runs downwards from the top of the em; the font runs upwards from the baseline.
    flipped = TransformPen(pen, (1, 0, 0, -1, 0, ASCENT))
    for outline in outlines:
        parse_path(outline, flipped)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--output", required=True, type=pathlib.Path)
    parser.add_argument("drawings", nargs="+", type=pathlib.Path)
    args = parser.parse_args()

    glyph_order = [".notdef", "space", "CR"]
    char_map = {0x20: "space", 0x0D: "CR"}
    char_strings = {}
    metrics = {}

    empty = T2CharStringPen(UNITS_PER_EM, None)
    char_strings[".notdef"] = empty.getCharString()
    metrics[".notdef"] = (UNITS_PER_EM, 0)
    for name, advance in (("space", UNITS_PER_EM // 4), ("CR", 0)):
        char_strings[name] = T2CharStringPen(advance, None).getCharString()
        metrics[name] = (advance, 0)

    for drawing in sorted(args.drawings, key=lambda p: p.stem.upper()):
        code_point = int(drawing.stem, 16)
        name = f"uni{code_point:04X}"
        outlines = read_outline(drawing)
        pen = T2CharStringPen(UNITS_PER_EM, None)
        draw(outlines, pen)
        bounds = BoundsPen(None)
        draw(outlines, bounds)
        glyph_order.append(name)
        char_map[code_point] = name
        char_strings[name] = pen.getCharString()
        metrics[name] = (UNITS_PER_EM, round(bounds.bounds[0]) if bounds.bounds else 0)

    builder = FontBuilder(UNITS_PER_EM, isTTF=False)
    builder.setupGlyphOrder(glyph_order)
    builder.setupCharacterMap(char_map)
    builder.setupCFF("AppIcons-Regular", {"FullName": "AppIcons Regular"}, char_strings, {})
    builder.setupHorizontalMetrics(metrics)
    builder.setupHorizontalHeader(ascent=ASCENT, descent=-DESCENT)
    builder.setupNameTable({"familyName": "AppIcons", "styleName": "Regular"})
    builder.setupOS2(sTypoAscender=ASCENT, sTypoDescender=-DESCENT, sTypoLineGap=0,
                     usWinAscent=ASCENT, usWinDescent=DESCENT, usWeightClass=400)
    builder.setupPost()
    head = builder.font["head"]
    head.created = head.modified = TIMESTAMP
    args.output.parent.mkdir(parents=True, exist_ok=True)
    builder.save(str(args.output))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Builds the product logos and the window icon from the product mark.

A logo is the mark followed by the product name, set in Inter Semi Bold and turned into outlines,
in a 144 x 28 frame: Latin letters for English and Cyrillic for Russian, the name in #27252D for
the light appearance and #F6F0FF for the dark one. The plain variant starts at the left edge of
the frame; the centred variant is the same artwork moved right so that it sits in the middle.
Each of the eight vector images gets a bitmap for display scale 1 (144 x 28) and one for scale 2
(288 x 56). The window icon is the mark alone as a 64 x 64 bitmap.
"""

import argparse
import pathlib
import subprocess
import xml.etree.ElementTree as ElementTree

from fontTools.pens.svgPathPen import SVGPathPen
from fontTools.pens.transformPen import TransformPen
from fontTools.ttLib import TTFont

FRAME_WIDTH = 144
FRAME_HEIGHT = 28
MARK_SIZE = 28
NAME_X = 36          # the name starts 8 units after the mark
NAME_BASELINE = 20
NAME_SIZE = 18
NAMES = {"en": "Zorvlink", "ru": "Зорвлинк"}
NAME_COLOURS = {"light": "#27252D", "dark": "#F6F0FF"}
SVG_NAMESPACE = "http://www.w3.org/2000/svg"


def mark_elements(mark_path):
    """The drawing elements of the mark, as SVG text."""
    ElementTree.register_namespace("", SVG_NAMESPACE)
    root = ElementTree.parse(mark_path).getroot()
    parts = []
    for element in root:
        if element.tag is ElementTree.Comment:
            continue
        text = ElementTree.tostring(element, encoding="unicode")
        parts.append(text.replace(f' xmlns="{SVG_NAMESPACE}"', "").strip())
    return "\n    ".join(parts)


def name_outline(font, text):
    """The outlines of `text` at NAME_SIZE with its baseline at 0, and their advance width."""
    glyph_set = font.getGlyphSet()
    char_map = font.getBestCmap()
    scale = NAME_SIZE / font["head"].unitsPerEm
    pen = SVGPathPen(glyph_set, ntos=lambda v: f"{v:.3f}".rstrip("0").rstrip("."))
    x = 0.0
    for character in text:
        name = char_map[ord(character)]
        glyph = glyph_set[name]
        glyph.draw(TransformPen(pen, (scale, 0, 0, -scale, x, 0)))
        x += glyph.width * scale
    return pen.getCommands(), x


def logo_svg(mark, outline, colour, shift):
    offset = f"{shift:.4f}".rstrip("0").rstrip(".")
    return f"""<svg xmlns="{SVG_NAMESPACE}" width="{FRAME_WIDTH}" height="{FRAME_HEIGHT}" viewBox="0 0 {FRAME_WIDTH} {FRAME_HEIGHT}">
  <g transform="translate({offset} 0)">
    {mark}
    <path fill="{colour}" transform="translate({NAME_X} {NAME_BASELINE})" d="{outline}"/>
  </g>
</svg>
"""


def render(rsvg, svg_path, png_path, width, height):
    subprocess.run([rsvg, "--width", str(width), "--height", str(height), "--format", "png",
                    "--output", str(png_path), str(svg_path)], check=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--mark", required=True, type=pathlib.Path)
    parser.add_argument("--font", required=True, type=pathlib.Path)
    parser.add_argument("--rsvg", required=True)
    parser.add_argument("--output", required=True, type=pathlib.Path)
    args = parser.parse_args()

    font = TTFont(str(args.font))
    mark = mark_elements(args.mark)
    logos = args.output / "logos"
    logos.mkdir(parents=True, exist_ok=True)
    for language, text in NAMES.items():
        outline, advance = name_outline(font, text)
        width = NAME_X + advance
        for look, colour in NAME_COLOURS.items():
            for suffix, shift in (("", 0.0), ("-centered", (FRAME_WIDTH - width) / 2)):
                stem = f"logo-{language}-{look}{suffix}"
                svg_path = logos / f"{stem}.svg"
                svg_path.write_text(logo_svg(mark, outline, colour, shift), encoding="utf-8")
                render(args.rsvg, svg_path, logos / f"{stem}-1x.png", FRAME_WIDTH, FRAME_HEIGHT)
                render(args.rsvg, svg_path, logos / f"{stem}-2x.png",
                       2 * FRAME_WIDTH, 2 * FRAME_HEIGHT)
    render(args.rsvg, args.mark, args.output / "app-icon.png", 64, 64)


if __name__ == "__main__":
    main()

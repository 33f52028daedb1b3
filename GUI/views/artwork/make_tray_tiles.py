#!/usr/bin/env python3
"""Builds the tiles of the main markup unit's tray icon component from the product mark.

A tile is a rounded square of one colour with the mark's shield cut out of it (transparent). The
white and black tiles also come as five-frame sequences: frame 0 is the tile at 30 % opacity
(alpha 76), frames 1 to 4 fill it with the opaque colour from the bottom up, a quarter more per
frame. Every tile is rendered at 16, 24 and 32 pixels, but the blue one, which has no 24-pixel
image. Output: tile-<colour>-<size>.png and tile-<colour>-frame<n>-<size>.png.
"""

import argparse
import pathlib
import subprocess
import tempfile
from xml.etree import ElementTree

SVG_NAMESPACE = "http://www.w3.org/2000/svg"
MARK_SIZE = 28.0
UNIT = 32  # the tiles are drawn on a 32-unit square
RADIUS = 6
FRAME_OPACITY = 76 / 255

TILES = {"white": "#FFFFFF", "black": "#000000", "blue": "#2A70E0", "purple": "#5F26E8", "red": "#F03333"}
SEQUENCES = ("white", "black")


def shield_path(mark_path):
    root = ElementTree.parse(mark_path).getroot()
    paths = [element.get("d") for element in root if element.tag == f"{{{SVG_NAMESPACE}}}path"]
    return paths[0]


def tile_svg(shield, colour, filled_quarters=None):
    """The tile; with `filled_quarters`, the frame of a sequence with that many quarters opaque."""
    scale = UNIT / MARK_SIZE
    if filled_quarters is None:
        body = f'<rect width="{UNIT}" height="{UNIT}" rx="{RADIUS}" fill="{colour}"/>'
    else:
        height = UNIT * filled_quarters / 4
        body = (f'<rect width="{UNIT}" height="{UNIT}" rx="{RADIUS}" fill="{colour}" '
                f'fill-opacity="{FRAME_OPACITY:.5f}"/>')
        if filled_quarters:
            body += (f'<g clip-path="url(#tile)"><rect y="{UNIT - height:g}" width="{UNIT}" '
                     f'height="{height:g}" fill="{colour}"/></g>')
    return f"""<svg xmlns="{SVG_NAMESPACE}" width="{UNIT}" height="{UNIT}" viewBox="0 0 {UNIT} {UNIT}">
  <defs>
    <clipPath id="tile"><rect width="{UNIT}" height="{UNIT}" rx="{RADIUS}"/></clipPath>
    <mask id="mark"><rect width="{UNIT}" height="{UNIT}" fill="#FFFFFF"/>
      <path transform="scale({scale:g})" fill="#000000" d="{shield}"/></mask>
  </defs>
  <g mask="url(#mark)">{body}</g>
</svg>
"""


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--mark", required=True, type=pathlib.Path)
    parser.add_argument("--rsvg", required=True)
    parser.add_argument("--output", required=True, type=pathlib.Path)
    args = parser.parse_args()
    shield = shield_path(args.mark)
    args.output.mkdir(parents=True, exist_ok=True)
    drawings = {}
    for name, colour in TILES.items():
        drawings[f"tile-{name}"] = (tile_svg(shield, colour), (16, 32) if name == "blue" else (16, 24, 32))
    for name in SEQUENCES:
        for frame in range(5):
            drawings[f"tile-{name}-frame{frame}"] = (tile_svg(shield, TILES[name], frame), (16, 24, 32))
    with tempfile.TemporaryDirectory() as scratch:
        for stem, (svg, sizes) in drawings.items():
            source = pathlib.Path(scratch) / f"{stem}.svg"
            source.write_text(svg)
            for size in sizes:
                subprocess.run([args.rsvg, "-w", str(size), "-h", str(size), "-o",
                                str(args.output / f"{stem}-{size}.png"), str(source)], check=True)


if __name__ == "__main__":
    main()

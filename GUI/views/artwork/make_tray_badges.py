#!/usr/bin/env python3
"""Builds the fallback tray icon's badges from the product mark.

A badge is a rounded square filled with one colour (or, for the frames of the connecting
animation, two colours split at quarter heights, the lower part darker) with the mark's shield in
white on top and its Z cut out of the shield. The "cut" badge is the blue 32-pixel one with the
whole mark (shield with its Z) cut out of the badge instead of drawn in white.
"""

import argparse
import pathlib
from xml.etree import ElementTree

SVG_NAMESPACE = "http://www.w3.org/2000/svg"
MARK_SIZE = 28.0

IDLE = "#706489"
FRAME = "#9D92B5"
BADGES = {
    "connected": ("#7F4DEB", None, 0),
    "error": ("#F03333", None, 0),
    "idle": (IDLE, None, 0),
    # frame-<n>: the lower n quarters darker.
    **{f"frame-{n}": (FRAME, IDLE, n) for n in range(5)},
}


def mark_paths(mark_path):
    """The shield and the Z of the mark, as path data in the mark's 28-unit square."""
    root = ElementTree.parse(mark_path).getroot()
    paths = [element.get("d") for element in root if element.tag == f"{{{SVG_NAMESPACE}}}path"]
    if len(paths) != 2:
        raise SystemExit(f"{mark_path}: expected the shield and the Z, found {len(paths)} paths")
    return paths


def rounded_rect(size, radius, top=0.0):
    """A square of `size` with corner radius `radius`, cut off above `top` (the top corners are
    then square, for a lower part of the badge)."""
    s, r = size, radius
    bottom = f"V{s - r:g} A{r:g} {r:g} 0 0 1 {s - r:g} {s:g} H{r:g} A{r:g} {r:g} 0 0 1 0 {s - r:g}"
    if top > 0:
        return f"M0 {top:g} H{s:g} {bottom} Z"
    return f"M{r:g} 0 H{s - r:g} A{r:g} {r:g} 0 0 1 {s:g} {r:g} {bottom} V{r:g} A{r:g} {r:g} 0 0 1 {r:g} 0 Z"


# Only the plain SVG that every renderer draws: paths, transforms and the even-odd rule (no masks
# or clip paths), so the mark's Z, lying inside its shield, is a hole of the combined path.
def badge_svg(shield, z, size, radius, top, bottom, quarters):
    scale = size / MARK_SIZE
    fill = f'<path fill="{top}" d="{rounded_rect(size, radius)}"/>'
    if bottom and quarters:
        cut = size * (4 - quarters) / 4
        fill += f'\n  <path fill="{bottom}" d="{rounded_rect(size, radius, cut)}"/>'
    return f"""<svg xmlns="{SVG_NAMESPACE}" width="{size}" height="{size}" viewBox="0 0 {size} {size}">
  {fill}
  <path transform="scale({scale:g})" fill="#FFFFFF" fill-rule="evenodd" d="{shield} {z}"/>
</svg>
"""


def cut_badge_svg(shield, z, size, radius, colour):
    scale = size / MARK_SIZE
    # The shield is a hole of the badge (its path drawn in the badge's units), the Z stays.
    shield_scaled = f'<path transform="scale({scale:g})" fill="{colour}" d="{z}"/>'
    return f"""<svg xmlns="{SVG_NAMESPACE}" width="{size}" height="{size}" viewBox="0 0 {size} {size}">
  <path fill="{colour}" fill-rule="evenodd" d="{rounded_rect(size, radius)} {scale_path(shield, scale)}"/>
  {shield_scaled}
</svg>
"""


def scale_path(data, scale):
    """Path data with every number multiplied by `scale` (the mark uses absolute commands only)."""
    out = []
    for token in data.replace(",", " ").split():
        if token[0].isalpha():
            out.append(token[0])
            token = token[1:]
            if not token:
                continue
        out.append(f"{float(token) * scale:.3f}".rstrip("0").rstrip("."))
    return " ".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--mark", required=True, type=pathlib.Path)
    parser.add_argument("--output", required=True, type=pathlib.Path)
    args = parser.parse_args()
    shield, z = mark_paths(args.mark)
    args.output.mkdir(parents=True, exist_ok=True)
    for name, (top, bottom, quarters) in BADGES.items():
        (args.output / f"badge-{name}.svg").write_text(badge_svg(shield, z, 24, 4.5, top, bottom, quarters))
    (args.output / "badge-cut.svg").write_text(cut_badge_svg(shield, z, 32, 6, "#2A70E0"))


if __name__ == "__main__":
    main()

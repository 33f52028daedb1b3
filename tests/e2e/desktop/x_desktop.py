#!/usr/bin/env python3
"""The X server in DISPLAY as a person sees it, for the desktop stage.

  x_desktop.py windows [class]       the viewable windows (of that WM_CLASS instance
                                     or class), one a line: id x y width height class title
  x_desktop.py snap X Y W H FILE     the root window's pixels of that rectangle, raw
  x_desktop.py changed A B W         the box of pixels that differ between two snaps of
                                     width W: "x y width height" relative to the
                                     rectangle, or nothing when none differ
  x_desktop.py marks X Y W H         the box of the rectangle's pixels unlike its commonest
                                     colour ("x y width height" relative to it), or nothing
  x_desktop.py look X Y W H          "onscreen 1|0 colours N": whether the rectangle lies
                                     wholly on the screen, and how many colours it shows
"""
import sys

from Xlib import X, Xatom, display, error


def text_property(d, window, name, kind):
    try:
        prop = window.get_full_property(d.intern_atom(name), kind)
    except Exception:
        return None
    if prop is None:
        return None
    value = prop.value
    return value.decode("utf-8", "replace") if isinstance(value, bytes) else str(value)


def describe(d, root, window):
    try:
        if window.get_attributes().map_state != X.IsViewable:
            return None
        geometry = window.get_geometry()
        origin = window.translate_coords(root, 0, 0)
        wm_class = window.get_wm_class() or ("", "")
    except Exception:
        return None
    title = text_property(d, window, "_NET_WM_NAME", d.intern_atom("UTF8_STRING"))
    if title is None:
        title = text_property(d, window, "WM_NAME", Xatom.STRING) or ""
    return (window.id, -origin.x, -origin.y, geometry.width, geometry.height, wm_class, title)


def walk(d, root, window, out):
    try:
        children = window.query_tree().children
    except error.XError:
        return  # destroyed since its parent listed it: so are its children
    for child in children:
        info = describe(d, root, child)
        if info is None:
            continue
        if info[5] != ("", "") or info[6]:
            out.append(info)
        walk(d, root, child, out)


def grab(root, x, y, w, h):
    return bytes(root.get_image(x, y, w, h, X.ZPixmap, 0xFFFFFFFF).data)


def boxed(indices):
    """The bounding box of pixel indices, as a function of the row width giving
    "x y width height"; None for no pixels."""
    found = list(indices)
    if not found:
        return None

    def box(w):
        xs = [p % w for p in found]
        ys = [p // w for p in found]
        return "%d %d %d %d" % (min(xs), min(ys), max(xs) - min(xs) + 1, max(ys) - min(ys) + 1)
    return box


def main(argv):
    d = display.Display()
    screen = d.screen()
    root = screen.root
    op = argv[1]
    if op == "windows":
        found = []
        walk(d, root, root, found)
        for wid, x, y, w, h, wm_class, title in found:
            if len(argv) > 2 and argv[2] not in wm_class:
                continue
            print("0x%x %d %d %d %d %s %s" % (wid, x, y, w, h, wm_class[1] or wm_class[0] or "-", title))
        return 0
    if op == "snap":
        x, y, w, h = (int(a) for a in argv[2:6])
        with open(argv[6], "wb") as f:
            f.write(grab(root, x, y, w, h))
        return 0
    if op == "changed":
        a = open(argv[2], "rb").read()
        b = open(argv[3], "rb").read()
        w = int(argv[4])
        if len(a) != len(b) or w <= 0:
            return 1
        box = boxed(i // 4 for i in range(0, len(a), 4) if a[i:i + 3] != b[i:i + 3])
        if box:
            print(box(w))
        return 0
    if op == "marks":
        x, y, w, h = (int(a) for a in argv[2:6])
        data = grab(root, x, y, w, h)
        pixels = [data[i:i + 3] for i in range(0, len(data), 4)]
        ground = max(set(pixels), key=pixels.count)
        box = boxed(i for i, p in enumerate(pixels) if p != ground)
        if box:
            print(box(w))
        return 0
    if op == "look":
        x, y, w, h = (int(a) for a in argv[2:6])
        onscreen = x >= 0 and y >= 0 and w > 0 and h > 0 and \
            x + w <= screen.width_in_pixels and y + h <= screen.height_in_pixels
        cx, cy = max(x, 0), max(y, 0)
        cw = min(x + w, screen.width_in_pixels) - cx
        ch = min(y + h, screen.height_in_pixels) - cy
        colours = 0
        if cw > 0 and ch > 0:
            data = grab(root, cx, cy, cw, ch)
            colours = len({data[i:i + 3] for i in range(0, len(data), 4)})
        print("onscreen %d colours %d" % (1 if onscreen else 0, colours))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))

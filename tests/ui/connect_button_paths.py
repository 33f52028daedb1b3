#!/usr/bin/env python3
"""Prints the connect button's three circle paths, one a line, with math of its own: the disc
circle (r 96 in a 192 view box), the inner circle (r 76 in a 152 view box) and the connected ring
(the disc circle, a space, then r 92 clockwise). 256-vertex polygons of the circle's area;
numbers in "%.4f" with trailing zeros and a trailing point dropped."""

import math

N = 256


def number(value):
    text = "%.4f" % value
    return text.rstrip("0").rstrip(".") if "." in text else text


def circle(r, cx, cy, clockwise):
    step = 2 * math.pi / N
    big = r * math.sqrt(step / math.sin(step))
    sign = 1 if clockwise else -1
    points = []
    for k in range(N):
        angle = step * k
        points.append((cx + big * math.cos(angle), cy + sign * big * math.sin(angle)))
    commands = ["M %s %s" % (number(points[0][0]), number(points[0][1]))]
    commands += ["L %s %s" % (number(x), number(y)) for x, y in points[1:]]
    return " ".join(commands) + " Z"


disc = circle(96, 96, 96, False)
print(disc)
print(circle(76, 76, 76, False))
print(disc + " " + circle(92, 96, 96, True))

#!/usr/bin/env python3
"""Draws the align and distribute icons of edit mode (32 x 32 PNG) with ImageMagick.

Run from the repository root; writes into resources/img/DocumentManager/EditMode.
"""
import os
import subprocess

OUT = "resources/img/DocumentManager/EditMode"
DARK = "#41464F"
GREY = "#C4C7CC"
ACCENT = "#2FBDF7"


def rect(x0, y0, x1, y1):
    return f"rectangle {x0},{y0} {x1},{y1}"


def guide_v(x):
    return rect(x, 3, x + 1, 28)


def guide_h(y):
    return rect(3, y, 28, y + 1)


def page_frame():
    # A page outline: four thin sides.
    return [rect(5, 3, 26, 4), rect(5, 27, 26, 28), rect(5, 3, 6, 28), rect(25, 3, 26, 28)]


SHAPES = {
    "objLeftAlign": [guide_v(4), rect(7, 8, 24, 13), rect(7, 18, 18, 23)],
    "objRightAlign": [guide_v(26), rect(7, 8, 24, 13), rect(13, 18, 24, 23)],
    "objTopAlign": [guide_h(4), rect(8, 7, 13, 24), rect(18, 7, 23, 18)],
    "objBottomAlign": [guide_h(26), rect(8, 7, 13, 24), rect(18, 13, 23, 24)],
    "objHCenterAlign": [guide_v(15), rect(7, 8, 24, 13), rect(10, 18, 21, 23)],
    "objVCenterAlign": [guide_h(15), rect(8, 7, 13, 24), rect(18, 10, 23, 21)],
    "objPageHAlign": page_frame() + [rect(12, 9, 19, 22), ("accent", rect(15, 6, 16, 25))],
    "objPageVAlign": page_frame() + [rect(9, 12, 22, 19), ("accent", rect(8, 15, 23, 16))],
    "objPageCenterAlign": page_frame() + [rect(11, 11, 20, 20),
                                          ("accent", rect(15, 6, 16, 9)), ("accent", rect(15, 22, 16, 25)),
                                          ("accent", rect(8, 15, 9, 16)), ("accent", rect(22, 15, 23, 16))],
    "averageHSpace": [guide_v(3), guide_v(27), rect(7, 9, 10, 22), rect(14, 6, 17, 25), rect(21, 11, 24, 20)],
    "averageVSpace": [guide_h(3), guide_h(27), rect(9, 7, 22, 10), rect(6, 14, 25, 17), rect(11, 21, 20, 24)],
}
SHAPES["imageAlignment"] = SHAPES["objLeftAlign"]
SHAPES["imageDistribute"] = SHAPES["averageHSpace"]

# (file, shape, colour) - menu icons, the panel box's icons, and the box's disabled look.
FILES = [(name, name, DARK) for name in SHAPES]
FILES += [("h" + name, name, DARK) for name in SHAPES if name.startswith(("obj", "average"))]
FILES += [("hobjLeftAlign-disabled", "objLeftAlign", GREY), ("haverageHSpace-disabled", "averageHSpace", GREY)]


def draw(file, shape, colour):
    args = ["convert", "-size", "32x32", "xc:none"]
    for part in SHAPES[shape]:
        fill = colour
        if isinstance(part, tuple):
            fill = ACCENT if colour != GREY else GREY
            part = part[1]
        args += ["-fill", fill, "-stroke", "none", "-draw", part]
    args += ["-define", "png:color-type=6", os.path.join(OUT, file + ".png")]
    subprocess.run(args, check=True)


if __name__ == "__main__":
    for entry in FILES:
        draw(*entry)

#!/usr/bin/env python3
"""Draws the Velmora icon: a "V" woven from two bands of three threads on a plain background.

The two bands run down from the upper corners and cross at the foot of the V, where their
threads pass over and under each other like a plain weave. Output: a 512x512 PNG, 8-bit RGB
without alpha, written with the standard library only (zlib + struct). The result is
deterministic, so the committed asset can be checked against a fresh run.

Usage: tools/make_icon.py [OUTPUT]   (default: resources/icon/velmora.png)
"""

import math
import os
import struct
import sys
import zlib

SIZE = 512
BACKGROUND = (28, 30, 43)
# Warm threads on the left band, cool ones on the right.
LEFT_COLOURS = [(240, 178, 72), (226, 112, 62), (196, 58, 84)]
RIGHT_COLOURS = [(70, 190, 178), (60, 138, 204), (112, 96, 196)]
RADIUS = 15.0       # half the width of a thread
GAP = 5.0           # dark rim around each thread, so crossings read as over and under
SPACING = 40.0      # horizontal distance between neighbouring threads
TWIST_PERIOD = 15.0 # length of one twist of the yarn, in pixels


def band(top, bottom):
    """Three parallel segments beside the centre line top -> bottom, shifted sideways so that
    their ends line up horizontally."""
    return [((top[0] + i * SPACING, top[1]), (bottom[0] + i * SPACING, bottom[1]))
            for i in (-1, 0, 1)]


# Both bands end on the same three points: the foot of the V is where they fully overlap.
LEFT = band((150.0, 86.0), (256.0, 430.0))
RIGHT = band((362.0, 86.0), (256.0, 430.0))


def segment_frame(p, a, b):
    """Distance from p to segment ab, the position along it and the signed offset across it."""
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    length_sq = dx * dx + dy * dy
    t = ((p[0] - ax) * dx + (p[1] - ay) * dy) / length_sq
    tc = min(1.0, max(0.0, t))
    cx, cy = ax + tc * dx, ay + tc * dy
    distance = math.hypot(p[0] - cx, p[1] - cy)
    length = math.sqrt(length_sq)
    across = ((p[0] - ax) * dy - (p[1] - ay) * dx) / length
    return distance, t * length, across


def coverage(distance, radius):
    return min(1.0, max(0.0, radius + 0.5 - distance))


def blend(base, colour, alpha):
    return tuple(b + (c - b) * alpha for b, c in zip(base, colour))


def thread_colour(colour, along, across):
    # Round yarn: lit in the middle, darker at the edges, with a diagonal twist.
    s = max(-1.0, min(1.0, across / RADIUS))
    shade = 0.62 + 0.38 * math.cos(s * math.pi / 2)
    twist = 0.5 + 0.5 * math.sin((along + across * 1.3) * 2 * math.pi / TWIST_PERIOD)
    shade *= 1.0 - 0.16 * twist
    return tuple(min(255.0, c * shade) for c in colour)


def paint(pixel, threads, colours, p):
    for (a, b), colour in zip(threads, colours):
        distance, along, across = segment_frame(p, a, b)
        rim = coverage(distance, RADIUS + GAP)
        if rim <= 0.0:
            continue
        pixel = blend(pixel, BACKGROUND, rim)
        body = coverage(distance, RADIUS)
        if body > 0.0:
            pixel = blend(pixel, thread_colour(colour, along, across), body)
    return pixel


def nearest(threads, p):
    best, best_distance = 0, float("inf")
    for i, (a, b) in enumerate(threads):
        distance = segment_frame(p, a, b)[0]
        if distance < best_distance:
            best, best_distance = i, distance
    return best, best_distance


def render():
    rows = []
    reach = RADIUS + GAP + 1.0
    for y in range(SIZE):
        row = bytearray()
        for x in range(SIZE):
            p = (x + 0.5, y + 0.5)
            pixel = BACKGROUND
            i, di = nearest(LEFT, p)
            j, dj = nearest(RIGHT, p)
            if di > reach and dj > reach:
                row += bytes(BACKGROUND)
                continue
            # Plain weave: at the crossing of left thread i and right thread j the left one
            # lies on top when i + j is even.
            if (i + j) % 2 == 0:
                pixel = paint(pixel, RIGHT, RIGHT_COLOURS, p)
                pixel = paint(pixel, LEFT, LEFT_COLOURS, p)
            else:
                pixel = paint(pixel, LEFT, LEFT_COLOURS, p)
                pixel = paint(pixel, RIGHT, RIGHT_COLOURS, p)
            row += bytes(int(round(c)) for c in pixel)
        rows.append(bytes(row))
    return rows


def png(rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    target = sys.argv[1] if len(sys.argv) > 1 else os.path.join(root, "resources", "icon",
                                                               "velmora.png")
    data = png(render())
    with open(target, "wb") as out:
        out.write(data)
    print(f"{target}: {len(data)} bytes")


if __name__ == "__main__":
    main()

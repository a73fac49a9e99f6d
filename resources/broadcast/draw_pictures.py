#!/usr/bin/env python3
# Draws Broadcast's row pictures (25 x 25, light grey 192,192,192 as the
# mask colour) and its icon 128 into bitmaps/ and icons/. Run from this
# folder after changing a picture: python3 draw_pictures.py
import struct
import zlib

MASK = (192, 192, 192, 255)


def canvas(size, fill):
    return [[fill] * size for _ in range(size)]


def rect(img, x0, y0, x1, y1, colour):
    for y in range(max(0, y0), min(len(img), y1 + 1)):
        for x in range(max(0, x0), min(len(img), x1 + 1)):
            img[y][x] = colour


def line(img, x0, y0, x1, y1, colour, width=1):
    steps = max(abs(x1 - x0), abs(y1 - y0), 1)
    for i in range(steps + 1):
        x = round(x0 + (x1 - x0) * i / steps)
        y = round(y0 + (y1 - y0) * i / steps)
        rect(img, x - width // 2, y - width // 2, x + (width - 1) // 2, y + (width - 1) // 2, colour)


def arc(img, cx, cy, r, colour):
    # the right half of a circle: the waves of a loudspeaker
    for y in range(cy - r, cy + r + 1):
        for x in range(cx, cx + r + 1):
            d = ((x - cx) ** 2 + (y - cy) ** 2) ** 0.5
            if abs(d - r) < 0.6 and 0 <= x < len(img) and 0 <= y < len(img):
                img[y][x] = colour


def camera(img, body):
    dark = (40, 40, 40, 255)
    rect(img, 3, 8, 17, 17, body)
    rect(img, 3, 8, 17, 8, dark)
    rect(img, 3, 17, 17, 17, dark)
    rect(img, 3, 8, 3, 17, dark)
    rect(img, 17, 8, 17, 17, dark)
    rect(img, 18, 10, 22, 15, dark)
    rect(img, 9, 18, 11, 21, dark)
    rect(img, 6, 21, 14, 22, dark)


def speaker(img, colour, waves):
    rect(img, 3, 9, 7, 15, colour)
    for i in range(6):
        line(img, 8 + i, 9 - i, 8 + i, 15 + i, colour)
    for r in (4, 7, 10)[:waves]:
        arc(img, 14, 12, r, colour)


def door(img, open_):
    frame = (90, 60, 30, 255)
    rect(img, 5, 2, 19, 23, frame)
    rect(img, 7, 4, 17, 23, (230, 230, 230, 255) if open_ else (160, 110, 60, 255))
    if open_:
        for i in range(9):
            line(img, 7 + i, 4 + i // 3, 7 + i, 23 - i // 3, (160, 110, 60, 255))
        rect(img, 14, 13, 15, 14, (30, 160, 60, 255))
    else:
        rect(img, 14, 12, 15, 14, (240, 200, 40, 255))


def png(path, img):
    raw = b"".join(b"\x00" + bytes(v for px in row for v in px) for row in img)
    size = len(img)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


pictures = {}
pictures[139] = canvas(25, MASK)  # a device, no door state
camera(pictures[139], (120, 160, 210, 255))
pictures[140] = canvas(25, MASK)  # a device, not reachable
camera(pictures[140], (150, 150, 150, 255))
pictures[133] = canvas(25, MASK)  # door closed
door(pictures[133], False)
pictures[132] = canvas(25, MASK)  # door open
door(pictures[132], True)
pictures[135] = canvas(25, MASK)  # session in another state
speaker(pictures[135], (110, 110, 110, 255), 0)
line(pictures[135], 15, 7, 22, 17, (210, 30, 30, 255), 2)
line(pictures[135], 22, 7, 15, 17, (210, 30, 30, 255), 2)
pictures[134] = canvas(25, MASK)  # broadcasting
speaker(pictures[134], (20, 150, 60, 255), 3)
for number, img in pictures.items():
    png("bitmaps/%d.png" % number, img)

icon = canvas(32, (0, 0, 0, 0))
rect(icon, 1, 1, 30, 30, (40, 110, 190, 255))
big = canvas(25, (0, 0, 0, 0))
speaker(big, (255, 255, 255, 255), 3)
for y in range(25):
    for x in range(25):
        if big[y][x][3]:
            icon[y + 4][x + 4] = big[y][x]
png("icons/128.png", icon)

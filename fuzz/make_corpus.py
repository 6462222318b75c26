#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_load_image_file into corpus/fuzz_load_image_file/: small pictures of our own making in
the formats the loader reads, for the fast readers and the generic decoders, and the same cut short. Each seed starts with the selector byte (bits 0-1: .bmp .jpg .gif .jbx;
bit 2: mirrored; bit 3: through the caller's-array member; bit 4: the readers over the bytes in memory). JPEG and GIF seeds need ImageMagick."""
import os
import struct
import subprocess
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "corpus", "fuzz_load_image_file")
PALETTE = [(0, 0, 0), (255, 255, 255), (0, 0, 255), (255, 255, 0)]


def index(x, y, colours):
    return (x // 2 + y + x * y) % colours


def bmp(w, h, bpp, compression=0, top_down=False, masks=None, v4=False):
    colours = 2 if bpp == 1 else 4
    rows = []
    if compression in (1, 2):
        body = bytearray()
        for y in reversed(range(h)):
            x = 0
            while x < w:
                end = x
                while end < w and end - x < 255 and index(end, y, colours) == index(x, y, colours):
                    end += 1
                i = index(x, y, colours)
                body += bytes([end - x, i if compression == 1 else (i << 4 | i)])
                x = end
            body += b"\0\0"
        body += b"\0\1"
    else:
        order = range(h) if top_down else reversed(range(h))
        body = bytearray()
        for y in order:
            row = bytearray()
            if bpp <= 8:
                acc, bits = 0, 0
                for x in range(w):
                    acc, bits = acc << bpp | index(x, y, colours), bits + bpp
                    if bits == 8:
                        row.append(acc)
                        acc, bits = 0, 0
                if bits:
                    row.append(acc << (8 - bits) & 0xFF)
            else:
                for x in range(w):
                    r, g, b = PALETTE[index(x, y, colours)]
                    if bpp == 24:
                        row += bytes([b, g, r])
                    elif bpp == 16:
                        row += struct.pack("<H", (r >> 3) << 11 | (g >> 2) << 5 | (b >> 3))
                    else:
                        row += struct.pack("<I", r << 16 | g << 8 | b)
            while len(row) % 4:
                row.append(0)
            body += row
    header_size = 108 if v4 else 40
    palette = bytearray()
    if bpp <= 8:
        for i in range(1 << bpp):
            r, g, b = PALETTE[i] if i < len(PALETTE) else (0, 0, 0)
            palette += bytes([b, g, r, 0])
    extra = b""
    if v4:
        extra = struct.pack("<4I", *masks) + b"BGRs" + bytes(48)
    elif compression == 3:
        extra = struct.pack("<3I", *masks[:3])
    info = struct.pack("<IiiHHIIiiII", header_size, w, -h if top_down else h, 1, bpp, compression,
                       len(body), 2835, 2835, (1 << bpp) if bpp <= 8 else 0, 0)
    offset = 14 + len(info) + len(extra) + len(palette)
    return b"BM" + struct.pack("<IHHI", offset + len(body), 0, 0, offset) + info + extra + palette + body


def magick(args, suffix, source=None):
    with tempfile.TemporaryDirectory() as tmp:
        src = os.path.join(tmp, "src.bmp")
        with open(src, "wb") as f:
            f.write(source or bmp(16, 12, 24))
        out = os.path.join(tmp, "out" + suffix)
        subprocess.run(["convert", src] + args + [out], check=True)
        with open(out, "rb") as f:
            return f.read()


def main():
    os.makedirs(OUT, exist_ok=True)
    seeds = {
        "bmp-1bit": (0, bmp(8, 8, 1)),
        "bmp-4bit": (0, bmp(9, 5, 4)),
        "bmp-rle4": (0, bmp(9, 5, 4, compression=2)),
        "bmp-rle8-mirrored": (4, bmp(10, 6, 8, compression=1)),
        "bmp-16bit-bitfields-array": (8, bmp(7, 3, 16, compression=3, masks=(0xF800, 0x07E0, 0x001F, 0))),
        "bmp-24bit-top-down": (0, bmp(5, 4, 24, top_down=True)),
        "bmp-32bit-v4-alpha": (0, bmp(6, 2, 32, compression=3, v4=True,
                                      masks=(0xFF0000, 0xFF00, 0xFF, 0xFF000000))),
        "jpg-baseline": (1, magick(["-quality", "75"], ".jpg")),
        "jpg-progressive-array": (9, magick(["-interlace", "Plane"], ".jpg")),
        "gif": (2, magick([], ".gif")),
        "gif-mirrored": (6, magick(["-colors", "4"], ".gif")),
        # The fast readers: uncompressed 24- and 32-bit rows in every placement (squeezed on one side
        # or both, by whole and uneven ratios), GIF variants and JPEG kinds.
        "bmp-24bit-odd-width": (0, bmp(5, 4, 24)),
        "bmp-24bit-wide-squeeze": (0, bmp(2049, 1, 24)),
        "bmp-32bit-tall-squeeze-mirrored": (4, bmp(1, 1537, 32)),
        "bmp-24bit-full-width": (8, bmp(1024, 2, 24)),
        "gif-interlaced": (2, magick(["-interlace", "GIF"], ".gif")),
        "gif-transparent": (2, magick(["-transparent", "black"], ".gif")),
        "gif-wide-squeeze": (2, magick([], ".gif", bmp(2050, 3, 24))),
        "jpg-grey": (1, magick(["-colorspace", "Gray"], ".jpg")),
        "jpg-cmyk": (1, magick(["-colorspace", "CMYK"], ".jpg")),
        "jpg-444-mirrored": (5, magick(["-sampling-factor", "4:4:4"], ".jpg")),
        "bmp-24bit-odd-width-memory": (16, bmp(5, 4, 24)),
        "bmp-32bit-top-down-memory": (20, bmp(7, 3, 32, top_down=True)),
        "gif-memory": (18, magick([], ".gif")),
        "jpg-baseline-memory": (17, magick(["-quality", "75"], ".jpg")),
        "jbx": (3, bytes(range(64))),
        "jbx-mirrored": (7, bytes(16)),
    }
    # Pictures cut short: before their last row, in their last row, and before the end marker.
    for name in ["bmp-24bit-odd-width", "bmp-32bit-v4-alpha", "bmp-rle8-mirrored", "gif", "gif-interlaced",
                 "jpg-baseline", "jpg-progressive-array"]:
        selector, data = seeds[name]
        seeds[name + "-cut-half"] = (selector, data[:len(data) // 2])
        seeds[name + "-cut-end"] = (selector, data[:-3])
    for name, (selector, data) in seeds.items():
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(bytes([selector]) + data)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Writes the tiny seed files of the decoder fuzzers into tests/fuzz/corpus/<family>/.

Every seed is built here from scratch (no third-party picture is copied), small enough for the
fuzzers to mutate quickly, and valid, so that the fuzzers start from the decoders' main paths.
WebP and HEIF seeds come from make_seeds_codecs.cpp, which uses the libraries' own encoders.
"""
import os
import struct
import sys
import zlib

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "fuzz", "corpus")


def write(family, name, data):
    folder = os.path.join(ROOT, family)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))


def png_body(width, height, depth, colour, rows, extra=b"", interlace=0):
    header = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace)
    return (chunk(b"IHDR", header) + extra + chunk(b"IDAT", zlib.compress(rows)) +
            chunk(b"IEND", b""))


def png(*args, **kwargs):
    return b"\x89PNG\r\n\x1a\n" + png_body(*args, **kwargs)


def pngs():
    write("png", "rgba-2x2.png", png(2, 2, 8, 6, b"\0" + bytes([255, 0, 0, 128, 0, 255, 0, 255]) +
                                     b"\0" + bytes([0, 0, 255, 0, 9, 9, 9, 255])))
    palette = chunk(b"PLTE", bytes([0, 0, 0, 255, 255, 255, 200, 10, 10])) + chunk(b"tRNS", b"\x80")
    write("png", "palette-interlaced-3x3.png",
          png(3, 3, 2, 3, b"".join(b"\0" + bytes([0b00011000]) for _ in range(7)), palette, 1))
    phys = chunk(b"pHYs", struct.pack(">IIB", 2835, 2835, 1))
    write("png", "grey16-2x1.png", png(2, 1, 16, 0, b"\0\xff\xff\x12\x34", phys))
    write("png", "grey-alpha-1x1.png", png(1, 1, 8, 4, b"\0\x40\x80"))


def lzw_codes(pixels, min_code_size):
    """GIF LZW data that clears the table before every pixel, so every code has one width."""
    clear, end = 1 << min_code_size, (1 << min_code_size) + 1
    width = min_code_size + 1
    codes = []
    for p in pixels:
        codes += [clear, p]
    codes.append(end)
    bits, count, out = 0, 0, bytearray()
    for code in codes:
        bits |= code << count
        count += width
        while count >= 8:
            out.append(bits & 0xFF)
            bits >>= 8
            count -= 8
    if count:
        out.append(bits & 0xFF)
    blocks = b"".join(bytes([len(out[i:i + 255])]) + out[i:i + 255] for i in range(0, len(out), 255))
    return bytes([min_code_size]) + blocks + b"\0"


def gif(width, height, pixels, interlace=False, transparent=None, left=0, top=0, screen=None):
    sw, sh = screen or (width, height)
    data = b"GIF89a" + struct.pack("<HHBBB", sw, sh, 0x81, 0, 0)
    data += bytes([0, 0, 0, 255, 255, 255, 255, 0, 0, 0, 0, 255])  # 4 colours
    if transparent is not None:
        data += b"!\xf9\x04\x01\x00\x00" + bytes([transparent]) + b"\0"
    data += b"," + struct.pack("<HHHHB", left, top, width, height, 0x40 if interlace else 0)
    return data + lzw_codes(pixels, 2) + b";"


def gifs():
    write("gif", "plain-3x2.gif", gif(3, 2, [0, 1, 2, 3, 2, 1]))
    write("gif", "interlaced-2x9.gif", gif(2, 9, [i % 4 for i in range(18)], interlace=True))
    write("gif", "transparent-offset.gif", gif(2, 2, [3, 1, 2, 3], transparent=3, left=1, top=1,
                                              screen=(4, 4)))


def tiff(width, height, samples, bits, photometric, pixels, extra=(), orientation=1):
    """Little-endian, uncompressed, one strip."""
    entries = [(256, 3, 1, width), (257, 3, 1, height), (259, 3, 1, 1), (262, 3, 1, photometric),
               (274, 3, 1, orientation), (277, 3, 1, samples), (278, 3, 1, height),
               (279, 4, 1, len(pixels))] + list(extra)
    bits_entry = (258, 3, samples, bits)
    entries.append(bits_entry)
    entries.sort()
    ifd_size = 2 + 12 * (len(entries) + 1) + 4
    after = 8 + ifd_size
    tail = b""
    if samples > 2:
        bits_offset = after
        tail += struct.pack("<" + "H" * samples, *([bits] * samples))
    strip_offset = after + len(tail)
    entries.append((273, 4, 1, strip_offset))
    entries.sort()
    ifd = struct.pack("<H", len(entries))
    for tag, kind, count, value in entries:
        if tag == 258 and samples > 2:
            value = bits_offset
        packed = struct.pack("<HHI", tag, kind, count)
        packed += struct.pack("<HH", value, 0) if kind == 3 and count == 1 else struct.pack("<I", value)
        ifd += packed
    ifd += struct.pack("<I", 0)
    return b"II*\0" + struct.pack("<I", 8) + ifd + tail + pixels


def tiffs():
    write("tiff", "rgb-2x2-orient6.tif", tiff(2, 2, 3, 8, 2, bytes(range(12)), orientation=6))
    write("tiff", "grey16-2x1.tif", tiff(2, 1, 1, 16, 1, b"\x00\x00\xff\xff"))
    write("tiff", "bilevel-8x1.tif", tiff(8, 1, 1, 1, 0, b"\xa5"))
    write("tiff", "rgba-1x1.tif", tiff(1, 1, 4, 8, 2, b"\x10\x20\x30\x80", extra=[(338, 3, 1, 2)]))


def mngs():
    header = struct.pack(">IIIIIII", 2, 2, 1000, 0, 0, 0, 0)
    body = png_body(2, 2, 8, 6, b"\0" + bytes(8) + b"\0" + bytes([255] * 8))
    write("mng", "rgba-2x2.mng", b"\x8aMNG\r\n\x1a\n" + chunk(b"MHDR", header) + body +
          chunk(b"MEND", b""))


def j2k(width, height, components):
    """A code stream with no wavelet levels whose one packet is empty: it decodes to mid-grey."""
    siz = struct.pack(">HIIIIIIIIH", 0, width, height, 0, 0, width, height, 0, 0, components)
    siz += b"".join(bytes([7, 1, 1]) for _ in range(components))
    cod = bytes([0, 0, 0, 1, 1 if components == 3 else 0, 0, 4, 4, 0, 1])
    qcd = bytes([0x40, 0x40])
    tile = b"\xff\x93" + b"\0"
    sot = struct.pack(">HIBB", 0, 12 + len(tile), 0, 1)
    return (b"\xff\x4f" + b"\xff\x51" + struct.pack(">H", 2 + len(siz)) + siz +
            b"\xff\x52" + struct.pack(">H", 2 + len(cod)) + cod +
            b"\xff\x5c" + struct.pack(">H", 2 + len(qcd)) + qcd +
            b"\xff\x90" + struct.pack(">H", 10) + sot + tile + b"\xff\xd9")


def box(kind, body):
    return struct.pack(">I", 8 + len(body)) + kind + body


def jp2s():
    write("jp2", "grey-4x3.j2k", j2k(4, 3, 1))
    write("jp2", "rgb-3x2.j2k", j2k(3, 2, 3))
    ihdr = box(b"ihdr", struct.pack(">IIHBBBB", 2, 2, 3, 7, 7, 0, 0))
    colr = box(b"colr", bytes([1, 0, 0]) + struct.pack(">I", 16))  # sRGB
    write("jp2", "rgb-2x2.jp2", b"\0\0\0\x0cjP  \r\n\x87\n" + box(b"ftyp", b"jp2 \0\0\0\0jp2 ") +
          box(b"jp2h", ihdr + colr) + box(b"jp2c", j2k(2, 2, 3)))


def stbs():
    rows = bytes([0, 0, 255, 0, 255, 0, 0, 0]) + bytes([255, 0, 0, 255, 255, 255, 0, 0])
    info = struct.pack("<IiiHHIIiiII", 40, 2, 2, 1, 24, 0, len(rows), 2835, 2835, 0, 0)
    write("stb", "rgb-2x2.bmp", b"BM" + struct.pack("<IHHI", 54 + len(rows), 0, 0, 54) + info + rows)
    write("stb", "rgb-2x1.ppm", b"P6\n2 1\n255\n" + bytes([255, 0, 0, 0, 0, 255]))
    write("stb", "grey16-2x1.pgm", b"P5 2 1 65535\n\x00\x00\xff\xff")
    write("stb", "plain-3x2.pbm", b"P1\n# comment\n3 2\n1 0 1\n010\n")
    write("stb", "plain-2x1.ppm", b"P3 2 1 15\n15 0 0 0 0 15\n")
    write("stb", "bitmap-9x2.pbm", b"P4\n9 2\n\xff\x80\x00\x00")
    tga_header = bytes([0, 0, 10, 0, 0, 0, 0, 0, 0, 0, 0, 0]) + struct.pack("<HH", 3, 1) + bytes([32, 8])
    write("stb", "rle-3x1.tga", tga_header + bytes([0x82, 10, 20, 30, 128]))
    grey_tga = bytes([0, 0, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0]) + struct.pack("<HH", 2, 2) + bytes([8, 0x20])
    write("stb", "grey-2x2.tga", grey_tga + bytes([0, 85, 170, 255]))


def regressions():
    # Inputs that once made a decoder misbehave, rebuilt here so no third-party bytes are kept.
    # A zTXt chunk claiming 2 GB in a few hundred bytes: libpng allocated all of it.
    header = struct.pack(">IIBBBBB", 1, 1, 1, 3, 0, 0, 0)
    write("png", "oom-ztxt-claims-2gb.png", b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
          chunk(b"tIME", b"") + struct.pack(">I", 0x78000000) + b"zTXtky{" + bytes(40))


def raws():
    # Signatures only: LibRaw refuses them, which is the path worth fuzzing without real samples.
    write("raw", "raf-header.raf", b"FUJIFILMCCD-RAW 0201FF383501" + bytes(100))
    write("raw", "orf-header.orf", b"IIRO\x08\0\0\0" + bytes(64))
    write("raw", "mrw-header.mrw", b"\0MRM\0\0\0\x20" + b"\0PRD\0\0\0\x18" + bytes(64))
    # A whole picture, the least LibRaw takes: a Minolta MRW whose PRD block gives the sensor's
    # size and whose TTW block is a TIFF naming the camera, then 12-bit samples in 16 bits each.
    # Cut short, the same file must be refused.
    width = height = 32
    prd = b"21810002" + struct.pack(">HHHH", height, width, height, width) + bytes([16, 16, 0x52]) + bytes(5)
    make, model = b"Minolta\0", b"DiMAGE 7\0\0"
    values = 8 + 2 + 2 * 12 + 4
    ttw = (b"MM" + struct.pack(">HIH", 42, 8, 2) + struct.pack(">HHII", 0x10F, 2, len(make), values) +
           struct.pack(">HHII", 0x110, 2, len(model), values + len(make)) + bytes(4) + make + model)
    blocks = b"\0PRD" + struct.pack(">I", len(prd)) + prd + b"\0TTW" + struct.pack(">I", len(ttw)) + ttw
    samples = b"".join(struct.pack(">H", (x * 37 + y * 11) % 4096) for y in range(height) for x in range(width))
    mrw = b"\0MRM" + struct.pack(">I", len(blocks)) + blocks + samples
    write("raw", "mrw-32x32.mrw", mrw)
    write("raw", "mrw-32x32-cut.mrw", mrw[:len(mrw) - 1500])


if __name__ == "__main__":
    for make in (pngs, gifs, tiffs, mngs, jp2s, stbs, raws, regressions):
        make()
    sys.exit(0)

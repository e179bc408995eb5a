#!/usr/bin/python3
# Makes the picture fixtures of tests/modules with Pillow (python3-pil), and next to each one
# NAME.rgb: Pillow's own decode as red, green, blue bytes, the top row first. Kinds Pillow does
# not write (4-bit BMP and PCX, tiled and 4-bit TIFF, a GIF local table) are put together
# here byte by byte and still decoded by Pillow. Run from this folder; the files are committed.
import io, struct
from PIL import Image, TiffImagePlugin

def pattern(w, h, mode, colors=None):
    im = Image.new("RGB", (w, h))
    px = im.load()
    for y in range(h):
        for x in range(w):
            px[x, y] = ((x * 37 + y * 11) % 256, (x * 7 + y * 53) % 256, (x * y * 13 + 90) % 256)
    if mode == "RGB":
        return im
    if mode in ("1", "L"):
        return im.convert(mode)
    return im.quantize(colors)

def save(name, data, ref=None):
    # ref: the expected pixels where Pillow does not read the kind (checked against it where it does)
    with open(name, "wb") as f:
        f.write(data)
    try:
        im = Image.open(io.BytesIO(data))
        im.load()
        got = im.convert("RGB").tobytes()
        assert ref is None or got == ref, name
    except OSError:
        got = ref
    with open(name.rsplit(".", 1)[0] + ".rgb", "wb") as f:
        f.write(got)

def pil(im, fmt, **kw):
    b = io.BytesIO()
    im.save(b, fmt, **kw)
    return b.getvalue()

# BMP
save("b1.bmp", pil(pattern(21, 9, "1"), "BMP"))
save("b8.bmp", pil(pattern(19, 7, "P", 200), "BMP"))
save("bl.bmp", pil(pattern(13, 6, "L"), "BMP"))
save("b24.bmp", pil(pattern(11, 5, "RGB"), "BMP"))

def bmp(w, h, bits, pal, rows, used=0):
    table = b"".join(bytes((b, g, r, 0)) for r, g, b in pal)
    rowlen = ((w * bits + 31) // 32) * 4
    pix = b"".join(r.ljust(rowlen, b"\0") for r in reversed(rows))
    info = struct.pack("<IiiHHIIiiII", 40, w, h, 1, bits, 0, len(pix), 2835, 2835, used, 0)
    off = 14 + 40 + len(table)
    return b"BM" + struct.pack("<IHHI", off + len(pix), 0, 0, off) + info + table + pix

pal16 = [(i * 16, 255 - i * 16, (i * 73) % 256) for i in range(16)]
rows4 = [bytes(((x * 2 + y) % 16) << 4 | ((x * 2 + 1 + y) % 16) for x in range(4)) for y in range(5)]
save("b4.bmp", bmp(7, 5, 4, pal16, rows4))
pal20 = [(i * 12, i * 5, 250 - i * 12) for i in range(20)]
save("b8u20.bmp", bmp(6, 4, 8, pal20, [bytes((x + y * 6) % 20 for x in range(6)) for y in range(4)], used=20))

# PCX
save("p1.pcx", pil(pattern(21, 9, "1"), "PCX"))
save("p8.pcx", pil(pattern(19, 7, "P", 256), "PCX"))
save("p24.pcx", pil(pattern(11, 5, "RGB"), "PCX"))

def rle(data):
    out, i = bytearray(), 0
    while i < len(data):
        n = 1
        while i + n < len(data) and data[i + n] == data[i] and n < 63:
            n += 1
        if n > 1 or data[i] >= 0xC0:
            out += bytes((0xC0 | n, data[i]))
        else:
            out.append(data[i])
        i += n
    return bytes(out)

def pcx(w, h, bits, planes, bpl, pal, scan, version=5):
    hdr = bytearray(128)
    hdr[0:4] = bytes((10, version, 1, bits))
    struct.pack_into("<HHHHHH", hdr, 4, 0, 0, w - 1, h - 1, 72, 72)
    for i, (r, g, b) in enumerate(pal[:16]):
        hdr[16 + i * 3:19 + i * 3] = bytes((r, g, b))
    hdr[65] = planes
    struct.pack_into("<HH", hdr, 66, bpl, 1)
    return bytes(hdr) + rle(b"".join(scan))

# 16 colours packed (4 bits, 1 plane) and in four bit planes, the same picture.
w, h = 13, 6
idx = [[(x * 3 + y * 5) % 16 for x in range(w)] for y in range(h)]
bpl4 = 8
packed = [bytes((r[2 * i] << 4 | (r[2 * i + 1] if 2 * i + 1 < w else 0)) for i in range((w + 1) // 2)).ljust(bpl4, b"\0") for r in idx]
ref4 = b"".join(bytes(pal16[i]) for r in idx for i in r)
save("p4packed.pcx", pcx(w, h, 4, 1, bpl4, pal16, packed, version=2), ref4)
bplp = 2
def plane(r, p):
    return bytes(sum(((r[x] >> p) & 1) << (7 - x % 8) for x in range(i * 8, min(w, i * 8 + 8))) for i in range(bplp))
save("p4planes.pcx", pcx(w, h, 1, 4, bplp, pal16, [b"".join(plane(r, p) for p in range(4)) for r in idx], version=2), ref4)

# GIF
# Pillow writes the code size 8 whatever the table (of at least 4 entries).
for c in (4, 16, 256):
    im = pattern(17 if c != 16 else 15, 9, "P", c)
    pal = im.getpalette()[:c * 3]
    im.putpalette(pal + [0] * (c * 3 - len(pal)))
    save("g%d.gif" % c, pil(im, "GIF", interlace=False, optimize=False))
save("ginter.gif", pil(pattern(20, 19, "P", 256), "GIF", interlace=True, optimize=False))
save("gext.gif", pil(pattern(15, 9, "P", 16), "GIF", interlace=False, optimize=False, comment=b"hello", transparency=3, duration=50))
a, b = pattern(12, 8, "P", 16), pattern(12, 8, "P", 16).transpose(Image.FLIP_LEFT_RIGHT)
save("ganim.gif", pil(a, "GIF", save_all=True, append_images=[b], interlace=False, optimize=False))

# The 16-colour picture with its colours moved into a local table (the global table all grey).
g = bytearray(open("g16.gif", "rb").read())
gtab = g[13:13 + 48]
i = 13 + 48
while g[i] == 0x21:
    i += 2
    while g[i]:
        i += g[i] + 1
    i += 1
assert g[i] == 0x2C
desc = g[i:i + 10]
desc[9] |= 0x80 | 3
save("glocal.gif", bytes(g[:13]) + bytes([128] * 48) + bytes(g[13 + 48:i]) + bytes(desc) + bytes(gtab) + bytes(g[i + 10:]))

# TIFF
save("t1.tif", pil(pattern(21, 9, "1"), "TIFF"))
save("t8.tif", pil(pattern(19, 7, "L"), "TIFF"))
save("tp.tif", pil(pattern(19, 7, "P", 256), "TIFF"))
save("t24.tif", pil(pattern(11, 5, "RGB"), "TIFF"))
old = TiffImagePlugin.STRIP_SIZE
TiffImagePlugin.STRIP_SIZE = 11 * 3 * 3      # three rows a strip: strips of 3, 3 and 2 rows
save("t24strips.tif", pil(pattern(11, 8, "RGB"), "TIFF"))
TiffImagePlugin.STRIP_SIZE = old
save("t8white.tif", pil(pattern(19, 7, "L"), "TIFF").replace(b"\x06\x01\x03\x00\x01\x00\x00\x00\x01\x00", b"\x06\x01\x03\x00\x01\x00\x00\x00\x00\x00"))
save("t1white.tif", pil(pattern(21, 9, "1"), "TIFF").replace(b"\x06\x01\x03\x00\x01\x00\x00\x00\x01\x00", b"\x06\x01\x03\x00\x01\x00\x00\x00\x00\x00"))
with open("tlzw.tif", "wb") as f:
    f.write(pil(pattern(11, 5, "RGB"), "TIFF", compression="tiff_lzw"))
with open("tpackbits.tif", "wb") as f:
    f.write(pil(pattern(11, 5, "RGB"), "TIFF", compression="packbits"))
with open("tmm.tif", "wb") as f:
    f.write(b"MM" + open("t24.tif", "rb").read()[2:])

def tiff(w, h, tags, chunks):
    # tags: (tag, type, values); chunks placed after the directory; tags 273/324 get offsets
    data = bytearray(b"II*\0" + struct.pack("<I", 8))
    n = len(tags) + 2
    dirlen = 2 + n * 12 + 4
    extra = bytearray()
    base = 8 + dirlen
    offsets, counts = [], []
    for c in chunks:
        offsets.append(base + len(extra))
        counts.append(len(c))
        extra += c
    tagset = list(tags)
    tiled = any(t[0] == 322 for t in tags)
    tagset.append((324 if tiled else 273, 4, offsets))
    tagset.append((325 if tiled else 279, 4, counts))
    tagset.sort()
    ent = bytearray(struct.pack("<H", n))
    for tag, typ, vals in tagset:
        size = {3: 2, 4: 4}[typ]
        raw = b"".join(struct.pack("<H" if typ == 3 else "<I", v) for v in vals)
        if len(raw) <= 4:
            ent += struct.pack("<HHI", tag, typ, len(vals)) + raw.ljust(4, b"\0")
        else:
            ent += struct.pack("<HHII", tag, typ, len(vals), base + len(extra))
            extra += raw
    ent += b"\0\0\0\0"
    return bytes(data + ent + extra)

# 24-bit RGB in 16 × 16 tiles, 37 × 20 pixels: the right and bottom tiles are cut.
tw, tl = 16, 16
src = pattern(37, 20, "RGB")
tiles = []
for ty in range(0, 20, tl):
    for tx in range(0, 37, tw):
        t = Image.new("RGB", (tw, tl), (255, 0, 255))
        t.paste(src.crop((tx, ty, min(tx + tw, 37), min(ty + tl, 20))), (0, 0))
        tiles.append(t.tobytes())
save("ttiled.tif", tiff(37, 20, [(256, 3, [37]), (257, 3, [20]), (258, 3, [8, 8, 8]), (259, 3, [1]), (262, 3, [2]),
                               (277, 3, [3]), (322, 3, [tw]), (323, 3, [tl])], tiles))
# 4-bit palette, one strip, no RowsPerStrip.
rows = b"".join(bytes(((x * 2 + y) % 16) << 4 | ((x * 2 + 1 + y) % 16) for x in range(4)) for y in range(5))
cmap = [r * 257 for r, g, b in pal16] + [g * 257 for r, g, b in pal16] + [b * 257 for r, g, b in pal16]
save("t4pal.tif", tiff(7, 5, [(256, 3, [7]), (257, 3, [5]), (258, 3, [4]), (259, 3, [1]), (262, 3, [3]),
                            (277, 3, [1]), (320, 3, cmap)], [rows]))

# JPEG
save("j24.jpg", pil(pattern(23, 17, "RGB"), "JPEG", quality=90))
save("jgrey.jpg", pil(pattern(23, 17, "L"), "JPEG", quality=90))
save("jprog.jpg", pil(pattern(23, 17, "RGB"), "JPEG", quality=80, progressive=True))

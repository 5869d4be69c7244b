#!/bin/bash
# Writes the JPEG seeds of tests/fuzz/corpus/jpeg with libjpeg-turbo's cjpeg
# (libjpeg-turbo-progs): baseline, progressive, arithmetic, grey, 4:4:4 with restart markers,
# and one with an EXIF orientation.
set -euo pipefail
out=$(cd "$(dirname "$0")/.." && pwd)/tests/fuzz/corpus/jpeg
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$out"
python3 - "$work" <<'PY'
import struct, sys
work = sys.argv[1]
w, h = 16, 12
with open(f'{work}/seed.ppm', 'wb') as f:
    f.write(b'P6 %d %d 255\n' % (w, h))
    f.write(bytes(v for y in range(h) for x in range(w)
                  for v in (x * 16 % 256, y * 20 % 256, (x + y) * 8 % 256)))
with open(f'{work}/seed.pgm', 'wb') as f:
    f.write(b'P5 8 8 255\n' + bytes((x * 32 + y * 4) % 256 for y in range(8) for x in range(8)))
PY
cjpeg -quality 90 "$work/seed.ppm" >"$out/baseline.jpg"
cjpeg -quality 90 -progressive "$work/seed.ppm" >"$out/progressive.jpg"
cjpeg -quality 90 -arithmetic "$work/seed.ppm" >"$out/arithmetic.jpg"
cjpeg -grayscale "$work/seed.pgm" >"$out/grey.jpg"
cjpeg -quality 90 -sample 1x1 -restart 1 "$work/seed.ppm" >"$out/444-restart.jpg"
python3 - "$out" <<'PY'
# The baseline seed with an EXIF block saying "turn a quarter clockwise" (orientation 6).
import struct, sys
out = sys.argv[1]
data = open(f'{out}/baseline.jpg', 'rb').read()
tiff = (b'MM\x00\x2a' + struct.pack('>I', 8) + struct.pack('>H', 1)
        + struct.pack('>HHII', 0x0112, 3, 1, 6 << 16) + struct.pack('>I', 0))
app1 = b'Exif\x00\x00' + tiff
segment = b'\xff\xe1' + struct.pack('>H', len(app1) + 2) + app1
open(f'{out}/exif-orientation-6.jpg', 'wb').write(data[:2] + segment + data[2:])
PY

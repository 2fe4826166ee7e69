#!/usr/bin/env bash
# FITS and 16-bit files of quorvane-cli checked with independent readers:
# stacks of colour and 12-bit SER videos written as FITS (read back by
# astropy, checked by fitsverify) and as 16-bit PNG (ImageMagick); FITS
# images that astropy writes (8, 16 and 32-bit integers with BZERO/BSCALE,
# 32-bit floats, grey and three planes) read in and written out again
# unchanged but for the documented scaling to 16 bits.
set -u
. "$(dirname "$0")/support/lib.sh"
CLI=${4:?quorvane-cli}

work=$(mktemp -d /tmp/quorvane-fits-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1

/usr/bin/python3 - <<'EOF' || fail "making the inputs"
import struct
from datetime import datetime, timezone
import numpy as np
from astropy.io import fits

def ser(path, color_id, depth, frames, utc_ticks):
    h, w = frames[0].shape[:2]
    header = b"LUCAM-RECORDER" + struct.pack("<7i", 0, color_id, 0, w, h, depth, len(frames))
    header += b"\0" * 120 + struct.pack("<qq", utc_ticks, utc_ticks)
    assert len(header) == 178
    with open(path, "wb") as f:
        f.write(header)
        for frame in frames:
            f.write(frame.astype("<u2" if depth > 8 else "u1").tobytes())

# An RGGB mosaic of the colour (200, 100, 40), 2 frames; 2026-03-20 10:30:00 UTC.
ticks = (int(datetime(2026, 3, 20, 10, 30, tzinfo=timezone.utc).timestamp()) + 62135596800) * 10_000_000
mosaic = np.empty((24, 32), np.uint16)
mosaic[0::2, 0::2], mosaic[0::2, 1::2], mosaic[1::2, 0::2], mosaic[1::2, 1::2] = 200, 100, 100, 40
ser("bayer.ser", 8, 8, [mosaic, mosaic], ticks)
# A 12-bit ramp, grey, 3 frames.
ramp = np.tile((np.arange(64) * 4095 // 63).astype(np.uint16), (4, 1))
ser("deep.ser", 0, 12, [ramp] * 3, 0)

# FITS images written by astropy, first row at the bottom as FITS has it.
rng = np.random.default_rng(7)
grey8 = rng.integers(0, 256, (20, 30), dtype=np.uint8)
fits.PrimaryHDU(grey8).writeto("grey8.fits")
grey16 = rng.integers(0, 65536, (20, 30)).astype(np.uint16)
fits.PrimaryHDU(grey16).writeto("grey16.fits")  # BITPIX 16, BZERO 32768
scaled = fits.PrimaryHDU(rng.integers(0, 1000, (20, 30)).astype(np.int16))
scaled.header["BSCALE"] = 4.0
scaled.header["BZERO"] = 100.0
scaled.writeto("scaled16.fits")
np.save("scaled16.npy", scaled.data.astype(np.float64) * 4 + 100)
fits.PrimaryHDU(rng.integers(0, 60000, (20, 30)).astype(np.int32)).writeto("int32.fits")
fits.PrimaryHDU(rng.random((3, 20, 30)).astype(np.float32)).writeto("colour_float.fits")
EOF

# Stacks out.
stack=(--mode "All frames" --region 4,4,20,16 --margin 0 --align None)
"$CLI" stack bayer.ser --raw-16 bayer.fits -o bayer.png "${stack[@]}" 2> log.txt || fail "bayer stack: $(cat log.txt)"
"$CLI" stack deep.ser --raw-16 deep.fits "${stack[@]}" 2> log.txt || fail "12-bit stack: $(cat log.txt)"
"$CLI" stack bayer.ser --raw-16 bayer16.png 2> log.txt || fail "16-bit PNG: $(cat log.txt)"
identify -format "%m %w %h %z %[channels]\n" bayer16.png | grep -q "^PNG 32 24 16 srgb" \
  || fail "16-bit PNG: $(identify -format '%m %w %h %z %[channels]' bayer16.png)"
convert bayer16.png -format "%[fx:round(65535*p{5,5}.r)] %[fx:round(65535*p{5,5}.g)] %[fx:round(65535*p{5,5}.b)]" info: \
  | grep -qx "51400 25700 10280" || fail "16-bit PNG values"
convert bayer.png -format "%[fx:round(255*p{5,5}.r)] %[fx:round(255*p{5,5}.g)] %[fx:round(255*p{5,5}.b)]" info: \
  | grep -qx "200 100 40" || fail "the 8-bit stack of the colour video"
for f in bayer.fits deep.fits; do
  fitsverify -q "$f" | grep -q "OK:" || fail "fitsverify $f: $(fitsverify "$f")"
done

# FITS in, written out again.
for f in grey8 grey16 scaled16 int32 colour_float; do
  "$CLI" process "$f.fits" -o "$f.png" --layer surface --margin 0 --raw-16 "$f.out.fits" > /dev/null 2> log.txt \
    || fail "reading $f.fits: $(cat log.txt)"
done

/usr/bin/python3 - <<'EOF' || fail "independent reading"
import numpy as np
from astropy.io import fits

def check(name, expected, tolerance=0):
    with fits.open(name) as hdul:
        data = hdul[0].data
        assert hdul[0].header["BITPIX"] == 16, name
        assert data.dtype.kind == "u" or hdul[0].header.get("BZERO") == 32768, name
        assert data.shape == expected.shape, (name, data.shape, expected.shape)
        bad = np.argwhere(np.abs(data.astype(np.int64) - expected) > tolerance)
        assert len(bad) == 0, (name, bad[:3], data[tuple(bad[0])], expected[tuple(bad[0])])
        return hdul[0].header

h = check("bayer.fits", np.stack([np.full((24, 32), v * 257) for v in (200, 100, 40)]))
assert h["NCOMBINE"] == 2 and h["DATE-OBS"] == "2026-03-20T10:30:00", repr(h)
h = check("deep.fits", np.tile((np.arange(64) * 4095 // 63) << 4, (4, 1)))
assert h["NCOMBINE"] == 3 and "DATE-OBS" not in h, repr(h)

def read(name):
    with fits.open(name) as hdul:
        return hdul[0].data.astype(np.float64)

check("grey8.out.fits", read("grey8.fits") * 257)
check("grey16.out.fits", read("grey16.fits"))
check("scaled16.out.fits", np.load("scaled16.npy"))
check("int32.out.fits", read("int32.fits"))
# floats within 0..1: times 65535, rounded (ties either way)
check("colour_float.out.fits", np.round(read("colour_float.fits") * 65535), tolerance=1)
EOF

# A FITS image is one also in a folder whose name holds ".ser".
mkdir night.ser.d && cp grey8.fits night.ser.d/
"$CLI" process night.ser.d/grey8.fits -o night.png --layer surface --margin 0 > /dev/null 2> log.txt \
  || fail "FITS in a .ser folder: $(cat log.txt)"

# A colour FITS image is shown in its own colours, without the tint.
"$CLI" process colour_float.fits -o tinted.png --layer surface --margin 0 --colour 1,0,0 > /dev/null 2>&1 || fail "tint"
identify -format "%[colorspace] %[type]\n" tinted.png | grep -qi "truecolor" || fail "colour lost"

# Bad FITS input: a clear message and a non-zero exit.
head -c 2880 grey8.fits > cut.fits
printf 'SIMPLE  =                    T' > junk.fits
for f in cut.fits junk.fits missing.fits; do
  "$CLI" process "$f" -o x.png > /dev/null 2> log.txt && fail "$f was accepted"
  grep -q "Unable to read the FITS image '$f'" log.txt || fail "$f: $(cat log.txt)"
done
echo PASS

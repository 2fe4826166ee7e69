#!/bin/sh
# stack_quality --score on a stack with a known answer: a noise scene, and as
# the "stack" the frame's part of it cut smaller and moved by whole pixels.
# Its error must be 0 at exactly that move.
set -eu
program=$1
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
python3 - "$dir" <<'PY'
import sys
w, h = 192, 160  # a 160x128 frame and 16 pixels each way
state = 12345
scene = bytearray()
for _ in range(w * h):
    state = (state * 1103515245 + 12345) % 2 ** 31
    scene.append(20 + state % 200)
def pgm(path, width, height, data):
    with open(path, 'wb') as f:
        f.write(b'P5\n%d %d\n255\n' % (width, height) + bytes(data))
pgm(sys.argv[1] + '/scene.pgm', w, h, scene)
# The stack: 150x120, its pixel (x, y) the frame's (x + 13, y + 2), the scene's (x + 29, y + 18).
sw, sh = 150, 120
stack = bytearray(scene[(y + 18) * w + x + 29] for y in range(sh) for x in range(sw))
pgm(sys.argv[1] + '/stack.pgm', sw, sh, stack)
PY
out=$("$program" --scene "$dir/scene.pgm" --size 160x128 --score "$dir/stack.pgm")
echo "$out"
case $out in
  *"(150x120): rms 0.000 at stack = scene moved by (-13.00, -2.00)"*) ;;
  *) echo "unexpected score" >&2; exit 1 ;;
esac

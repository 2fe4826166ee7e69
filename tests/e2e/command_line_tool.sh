#!/usr/bin/env bash
# quorvane-cli: stacking and processing from the command line, clear errors
# with a non-zero exit on bad input, lying SER headers refused or held to the
# file, log lines in Quorvane.log, and no Quorvane.ini made.
set -u
. "$(dirname "$0")/support/lib.sh"
WRITER=${3:?capture writer}
CLI=${4:?quorvane-cli}

work=$(mktemp -d /tmp/quorvane-cli-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work" || exit 1
cp "$DATA/Filters.xml" .

"$CLI" --help | grep -q "quorvane-cli stack IN.ser -o OUT.png" || fail "--help"
"$WRITER" sun.ser 320 240 40 || fail "writer"

"$CLI" stack sun.ser -o stacked.png --mode "Best 10%" --region 100,80,80,60 --debug 1 2> log.txt \
  || fail "stack: $(cat log.txt)"
grep -q "Searching for the best 10 percent of 40 frames" log.txt || fail "no start message: $(cat log.txt)"
grep -q "Chose the best 4 frames" log.txt || fail "no end message: $(cat log.txt)"
identify stacked.png | grep -q "PNG 320x240" || fail "stacked image: $(identify stacked.png)"
"$CLI" stack sun.ser -o multi.png --mode "Best 25%" --align "Multi-point" --region 100,80,80,60 2> log.txt \
  || fail "multi-point: $(cat log.txt)"
grep -qE "Multi-point alignment: [1-9][0-9]* alignment points" log.txt || fail "no points line: $(cat log.txt)"
identify multi.png | grep -q "PNG 320x240" || fail "multi-point image: $(identify multi.png)"

# Each frame's quality as CSV, under the name given (a comma and a blank in it).
"$CLI" stack sun.ser --quality-csv "seeing, 1.csv" --mode "Best 10%" --region 100,80,80,60 2> log.txt \
  || fail "quality: $(cat log.txt)"
head -n 1 "seeing, 1.csv" | grep -qx "index,quality,kept,rank,measure" || fail "quality header: $(head -n 1 "seeing, 1.csv")"
[ "$(tail -n +2 "seeing, 1.csv" | wc -l)" -eq 40 ] || fail "not a row a frame: $(cat "seeing, 1.csv")"
[ "$(tail -n +2 "seeing, 1.csv" | cut -d, -f1 | tr '\n' ' ')" = "$(seq -s ' ' 0 39) " ] || fail "rows not in file order"
[ "$(tail -n +2 "seeing, 1.csv" | cut -d, -f3 | grep -c 1)" -eq 4 ] || fail "not 4 kept of 40: $(cat "seeing, 1.csv")"
[ "$(tail -n +2 "seeing, 1.csv" | cut -d, -f4 | sort -n | tr '\n' ' ')" = "$(seq -s ' ' 1 40) " ] || fail "ranks"
# the kept frames are the four best
[ "$(tail -n +2 "seeing, 1.csv" | awk -F, '$3 == 1 { print $4 }' | sort -n | tr '\n' ' ')" = "1 2 3 4 " ] \
  || fail "kept frames are not the best: $(cat "seeing, 1.csv")"
tail -n +2 "seeing, 1.csv" | grep -qvE '^[0-9]+,[0-9]+\.[0-9]{3},[01],[0-9]+,(contrast score|mean squared gradient)$' \
  && fail "a malformed row: $(cat "seeing, 1.csv")"
echo "old" > kept.csv
"$CLI" stack sun.ser --quality-csv kept.csv --mode "First frame only" --region 100,80,80,60 2> err.txt \
  && fail "a CSV without ratings written"
grep -q "No frame was rated" err.txt || fail "no-rating message: $(cat err.txt)"
[ "$(cat kept.csv)" = "old" ] || fail "the older CSV was touched"
"$CLI" stack sun.ser --quality-csv no/such/folder.csv --region 100,80,80,60 2> err.txt && fail "a CSV into no folder"
grep -q "Unable to write 'no/such/folder.csv'" err.txt || fail "unwritable CSV message: $(cat err.txt)"

"$CLI" process sun.ser -o processed.png --layer proms --margin 10 --sharpen "Unsharp 5x5 medium" \
  --strength 1.0 --denoise "Median 3x3" --contrast 2 --gamma 0.5 --colour 1,0.5,0.3 > out.txt 2> log.txt \
  || fail "process: $(cat log.txt)"
grep -qE "^Disk circle: centre \([0-9]+, [0-9]+\), radius [0-9]+$" out.txt || fail "no disk: $(cat out.txt)"
grep -q "No Alignment region defined so just display the first frame" log.txt || fail "first-frame note"
identify processed.png | grep -q "PNG 300x220" || fail "processed image: $(identify processed.png)"
convert processed.png -resize 1x1 txt:- | grep -qE "\(([0-9.]+),([0-9.]+),([0-9.]+)\)" || fail "unreadable result"

"$CLI" process processed.png -o again.png --layer surface --margin 0 > out.txt 2>&1 || fail "image input"
grep -q "Disk circle" out.txt && fail "disk detection ran on the surface layer"

# Animations of processed images, both kinds, with offsets.
for level in 10 50 90; do convert -size 80x60 "xc:gray$level" "frame$level.png"; done
"$CLI" animate -o night.gif --interval 250 --offsets 0,0:2,-1:-1,3 frame10.png frame50.png frame90.png 2> err.txt \
  || fail "animate gif: $(cat err.txt)"
[ "$(identify -format '%T %w %h\n' night.gif)" = "$(printf '25 77 56\n25 77 56\n25 77 56')" ] \
  || fail "gif frames: $(identify -format '%T %w %h\n' night.gif)"
"$CLI" animate -o night.png --interval 250 frame10.png frame50.png frame90.png 2> err.txt || fail "animate png: $(cat err.txt)"
[ "$(LC_ALL=C grep -o -a fcTL night.png | wc -l)" -eq 3 ] || fail "animated png frames"
ls | grep -q part && fail "a temporary file was left: $(ls)"
"$CLI" animate -o bad.gif --offsets 0,0:200,0 frame10.png frame50.png 2> err.txt && fail "frames sharing nothing saved"
grep -q "share no area" err.txt || fail "message for frames sharing nothing: $(cat err.txt)"

# An RGB video is stacked (in its colours: here grey ones).
"$WRITER" colour.ser 64 48 2 --colour
"$CLI" stack colour.ser -o colour.png 2> err.txt || fail "colour video: $(cat err.txt)"
identify colour.png | grep -q "PNG 64x48" || fail "colour video's stack: $(identify colour.png)"

# Bad input: a message and a non-zero exit.
"$WRITER" shallow.ser 64 48 2 --depth 4
"$CLI" stack shallow.ser -o x.png 2> err.txt && fail "4-bit video accepted"
grep -qF "Only 8 to 16-bit files are supported (this one declares 4 bits)." err.txt \
  || fail "message for a 4-bit video: $(cat err.txt)"
"$CLI" stack missing.ser -o x.png 2> err.txt && fail "missing file accepted"
grep -q "missing.ser" err.txt || fail "message does not name the file: $(cat err.txt)"
head -c 100 sun.ser > short.ser
"$CLI" stack short.ser -o x.png 2> err.txt && fail "short header accepted"
"$CLI" process processed.png -o x.png --margin 200 2> err.txt && fail "margin larger than the image accepted"
grep -q "too small for a clipped margin of 200 pixels" err.txt || fail "margin message: $(cat err.txt)"
"$CLI" stack sun.ser 2> err.txt; [ $? -eq 2 ] || fail "missing -o not a usage error"
[ "$(wc -l < err.txt)" -eq 2 ] && grep -qx "see quorvane-cli --help" err.txt || fail "a usage error is not one line and a pointer: $(cat err.txt)"
"$CLI" --version > out.txt && grep -qx "quorvane-cli 1.7" out.txt || fail "--version: $(cat out.txt)"

# Wrong arguments: status 2, the one error and where the usage is, nothing done.
# Each row: a piece of the message | the arguments (split at blanks).
while IFS='|' read -r message args; do
  # shellcheck disable=SC2086
  "$CLI" $args > out.txt 2> err.txt; status=$?
  [ "$status" -eq 2 ] || fail "$args: status $status, not 2: $(cat err.txt)"
  grep -qF -- "$message" err.txt || fail "$args: no '$message' in: $(cat err.txt)"
  [ "$(wc -l < err.txt)" -eq 2 ] && tail -n 1 err.txt | grep -qxE "see quorvane-cli( animate)? --help" \
    || fail "$args: not one line and a pointer: $(cat err.txt)"
  [ -s out.txt ] && fail "$args: printed $(cat out.txt)"
done <<'ROWS'
2 offsets for 3 images|animate -o wrong.gif --offsets 0,0:2,-1 frame10.png frame50.png frame90.png
4 offsets for 3 images|animate -o wrong.gif --offsets 0,0:2,-1:3,3:1,1 frame10.png frame50.png frame90.png
above 0 and at most 3600, not '1e308'|mount ASCOM.Simulator.Telescope --nudge N 1e308
above 0 and at most 3600, not '3600.5'|mount ASCOM.Simulator.Telescope --nudge W 3600.5
above 0 and at most 3600, not '0'|mount ASCOM.Simulator.Telescope --nudge S 0
RA from 0 to 24 and Dec from -90 to 90, not '24,10'|mount ASCOM.Simulator.Telescope --slew 24,10
RA from 0 to 24 and Dec from -90 to 90, not '-0.5,10'|mount ASCOM.Simulator.Telescope --slew -0.5,10
RA from 0 to 24 and Dec from -90 to 90, not '12,90.5'|mount ASCOM.Simulator.Telescope --slew 12,90.5
RA from 0 to 24 and Dec from -90 to 90, not '12,-1e308'|mount ASCOM.Simulator.Telescope --slew 12,-1e308
no output file given|stack sun.ser
--quality-csv needs --region|stack sun.ser --quality-csv q.csv
--quality-csv needs a value|stack sun.ser --region 1,1,9,9 --quality-csv
--quality-csv is an option of stack|process sun.ser -o x.png --quality-csv q.csv
ROWS
[ -e q.csv ] && fail "a CSV was written for wrong arguments"
[ -e wrong.gif ] && fail "an animation was written for a wrong count of offsets"
"$CLI" mount ASCOM.Simulator.Telescope --nudge N 3600 > out.txt 2> err.txt || fail "a nudge of 3600: $(cat err.txt)"
grep -q "^Position: RA 12:00:00.0 Dec 21:00:00.0$" out.txt || fail "a nudge of 3600: $(cat out.txt)"

# A server that says nothing, or nothing an INDI client can read: status 1
# and a message, within a few seconds.
for said in "" "garbage <not an INDI server> &&&"; do
  rm -f port.txt
  perl -MIO::Socket::INET -e '
    my $server = IO::Socket::INET->new(LocalAddr => "127.0.0.1", LocalPort => 0, Listen => 5, ReuseAddr => 1) or die;
    open(my $port, ">", "port.txt.part") or die; print $port $server->sockport, "\n"; close $port;
    rename "port.txt.part", "port.txt";
    $SIG{ALRM} = sub { exit 0 }; alarm 30;
    while (my $client = $server->accept) { print $client $ARGV[0]; $client->flush; sleep 10; close $client }' "$said" &
  server=$!
  for _ in $(seq 1 50); do [ -s port.txt ] && break; sleep 0.1; done
  [ -s port.txt ] || fail "the stand-in server did not start"
  port=$(cat port.txt)
  start=$(date +%s)
  "$CLI" mount --list "127.0.0.1:$port" > out.txt 2> err.txt; status=$?
  kill "$server" 2> /dev/null; wait "$server" 2> /dev/null
  [ "$status" -eq 1 ] || fail "a server saying '$said' listed with status $status: $(cat out.txt)"
  grep -q "The INDI server at 127.0.0.1:$port lists no telescope" err.txt || fail "list message: $(cat err.txt)"
  [ -s out.txt ] && fail "a server saying '$said' listed $(cat out.txt)"
  [ $(($(date +%s) - start)) -le 10 ] || fail "a server saying '$said' held the list for long"
done

# Lying headers: refused at once in little memory, or held to what the file holds.
header() {  # OUT WIDTH HEIGHT FRAMES FILE_BYTES_AFTER_THE_HEADER
  "$WRITER" "$1" 2 2 1
  printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($2 & 255)) $(($2 >> 8 & 255)) $(($2 >> 16 & 255)) $(($2 >> 24 & 255)))" \
    | dd of="$1" bs=1 seek=26 conv=notrunc 2> /dev/null
  printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($3 & 255)) $(($3 >> 8 & 255)) $(($3 >> 16 & 255)) $(($3 >> 24 & 255)))" \
    | dd of="$1" bs=1 seek=30 conv=notrunc 2> /dev/null
  printf "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($4 & 255)) $(($4 >> 8 & 255)) $(($4 >> 16 & 255)) $(($4 >> 24 & 255)))" \
    | dd of="$1" bs=1 seek=38 conv=notrunc 2> /dev/null
  truncate -s $((178 + $5)) "$1"
}
header huge.ser 65536 65536 1 $((384 * 1024))
start=$(date +%s%N)
/usr/bin/time -f "%M" -o rss.txt "$CLI" stack huge.ser -o x.png --mode "All frames" 2> err.txt && fail "huge frame accepted"
elapsed_ms=$(( ($(date +%s%N) - start) / 1000000 ))
grep -q "Frames of 65536 x 65536 pixels need 28.0 GB of memory to stack; .* may be used" err.txt \
  || fail "huge frame message: $(cat err.txt)"
[ "$elapsed_ms" -lt 5000 ] || fail "huge frame took $elapsed_ms ms to refuse"
[ "$(tail -n 1 rss.txt)" -lt 200000 ] || fail "huge frame took $(tail -n 1 rss.txt) KB"
header claims.ser 64 48 30000 $((10 * 64 * 48))
"$CLI" stack claims.ser -o claims.png --mode "All frames" --region 10,10,30,20 2> err.txt || fail "claims: $(cat err.txt)"
grep -q "The file holds 10 of the 30000 frames its header counts" err.txt || fail "no count line: $(cat err.txt)"
grep -q "Stacked all 10 frames" err.txt || fail "wrong end message: $(cat err.txt)"
header billions.ser 64 48 2000000000 $((3 * 64 * 48))
"$CLI" stack billions.ser -o billions.png --mode "Best 10%" --which-frames All --region 10,10,30,20 2> err.txt \
  || fail "billions: $(cat err.txt)"
grep -q "Chose the best 1 frames" err.txt || fail "billions end message: $(cat err.txt)"
grep -q "claims.ser\|Stacked all 10 frames" Quorvane.log || fail "the tool's log lines are not in Quorvane.log"
rm -f Quorvane.log
[ -e x.png ] && fail "an output was written for bad input"
[ -e Quorvane.ini ] && fail "the tool created Quorvane.ini"
echo "ok"

#!/bin/sh
# build_manual.sh OUT.pdf SOURCE.ms VERSION [PICTURE.pdf ...]
#
# Formats the user's manual with groff (ms macros and tbl, pdf device) in
# three passes: the first two only collect the table of contents and the
# chapter numbers the text refers to (the headings report them as lines
# "qvtoc ..." on standard error), the third writes the PDF with that table
# in front. Each picture PICTURE.pdf is known to the source
# by its name without ".pdf" (the .Picture macro leaves out a picture that
# is not given). groff runs with -U because .PDFPIC asks pdfinfo for the
# size of each picture.
set -eu

if [ $# -lt 3 ]; then
  echo "usage: build_manual.sh OUT.pdf SOURCE.ms VERSION [PICTURE.pdf ...]" >&2
  exit 2
fi
out=$1
source=$2
version=$3
shift 3

tmp=$(mktemp -d "${TMPDIR:-/tmp}/qvmanual.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

# The pictures, by name.
: >"$tmp/pictures.tmac"
for picture in "$@"; do
  case $picture in
    *" "*) echo "build_manual.sh: a picture's path may not hold a blank: $picture" >&2; exit 1 ;;
  esac
  name=$(basename "$picture" .pdf)
  echo ".ds qvpic-$name $picture" >>"$tmp/pictures.tmac"
done

format() {
  groff -k -Kutf-8 -t -U -ms -Tpdf -dpaper=a4 -P-pa4 \
    -dqvversion="$version" -dqvpictures="$tmp/pictures.tmac" -dqvtoc="$tmp/toc.ms" \
    "$source"
}

# Passes 1 and 2 collect the table of contents and the numbers that the
# text refers to (pass 2 with the numbers of pass 1, so that its page
# numbers are those of the final layout); pass 3 writes the PDF.
: >"$tmp/toc.ms"
for pass in 1 2; do
  format 2>"$tmp/pass.err" >/dev/null || { cat "$tmp/pass.err" >&2; exit 1; }
  grep '^qvtoc ' "$tmp/pass.err" | sed 's/^qvtoc //' >"$tmp/toc.next" || true
  [ "$pass" = 1 ] || grep -v '^qvtoc ' "$tmp/pass.err" >&2 || true
  if [ ! -s "$tmp/toc.next" ]; then
    echo "build_manual.sh: no headings found in $source" >&2
    exit 1
  fi
  mv "$tmp/toc.next" "$tmp/toc.ms"
done

format 2>"$tmp/pass.err" >"$tmp/out.pdf" || { cat "$tmp/pass.err" >&2; exit 1; }
grep -v '^qvtoc ' "$tmp/pass.err" >&2 || true
mv "$tmp/out.pdf" "$out"

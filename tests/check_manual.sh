#!/bin/sh
# check_manual.sh PDF
# Checks the built user's manual: a PDF file (it starts with "%PDF-") of at
# least 10 pages, with the main chapters, every chapter or section number
# that the text refers to filled in, and at least one picture.
# Needs pdfinfo, pdftotext and pdfimages (poppler-utils).
set -u

if [ $# -ne 1 ]; then
  echo "usage: check_manual.sh PDF" >&2
  exit 2
fi
pdf=$1
failures=0
fail() {
  echo "check_manual: $*" >&2
  failures=$((failures + 1))
}

if [ ! -s "$pdf" ]; then
  echo "check_manual: $pdf is missing or empty" >&2
  exit 1
fi
if [ "$(head -c 5 "$pdf")" != "%PDF-" ]; then
  echo "check_manual: $pdf does not start with %PDF-" >&2
  exit 1
fi

pages=$(pdfinfo "$pdf" 2>/dev/null | sed -n 's/^Pages: *//p')
case $pages in
  '' | *[!0-9]*) fail "pdfinfo cannot read $pdf" ;;
  *) [ "$pages" -ge 10 ] || fail "$pages pages, fewer than 10" ;;
esac

title=$(pdfinfo "$pdf" 2>/dev/null | sed -n 's/^Title: *//p')
[ "$title" = "Quorvane User's Manual" ] || fail "the PDF's title is '$title'"

# The text, with every run of blanks and line ends as one blank.
text=$(pdftotext "$pdf" - 2>/dev/null | tr -s ' \n\t' '   ')
for title in \
  "What Quorvane does" \
  "Installing and starting" \
  "Setting up the capture program and the watched folder" \
  "The three layers" \
  "Working on the picture" \
  "Stacking videos" \
  "Processing controls" \
  "Snapshots" \
  "Animations" \
  "Guiding" \
  "Settings files" \
  "The command-line tool" \
  "Troubleshooting"; do
  case $text in
    *"$title"*) ;;
    *) fail "no chapter \"$title\"" ;;
  esac
done

# A reference whose number was not filled in reads "(chapter )".
case $text in
  *"chapter )"* | *"section )"*) fail "a chapter or section reference without its number" ;;
esac

images=$(pdfimages -list "$pdf" 2>/dev/null | awk 'NR > 2' | wc -l)
[ "$images" -ge 1 ] || fail "no pictures"

if [ "$failures" -ne 0 ]; then
  echo "check_manual: $failures check(s) failed for $pdf" >&2
  exit 1
fi
echo "check_manual: $pdf: $pages pages, $images pictures"

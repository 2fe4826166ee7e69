#!/usr/bin/env bash
# Installs the Debian 12 packages that Quorvane needs; only what is missing.
# Running it again does nothing.
#
#   scripts/install-deps.sh [--run | --test]
#
#   --run   what building and running the program needs (scripts/run.sh)
#   --test  that, and what building and running every test needs (the
#           default; scripts/test.sh)
#
# As root it installs with apt-get; otherwise through sudo when there is
# one. Without either it says which command to give to an administrator.
set -euo pipefail

set_name=test
case "${1:-}" in
  --run) set_name=run ;;
  --test | "") set_name=test ;;
  *) echo "usage: install-deps.sh [--run | --test]" >&2; exit 2 ;;
esac

# Building and running the program.
run_packages=(
  build-essential cmake ninja-build pkg-config
  libwxgtk3.2-dev libpng-dev libjpeg62-turbo-dev libstb-dev libindi-dev
  libfftw3-dev                      # the guide match's correlation
  libcfitsio-dev                    # FITS images in and out
  apngasm                           # animated PNG export
  groff perl poppler-utils          # the user's manual (built with the program)
  xdg-utils file mupdf              # the "User's manual" link opens the PDF
  librsvg2-common                   # the toolkit's symbolic icons are SVG
)
# Every test, benchmark and fuzz run besides.
test_packages=(
  libgtest-dev libgmock-dev libbenchmark-dev
  clang libclang-rt-14-dev          # the fuzz targets (libFuzzer)
  xvfb xauth x11-apps imagemagick xdotool   # windows under a virtual display
  indi-bin                          # a real INDI server with its simulators
  time procps                       # /usr/bin/time, pgrep and pkill in the scripts
  python3 python3-minimal python3-astropy fitsverify   # independent readers of the FITS files written
)

packages=("${run_packages[@]}")
[ "$set_name" = test ] && packages+=("${test_packages[@]}")

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

apt_line="apt-get update && DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
elif command -v sudo > /dev/null 2>&1; then
  SUDO=(sudo)
else
  {
    echo "install-deps.sh: these Debian packages are missing: ${missing[*]}"
    echo "Installing them needs root, and sudo is not installed here. Either run this"
    echo "script as root (su -c ./scripts/install-deps.sh), or ask an administrator to run:"
    echo "  $apt_line"
  } >&2
  exit 1
fi

echo "Installing: ${missing[*]}"
if ! "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -q ||
   ! "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}"; then
  {
    echo "install-deps.sh: installing the packages failed (see above)."
    echo "As root, this is the command to run:"
    echo "  $apt_line"
  } >&2
  exit 1
fi

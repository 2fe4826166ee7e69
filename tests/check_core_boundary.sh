#!/usr/bin/env bash
# Fails when a source of the engine library includes a wxWidgets header or a GUI header.
set -u
dir=${1:?usage: check_core_boundary.sh SRC_CORE_DIR}
hits=$(grep -rnE '^\s*#\s*include\s*[<"](wx/|gui/)' "$dir" --include='*.h' --include='*.cpp' --include='*.hpp')
if [ -n "$hits" ]; then
  echo "The engine library must not include wxWidgets or GUI headers:"
  echo "$hits"
  exit 1
fi
echo "quorvane_core includes no wxWidgets or GUI header."

#!/usr/bin/env bash
# Checks the layering of the source tree: which folder may include which.
# The table below is the README's "may depend on" list; a folder includes
# its own headers freely. No engine file may include a wxWidgets header.
#
#   check_layering.sh SRC_DIR
set -u
set -f  # the table's patterns are matched, never expanded as file names
src=${1:?usage: check_layering.sh SRC_DIR}

# folder -> the folders it may include (besides itself)
allowed() {
  case $1 in
    core/common)    echo "" ;;
    core/settings)  echo "core/common" ;;
    core/enhance)   echo "core/common core/settings" ;;
    core/stacking)  echo "core/common core/settings" ;;
    core/canvas)    echo "core/common core/settings core/enhance core/stacking" ;;
    core/app)       echo "core/common core/settings core/canvas" ;;
    core/animation) echo "core/common core/settings" ;;
    core/guiding)   echo "core/common core/settings" ;;
    gui/common)     echo "core/*" ;;
    gui/stacking)   echo "core/* gui/common" ;;
    gui/canvas)     echo "core/* gui/common gui/stacking" ;;
    gui/settings)   echo "core/* gui/common" ;;
    gui/animation)  echo "core/* gui/common gui/canvas" ;;
    gui/guiding)    echo "core/* gui/common gui/canvas" ;;
    gui/app)        echo "core/* gui/*" ;;
    cli)            echo "core/*" ;;
    *)              echo "UNKNOWN" ;;
  esac
}

status=0
while IFS= read -r file; do
  rel=${file#"$src"/}
  folder=$(dirname "$rel")
  rules=$(allowed "$folder")
  if [ "$rules" = UNKNOWN ]; then
    echo "$rel: folder '$folder' has no line in the layering table"
    status=1
    continue
  fi
  while IFS= read -r line; do
    target=$(sed -nE 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"((core|gui|cli)\/[^"]*)".*/\1/p' <<< "$line")
    if [ -z "$target" ]; then
      if [[ $folder == core/* ]] && grep -qE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<(wx|gtk|gdk|glib)' <<< "$line"; then
        echo "$rel: the engine includes no GUI toolkit header: $line"
        status=1
      fi
      continue
    fi
    tfolder=$(dirname "$target")
    [ "$tfolder" = "$folder" ] && continue
    ok=0
    for rule in $rules; do
      # shellcheck disable=SC2053
      [[ $tfolder == $rule ]] && ok=1
    done
    if [ $ok -eq 0 ]; then
      echo "$rel: $folder may not include $target"
      status=1
    fi
  done < <(grep -E '^[[:space:]]*#[[:space:]]*include' "$file")
done < <(find "$src" -name '*.h' -o -name '*.cpp' -o -name '*.xpm' | sort)

[ $status -eq 0 ] && echo "The source tree keeps its layering."
exit $status

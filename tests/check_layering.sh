#!/usr/bin/env bash
# Checks the layering of the source tree: which folder may include which.
# The table below is the README's "may depend on" list; a folder includes
# its own headers freely. No engine file may include a wxWidgets header.
#
#   check_layering.sh SRC_DIR
set -u
src=${1:?usage: check_layering.sh SRC_DIR}
cd "$src" || exit 2

# One pass over every include line of the tree (file:line:text).
find . \( -name '*.h' -o -name '*.cpp' -o -name '*.xpm' \) -print0 | sort -z |
  xargs -0 grep -HE '^[[:space:]]*#[[:space:]]*include' /dev/null |
  awk '
BEGIN {
  # folder -> the folders it may include (besides itself); "core/*" is any engine folder
  rule["core/common"] = ""
  rule["core/settings"] = "core/common"
  rule["core/enhance"] = "core/common core/settings"
  rule["core/stacking"] = "core/common core/settings"
  rule["core/canvas"] = "core/common core/settings core/enhance core/stacking"
  rule["core/app"] = "core/common core/settings core/canvas"
  rule["core/animation"] = "core/common core/settings"
  rule["core/guiding"] = "core/common core/settings"
  rule["gui/common"] = "core/*"
  rule["gui/stacking"] = "core/* gui/common"
  rule["gui/canvas"] = "core/* gui/common gui/stacking"
  rule["gui/settings"] = "core/* gui/common"
  rule["gui/animation"] = "core/* gui/common gui/canvas"
  rule["gui/guiding"] = "core/* gui/common gui/canvas"
  rule["gui/app"] = "core/* gui/*"
  rule["cli"] = "core/*"
  status = 0
}
function allowed(rules, target,   n, parts, i, p) {
  n = split(rules, parts, " ")
  for (i = 1; i <= n; i++) {
    p = parts[i]
    if (p == target) return 1
    if (p ~ /\/\*$/ && index(target, substr(p, 1, length(p) - 1)) == 1) return 1
  }
  return 0
}
{
  colon = index($0, ":")
  file = substr($0, 3, colon - 3)           # without the leading "./"
  line = substr($0, colon + 1)
  folder = file; sub(/\/[^\/]*$/, "", folder)
  if (!(folder in rule)) {
    if (!(folder in reported)) print file ": folder '\''" folder "'\'' has no line in the layering table"
    reported[folder] = 1; status = 1; next
  }
  if (match(line, /include[[:space:]]*"(core|gui|cli)\/[^"]*"/)) {
    target = substr(line, RSTART, RLENGTH); sub(/^include[[:space:]]*"/, "", target); sub(/"$/, "", target)
    tfolder = target; sub(/\/[^\/]*$/, "", tfolder)
    if (tfolder != folder && !allowed(rule[folder], tfolder)) {
      print file ": " folder " may not include " target; status = 1
    }
  } else if (folder ~ /^core\// && line ~ /include[[:space:]]*<(wx|gtk|gdk|glib)/) {
    print file ": the engine includes no GUI toolkit header: " line; status = 1
  }
}
END {
  if (status == 0) print "The source tree keeps its layering."
  exit status
}'

#!/bin/sh
# Fails, naming file and include, when a folder includes one that its layer
# may not use (the layering table in DEVELOPING.md). Tests, fuzz harnesses,
# benchmarks and test support may include anything; programs under tools/
# anything but test support. Run from anywhere: tools/check-layers.sh
set -eu
cd "$(dirname "$0")/.."
git ls-files -- '*.h' '*.cpp' '*.c' '*.inc' | awk '
  BEGIN {
    allow["platform"] = ""
    allow["halftone"] = "platform"; allow["printerlink"] = "platform"
    allow["uires"] = "platform"; allow["companions"] = "platform"
    allow["drivercommon"] = "platform"
    allow["formatter"] = "halftone drivercommon platform"
    allow["render"] = "drivercommon printerlink platform"
    allow["ui"] = allow["render"]
    allow["statusmon"] = "printerlink drivercommon platform"
    allow["utility"] = allow["statusmon"]; allow["encoder"] = allow["statusmon"]
    allow["tools"] = "platform halftone printerlink uires companions drivercommon formatter render ui statusmon utility encoder"
    # Known crossings, each waiting for its own move; no new ones.
    known["halftone/helpers.cpp drivercommon/filterkernel.h"] = 1
    known["drivercommon/printerstatus.cpp printerlink/printerport.h"] = 1
    known["statusmon/statusmonitordlg.cpp uires/programicon.h"] = 1
    bad = 0
  }
  {
    file = $0
    n = split(file, part, "/")
    from = part[1]
    if (n < 2 || !(from in allow)) next
    for (i = 2; i < n; ++i) if (part[i] == "tests" || part[i] == "fuzz") next
    while ((getline line < file) > 0) {
      if (line !~ /^[ \t]*#[ \t]*include[ \t]*["<][a-z]+\//) continue
      inc = line
      sub(/^[ \t]*#[ \t]*include[ \t]*["<]/, "", inc)
      sub(/[">].*$/, "", inc)
      to = inc
      sub(/\/.*$/, "", to)
      if (to == from || !(to in allow) && to != "testing") continue
      if (index(" " allow[from] " ", " " to " ") == 0 && !((file " " inc) in known)) {
        printf "%s: includes \"%s\" (%s may not use %s)\n", file, inc, from, to
        bad = 1
      }
    }
    close(file)
  }
  END { exit bad }
'

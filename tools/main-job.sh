#!/bin/sh
# The main job: a self-check of the stand-in machine. It makes a root, adds
# a printer queue on a TCP/IP port, writes a RAW job of a few command
# frames, lists the job and shows its bytes.
set -eu
bin="$1"
tool="$bin/v350machine"
printer="V350 Card Printer"

"$tool" init
"$tool" add-printer "$printer" --tcp IP_127.0.0.1 --host 127.0.0.1
"$tool" list-printers
"$tool" list-ports

# Command frames: lead byte (ESC or FS), opcode, two parameter bytes, the
# body length (32-bit little-endian), the body.
frames="$V350_ROOT/self-check.bin"
printf '\033S\000\000\000\000\000\000' >"$frames"
printf '\033T\001\002\014\000\000\000self-check\r\n' >>"$frames"
printf '\034E\000\000\000\000\000\000' >>"$frames"

job="$("$tool" print-raw "$printer" "$frames" --document "Self check")"
echo "$job"
id="$(echo "$job" | sed -n 's/^job \([0-9]*\):.*/\1/p')"
"$tool" list-jobs "$printer"
"$tool" dump-job "$printer" "$id"

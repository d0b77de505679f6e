#!/bin/sh
# Takes the README's pictures of the windows again from the programs as they
# are built now, each on an Xvfb of its own without a window manager:
#   tools/readme-pictures.sh [BUILD]     (default build; writes into docs/)
# Needs Xvfb, xdotool and ImageMagick's import. A window is taken once two
# captures in a row are the same (the display has caught up with the model).
set -eu
cd "$(dirname "$0")/.."
top=$(pwd)
build=$(cd "${1:-build}" && pwd)
docs="$top/docs"
for tool in Xvfb xdotool xwininfo import; do
  command -v "$tool" >/dev/null || { echo "readme-pictures: $tool is missing (apt-get install xvfb xdotool x11-utils imagemagick)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/v350-pictures-XXXXXX")
pids=""
cleanup() {
  for p in $pids; do kill "$p" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>/dev/null &
pids="$pids $!"
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
DISPLAY=":$(cat "$work/display")"
export DISPLAY V350_UI=windows V350_UI_ANSWERS=
root=$(printf '%d' "$(xwininfo -root | awk '/Window id:/ { print $4 }')")

# take TITLE FILE: the top-level window called TITLE (the newest one
# without a title for ""), once it holds still.
take() {
  id=""
  for _ in $(seq 300); do
    id=$(xdotool search --onlyvisible --maxdepth 1 --name "^$1\$" 2>/dev/null | grep -vx "$root" | tail -1) &&
      [ -n "$id" ] && break
    sleep 0.1
  done
  [ -n "$id" ] || { echo "readme-pictures: no window \"$1\"" >&2; exit 1; }
  last=""
  for _ in $(seq 60); do
    sleep 0.5
    now=$(import -window "$id" rgb:- 2>/dev/null | md5sum)
    [ "$now" = "$last" ] && break
    last=$now
  done
  import -window "$id" "$2"
  echo "readme-pictures: $1 -> ${2#"$top"/}"
}

# machine NAME: a fresh stand-in machine.
machine() {
  V350_ROOT="$work/$1"
  export V350_ROOT
  "$build/bin/v350machine" init >/dev/null
}

# sheet SCRIPT-LINES TITLE FILE: the document sheet of "V350 Card Printer"
# played up to its `wait`, then TITLE taken and the sheet ended (cancelled).
sheet() {
  printf 'answer OK no printer online\n%s\nwait\n' "$1" >"$work/script.txt"
  shot "$2" "$3" "$build/bin/v350ui" "V350 Card Printer" "$work/script.txt"
}

# monitor_start / monitor_end: the status monitor of the current machine.
monitor_start() {
  "$build/bin/TavrolinSM" >/dev/null 2>&1 &
  monitor=$!
  pids="$pids $monitor"
}
monitor_end() {
  "$build/bin/v350machine" send-pipe Tavrolinnamedpipe "ExitStatus" >/dev/null || true
  wait "$monitor" 2>/dev/null || true
}

# shot TITLE FILE PROGRAM ARGS...: PROGRAM's window TITLE, then PROGRAM ended.
shot() {
  title=$1 file=$2
  shift 2
  "$@" >/dev/null 2>&1 &
  program=$!
  take "$title" "$file"
  kill "$program"
  wait "$program" 2>/dev/null || true
}

machine sheets
"$build/bin/v350machine" add-printer "V350 Card Printer" --usb USB001 >/dev/null
monitor_start
sheetTitle="V350 Card Printer Printing Preferences"
sheet "" "$sheetTitle" "$docs/windows-card-page.png"
sheet "page 1" "$sheetTitle" "$docs/windows-graphics-page.png"
sheet "page 1
click 1414" "Detailed setting of BLACK" "$docs/windows-black-settings.png"
sheet "page 1
click 1417
select 1608 1" "" "$docs/windows-gamma.png"
# The UI plug-in's own section: the card two-sided with its front turned,
# the Graphics page after colour settings, the halftone dialog's error
# diffusion.
sheet "click 110
click 111" "$sheetTitle" "$docs/ui-card-and-ribbon.png"
sheet "page 1
select 1463 2
trackbar 1061 30
trackbar 1271 25
trackbar 1314 40" "$sheetTitle" "$docs/ui-graphics.png"
sheet "page 1
click 1414
click 1444
click 1375
select 1442 1" "Halftone Setting" "$docs/ui-halftone.png"
monitor_end

# The status monitor with a job and a warning.
machine monitor
"$build/bin/v350machine" add-printer "Card P" --usb USB001 >/dev/null
monitor_start
for _ in $(seq 50); do
  "$build/bin/v350machine" send-pipe Tavrolinnamedpipe "ShowSM/Card P/" >/dev/null 2>&1 && break
  sleep 0.1
done
"$build/bin/v350machine" add-job "Card P" --document front.bmp --owner alice --status 0x10 >/dev/null
"$build/bin/v350machine" send-pipe Tavrolinnamedpipe "UpdateStatus/Card P/1/0x45000000/0/0x57000101/0/" >/dev/null
take "Card P Status Monitor" "$docs/windows-status-monitor.png"
monitor_end

# The utility tool and the encoding tool against the simulated printer, on
# ports of their own.
machine tools
tcp=$((20000 + $$ % 20000))
udp=$((tcp + 1))
"$build/tests/simprinter-serve" --tcp-port "$tcp" --udp-port "$udp" --card '%B4111^DOE/J^2512?|;4111=2512?|' >/dev/null 2>&1 &
pids="$pids $!"
printf '[PrinterLink]\nTcpPort=%s\nUdpPort=%s\n' "$tcp" "$udp" >"$V350_ROOT/system/PrinterLink.ini"
"$build/bin/v350machine" add-printer "Card P" --tcp IP_127.0.0.1 --host 127.0.0.1 >/dev/null
shot "Card P_UtilityTool" "$docs/windows-utility-tool.png" "$build/bin/Tavrolin UtilityTool" Card P
shot "Card P Encoding Tool" "$docs/windows-encoding-tool.png" "$build/bin/TavrolinEncodingTool" Card P

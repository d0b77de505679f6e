#!/bin/sh
# The main job: on a fresh stand-in machine, add a printer queue on a USB
# port, print the sample picture as a card through the format library into
# a print job of that queue, and show the summary of the job's card data
# stream.
set -eu
bin="$1"
tool="$bin/v350machine"
printer="V350 Card Printer"

"$tool" init
"$tool" add-printer "$printer" --usb USB001
"$tool" list-printers
echo
"$bin/samplecard" --ribbon 4 --sides 1 --copies 1 --compress 1 "$printer" examples/sample-card.bmp
echo
"$tool" list-jobs "$printer"
echo
# The same card through the whole driver: the print host plays Unidrv and
# drives the render plug-in, which hands the page to the format library.
"$bin/v350print" --summary "$printer" examples/sample-card.txt

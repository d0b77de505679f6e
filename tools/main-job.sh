#!/bin/sh
# The main job: on the stand-in machine of $V350_ROOT, add a printer queue on
# a USB port (unless it is there), print the sample picture as a card through
# the format library into a print job of that queue, print the same card
# through the whole driver, show the summary of its card data stream and
# write its panels as PNG files into $V350_ROOT/card-panels.
set -eu
bin="$1"
tool="$bin/v350machine"
printer="V350 Card Printer"

"$tool" init
if ! "$tool" list-printers | cut -f1 | grep -qxF "$printer"; then
  "$tool" add-printer "$printer" --usb USB001
fi
"$tool" list-printers
echo
"$bin/samplecard" --ribbon 4 --sides 1 --copies 1 --compress 1 "$printer" examples/sample-card.bmp
echo
# The same card through the whole driver: the print host plays Unidrv and
# drives the render plug-in, which hands the page to the format library.
"$bin/v350print" --summary "$printer" examples/sample-card.txt
echo
"$tool" list-jobs "$printer"
echo
# The newest job's panels as pictures.
job="$("$tool" list-jobs "$printer" | awk 'NR > 1 { id = $1 } END { print id }')"
"$bin/v350print" --show-job "$printer" "$job" --panels "$V350_ROOT/card-panels"
echo
echo "The stand-in machine is kept in $V350_ROOT. To look at it again:"
echo "  export V350_ROOT='$V350_ROOT'"
echo "  $tool list-jobs \"$printer\""
echo "  $bin/v350print --show-job \"$printer\" $job"

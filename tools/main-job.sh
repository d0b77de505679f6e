#!/bin/sh
# The main job: a self-check of the stand-in machine.
set -eu
bin="$1"
echo "stand-in machine at $V350_ROOT"
echo "(the self-check arrives with the spooler stand-in)"

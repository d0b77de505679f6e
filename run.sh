#!/bin/sh
# Set-up and run on Debian 12: "./run.sh main" builds and runs the main job,
# "./run.sh tests" builds and runs the tests. Extra CMake arguments can be
# given in V350_CMAKE_ARGS, the build folder in V350_BUILD_DIR, the number of
# parallel build jobs in V350_JOBS (default: all cores) and of test jobs in
# V350_TEST_JOBS (default: four a build job, as most tests wait on the clock).
# The main job's stand-in machine is $V350_ROOT when set, else a new folder
# under $TMPDIR that is kept and named at the end.
set -eu
cd "$(dirname "$0")"
what="${1:-}"
case "$what" in
  main|tests) ;;
  *) echo "usage: $0 main|tests" >&2; exit 2 ;;
esac

packages="build-essential cmake ninja-build pkg-config liblcms2-dev liblzo2-dev libgtest-dev libgmock-dev libbenchmark-dev libpng-dev libfreetype-dev libfontconfig-dev fonts-dejavu-core fonts-liberation2 libfltk1.3-dev xvfb fonts-wqy-microhei lld"
missing=""
for p in $packages; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
if [ -n "$missing" ]; then
  if [ "$(id -u)" = 0 ]; then
    apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq $missing
  else
    echo "Missing packages. Run this once, then run $0 $what again:"
    echo "  sudo apt-get install -y$missing"
    exit 1
  fi
fi

build="${V350_BUILD_DIR:-build}"
jobs="${V350_JOBS:-$(nproc 2>/dev/null || echo 2)}"
# shellcheck disable=SC2086
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${V350_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "$jobs"

if [ "$what" = tests ]; then
  ctest --test-dir "$build" --output-on-failure -j "${V350_TEST_JOBS:-$((jobs * 4))}"
  exit $?
fi

# The main job runs on the stand-in machine of $V350_ROOT, else on a fresh
# one that is kept for a look at the job afterwards.
if [ -z "${V350_ROOT:-}" ]; then
  V350_ROOT="$(mktemp -d "${TMPDIR:-/tmp}/v350-main-XXXXXX")/machine"
fi
export V350_ROOT
sh tools/main-job.sh "$build/bin"

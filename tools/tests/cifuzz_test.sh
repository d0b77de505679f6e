#!/bin/sh
# .ci/fuzz with a stand-in cmake and stand-in fuzz programs: it builds only the
# targets named, keeps each corpus it grew and adds the seeds, leaves the
# other targets' corpora alone, and refuses a target without its FUZZING.md
# row before building anything.
set -eu
src=$(cd "$(dirname "$0")/../.." && pwd)
t=$(mktemp -d "${TMPDIR:-/tmp}/v350-cifuzz-XXXXXX")
trap 'rm -rf "$t"' EXIT
mkdir -p "$t/bin" "$t/seeds/a" "$t/seeds/b"
echo seed > "$t/seeds/a/seed-a"
echo seed > "$t/seeds/b/seed-b"
cat > "$t/bin/cmake" <<'FAKE'
#!/bin/sh
# configure: -S . -B BUILD ...; build: --build BUILD --target T... -j N
if [ "$1" = -S ]; then
  mkdir -p "$4/fuzz"
  printf '%s\n' "profile_fuzz $FAKE_SEEDS/a $FAKE_SEEDS/dict" "registry_fuzz $FAKE_SEEDS/b $FAKE_SEEDS/dict" \
    "unlisted_fuzz $FAKE_SEEDS/b $FAKE_SEEDS/dict" > "$4/fuzz/targets.txt"
  exit 0
fi
build=$2
shift 3
while [ "$1" != -j ]; do
  echo "$1" >> "$FAKE_BUILT"
  # The program marks the corpus it was given (its last argument).
  printf '#!/bin/sh\nfor a; do last=$a; done\ntouch "$last/ran"\n' > "$build/fuzz/$1"
  chmod +x "$build/fuzz/$1"
  shift
done
FAKE
chmod +x "$t/bin/cmake"
export PATH="$t/bin:$PATH" FAKE_SEEDS="$t/seeds" FAKE_BUILT="$t/built"
build="$t/build"
mkdir -p "$build/fuzz/corpus/profile_fuzz" "$build/fuzz/corpus/registry_fuzz"
echo grown > "$build/fuzz/corpus/profile_fuzz/grown-a"
echo grown > "$build/fuzz/corpus/registry_fuzz/grown-b"
fail() { echo "FAIL: $*"; exit 1; }

FUZZ_TARGETS=profile_fuzz "$src/.ci/fuzz" "$build" >/dev/null
[ "$(cat "$t/built")" = profile_fuzz ] || fail "built: $(cat "$t/built") (only profile_fuzz was named)"
for f in grown-a seed-a ran; do
  [ -e "$build/fuzz/corpus/profile_fuzz/$f" ] || fail "profile_fuzz's corpus lacks $f"
done
[ -e "$build/fuzz/corpus/registry_fuzz/grown-b" ] || fail "registry_fuzz's corpus was removed"
[ ! -e "$build/fuzz/corpus/registry_fuzz/ran" ] || fail "registry_fuzz ran, though not named"

: > "$t/built"
if FUZZ_TARGETS=unlisted_fuzz "$src/.ci/fuzz" "$build" >/dev/null 2>"$t/err"; then fail "a target without its FUZZING.md row passed"; fi
grep -q unlisted_fuzz "$t/err" || fail "the refusal does not name the target: $(cat "$t/err")"
[ ! -s "$t/built" ] || fail "built before the refusal: $(cat "$t/built")"
echo "ok"

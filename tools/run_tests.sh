#!/usr/bin/env bash
# Runs every test suite against the distribution wheel, in this order: builds the wheel
# (tools/build_wheel.sh; after tools/setup.sh only what changed since is rebuilt) with the C++ unit
# tests in the same build tree and runs those (ctest); checks the wheel with abi3audit; runs pytest
# with the wheel installed into a fresh virtual environment build/venv-X.Y of each interpreter
# found (the current one, and every other CPython 3.9-3.13 that pyenv lists, one per minor version);
# then, on the current interpreter alone, the leak check (a few minutes) and the fuzz harnesses
# (bounded runs; their corpora in build/fuzz/corpus are kept from run to run); last, pytest and the
# fuzz corpora again against a build with AddressSanitizer and UndefinedBehaviorSanitizer.
#
# The current interpreter is $PYTHON if set, else the project's .venv that tools/setup.sh makes,
# else python3; it builds the wheels and needs the build tools and the test extra (tools/setup.sh),
# and its scripts directory goes first on the PATH (the CMake that pip installed runs ctest).
#
#   tools/run_tests.sh            everything (what .ci/run runs)
#   tools/run_tests.sh --quick    the wheel, the C++ unit tests and pytest on the current
#                                 interpreter only, in build/venv-X.Y kept from the last run
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
if [ -z "${PYTHON:-}" ]; then
  if [ -x .venv/bin/python ]; then PYTHON=$root/.venv/bin/python; else PYTHON=python3; fi
fi
export PYTHON
PATH="$("$PYTHON" -c 'import sysconfig; print(sysconfig.get_path("scripts"))'):$PATH"
jobs=$(nproc 2>/dev/null || echo 2)
quick=0
case "${1:-}" in
  --quick) quick=1 ;;
  "") ;;
  *) echo "usage: $0 [--quick]" >&2; exit 2 ;;
esac

pip_install() { "$1" -m pip install -q --disable-pip-version-check "${@:2}"; }
# A virtual environment of interpreter $1 in $2 with wheel $3 and the test dependencies; kept
# (the wheel reinstalled) with $4 = reuse, made afresh otherwise.
venv_with() {
  if [ "${4:-}" != reuse ] || [ ! -x "$2/bin/python" ]; then
    rm -rf "$2"
    "$1" -m venv "$2"
  fi
  pip_install "$2/bin/python" "$3[test]"
  pip_install "$2/bin/python" --force-reinstall --no-deps "$3"
}
run_pytest() { (cd bindings/python/tests && "$root/$1/bin/python" -m pytest -q -p no:cacheprovider "${@:2}" .); }

echo "== distribution wheel"
wheel=$(bash tools/build_wheel.sh --with-tests | tail -n 1)
echo "$wheel"

echo "== C++ unit tests"
ctest --test-dir build/release --output-on-failure -j "$jobs"

current=$("$PYTHON" -c 'import sys; print("%d.%d" % sys.version_info[:2])')
if [ "$quick" = 1 ]; then
  echo "== pytest on Python $current"
  venv_with "$(command -v "$PYTHON")" "build/venv-$current" "$wheel" reuse
  run_pytest "build/venv-$current"
  exit 0
fi

"$PYTHON" -m abi3audit --strict --assume-minimum-abi3 3.9 "$wheel"

# One interpreter per minor version: the current one, then pyenv's for the other versions.
interpreters=("$(command -v "$PYTHON")")
versions=" $current "
if command -v pyenv >/dev/null; then
  for v in $(pyenv versions --bare); do
    case "$v" in */*) continue ;; esac
    minor=${v%.*}
    case "$minor" in 3.9|3.10|3.11|3.12|3.13) ;; *) continue ;; esac
    case "$versions" in *" $minor "*) continue ;; esac
    versions+="$minor "
    interpreters+=("$(pyenv root)/versions/$v/bin/python")
  done
fi

for py in "${interpreters[@]}"; do
  version=$("$py" -c 'import sys; print("%d.%d" % sys.version_info[:2])')
  echo "== pytest on Python $version"
  venv_with "$py" "build/venv-$version" "$wheel"
  run_pytest "build/venv-$version"
done
venv="build/venv-$current"

echo "== leak check on Python $current"
run_pytest "$venv" -s --leaks

echo "== fuzzing on Python $current"
pip_install "$venv/bin/python" "$wheel[fuzz]"
# The corpora stay, so that each run starts from what the earlier ones found; a finding is reported
# by the run that makes it.
rm -rf build/fuzz/findings build/fuzz/*.log
"$venv/bin/python" fuzz/run.py --seconds 20 --workdir build/fuzz

echo "== pytest against a build with AddressSanitizer and UndefinedBehaviorSanitizer"
rm -rf build/dist-sanitize
"$PYTHON" -m pip wheel -q --disable-pip-version-check --no-build-isolation --no-deps -w build/dist-sanitize \
  -Ccmake.define.ZELVOR_SANITIZE=address,undefined -Cbuild-dir=build/sanitize .
sanitized_wheel=$(ls build/dist-sanitize/zelvor_core-*.whl)
venv_with "$(command -v "$PYTHON")" build/venv-sanitize "$sanitized_wheel"
preload="$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libubsan.so)"
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
LD_PRELOAD="$preload" PYTHONMALLOC=malloc ZELVOR_SANITIZED=1 run_pytest build/venv-sanitize

echo "== fuzzing against the sanitizer build, from the corpora found above"
pip_install build/venv-sanitize/bin/python "$sanitized_wheel[fuzz]"
LD_PRELOAD="$preload" PYTHONMALLOC=malloc build/venv-sanitize/bin/python fuzz/run.py --seconds 10 --workdir build/fuzz

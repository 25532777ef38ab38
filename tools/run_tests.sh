#!/usr/bin/env bash
# Runs every test suite: the C++ unit tests, then one abi3 wheel checked by abi3audit and tested
# with pytest under every CPython 3.9-3.13 that pyenv has (or the current python3 without pyenv),
# the suite once more against a build with AddressSanitizer and UndefinedBehaviorSanitizer, and on
# the current interpreter alone the leak check (a few minutes) and the fuzz harnesses (bounded runs,
# first on the release build, then their corpora again on the sanitizer build).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
PYTHON=${PYTHON:-python3}
jobs=$(nproc 2>/dev/null || echo 2)

echo "== C++ unit tests"
cmake -S . -B build/cpp -G Ninja -DZELVOR_BUILD_TESTS=ON -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/cpp -j "$jobs"
ctest --test-dir build/cpp --output-on-failure -j "$jobs"

echo "== wheel"
rm -rf build/dist
"$PYTHON" -m pip wheel -q --disable-pip-version-check --no-build-isolation --no-deps -w build/dist .
wheel=$(ls build/dist/zelvor_core-*-cp39-abi3-*.whl)
"$PYTHON" -m abi3audit --strict --assume-minimum-abi3 3.9 "$wheel"

interpreters=()
if command -v pyenv >/dev/null; then
  for v in $(pyenv versions --bare); do
    case "$v" in 3.9.*|3.10.*|3.11.*|3.12.*|3.13.*) interpreters+=("$(pyenv root)/versions/$v/bin/python") ;; esac
  done
fi
[ ${#interpreters[@]} -gt 0 ] || interpreters=("$(command -v "$PYTHON")")

current=$("$PYTHON" -c 'import sys; print("%d.%d" % sys.version_info[:2])')
for py in "${interpreters[@]}"; do
  version=$("$py" -c 'import sys; print("%d.%d" % sys.version_info[:2])')
  echo "== pytest on Python $version"
  venv="build/venv-$version"
  rm -rf "$venv"
  "$py" -m venv "$venv"
  "$venv/bin/python" -m pip install -q --disable-pip-version-check pytest hypothesis cryptography
  "$venv/bin/python" -m pip install -q --disable-pip-version-check --no-deps "$wheel"
  (cd bindings/python/tests && "$root/$venv/bin/python" -m pytest -q -p no:cacheprovider .)
done
venv="build/venv-$current"
if [ ! -x "$venv/bin/python" ]; then
  "$PYTHON" -m venv "$venv"
  "$venv/bin/python" -m pip install -q --disable-pip-version-check pytest hypothesis cryptography
  "$venv/bin/python" -m pip install -q --disable-pip-version-check --no-deps "$wheel"
fi

echo "== leak check on Python $current"
(cd bindings/python/tests && "$root/$venv/bin/python" -m pytest -q -s -p no:cacheprovider --leaks .)

echo "== fuzzing on Python $current"
"$venv/bin/python" -m pip install -q --disable-pip-version-check atheris
rm -rf build/fuzz
"$venv/bin/python" fuzz/run.py --seconds 20 --workdir build/fuzz

echo "== pytest against a build with AddressSanitizer and UndefinedBehaviorSanitizer"
rm -rf build/dist-sanitize build/venv-sanitize
"$PYTHON" -m pip wheel -q --disable-pip-version-check --no-build-isolation --no-deps -w build/dist-sanitize \
  -Ccmake.define.ZELVOR_SANITIZE=address,undefined -Cbuild-dir=build/sanitize .
"$PYTHON" -m venv build/venv-sanitize
build/venv-sanitize/bin/python -m pip install -q --disable-pip-version-check pytest hypothesis cryptography
build/venv-sanitize/bin/python -m pip install -q --disable-pip-version-check --no-deps build/dist-sanitize/*.whl
preload="$(g++ -print-file-name=libasan.so) $(g++ -print-file-name=libubsan.so)"
(cd bindings/python/tests &&
  LD_PRELOAD="$preload" PYTHONMALLOC=malloc ZELVOR_SANITIZED=1 \
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  "$root/build/venv-sanitize/bin/python" -m pytest -q -p no:cacheprovider .)

echo "== fuzzing against the sanitizer build, from the corpora found above"
build/venv-sanitize/bin/python -m pip install -q --disable-pip-version-check atheris
LD_PRELOAD="$preload" PYTHONMALLOC=malloc \
  ASAN_OPTIONS=detect_leaks=0:abort_on_error=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  build/venv-sanitize/bin/python fuzz/run.py --seconds 10 --workdir build/fuzz

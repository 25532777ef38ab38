#!/usr/bin/env bash
# Installs the system libraries and Python tools, then builds and installs zelvor_core into the
# current Python interpreter.
set -euo pipefail
cd "$(dirname "$0")/.."

APT_PACKAGES=(g++ pkg-config libsecp256k1-dev libssl-dev libpcre2-dev libre2-dev libgtest-dev)
if command -v apt-get >/dev/null; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  missing=()
  for p in "${APT_PACKAGES[@]}"; do dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p"); done
  if [ ${#missing[@]} -gt 0 ]; then
    $sudo apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}"
  fi
fi

PYTHON=${PYTHON:-python3}
"$PYTHON" -m pip install -q --disable-pip-version-check \
  "scikit-build-core>=0.10" "cmake>=3.26" ninja pytest hypothesis cryptography abi3audit
"$PYTHON" -m pip install -q --disable-pip-version-check --no-build-isolation --force-reinstall --no-deps .

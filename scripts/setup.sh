#!/usr/bin/env bash
# Installs the Debian packages the build needs, only when some are missing.
# Usage: scripts/setup.sh [--bench] [--clang]
#   --bench adds OpenCV for the side-by-side tools, --clang the clang compiler and clang-tidy
# Everything it prints goes to the standard error stream (apt's own output to
# a log shown when it fails), so that the standard output of ./vexlune stays
# the tool's results. CLI11 and nlohmann-json serve the command-line host
# only; the module itself links neither.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  libboost-dev libboost-serialization-dev libboost-thread-dev
  libboost-filesystem-dev libboost-system-dev
  libjpeg-dev libpng-dev zlib1g-dev libtbb-dev
  opencv-data
  libgtest-dev libgmock-dev libbenchmark-dev
  libcli11-dev nlohmann-json3-dev
)
for option in "$@"; do
  case "$option" in
    --bench) packages+=(libopencv-dev) ;;
    --clang) packages+=(clang clang-tidy) ;;
    *) echo "usage: scripts/setup.sh [--bench] [--clang]" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done

if (( ${#missing[@]} )); then
  echo "Installing: ${missing[*]}" >&2
  sudo_cmd=()
  if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
  log="$(mktemp -t vexlune-setup.XXXXXX.log)"
  if ! { "${sudo_cmd[@]}" apt-get update -qq &&
         DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
    tail -n 40 "$log" >&2
    echo "Installing the packages failed; the whole log is $log" >&2
    exit 1
  fi
  rm -f "$log"
fi

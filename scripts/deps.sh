#!/usr/bin/env bash
# Installs the Debian packages KE-LO builds and tests with, only those that
# are missing, so a second run costs a few dpkg queries.
set -euo pipefail

# Qt's CMake packages need libqt6opengl6-dev beside qt6-charts-dev (Charts
# depends on OpenGL), and qt6-qpa-plugins holds the offscreen and xcb
# platforms. The Japanese captions and dictionary names need a CJK font;
# without one they render as empty boxes. FFTW is the exact transform of the
# edge MTF (the compatibility FFT keeps the original windows' results).
# nettle-dev gives the de-identifier its HMAC-SHA-256; dcmtk and
# python3-pydicom read written files back in the tests (de-identified
# copies, DRC copies of compressed inputs) and make the DICOM fixtures.
# GDCM decodes compressed pixel data and zlib inflates deflated data sets;
# gdcmconv (libgdcm-tools) is the decoder the compressed-load benchmark
# compares with.
KELO_PACKAGES=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-charts-dev libqt6opengl6-dev qt6-qpa-plugins
  fontconfig fonts-ipafont-gothic
  libgtest-dev libbenchmark-dev
  libfftw3-dev
  nettle-dev
  xvfb xauth
  dcmtk python3-pydicom
  python3
  dpkg-dev
  libgdcm-dev zlib1g-dev libgdcm-tools
)

kelo_install_missing() {
  local missing=()
  local p
  for p in "$@"; do
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
      missing+=("$p")
    fi
  done
  if [ "${#missing[@]}" -eq 0 ]; then
    return 0
  fi
  echo "Installing: ${missing[*]}"
  local sudo=()
  if [ "$(id -u)" -ne 0 ]; then
    sudo=(sudo)
  fi
  "${sudo[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

kelo_install_missing "${KELO_PACKAGES[@]}"

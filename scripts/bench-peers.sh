#!/usr/bin/env bash
# Measures KE-LO beside the libraries a user would otherwise script (OpenCV's
# box filter, FFTW, dcmtk's parser, a plain C++ load) and rewrites the peer
# table of BENCHMARKS.md from that one run.
#
# The peers are for the benchmarks only: this script installs them
# (libopencv-dev, libfftw3-dev, libdcmtk-dev) when they are missing; the
# product and the tests neither need nor link them, so scripts/deps.sh
# leaves them out.
#
#   scripts/bench-peers.sh [build folder, default build-bench]
#
# An existing folder keeps its configuration (it must be a Release build).
#
# Set KELO_BENCH_NO_INSTALL=1 to skip the installation, KELO_THREADS to cap
# the threads KE-LO's passes use.
set -euo pipefail

root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build-bench}"
out="$build/peer-results"

if [ "${KELO_BENCH_NO_INSTALL:-0}" != 1 ]; then
  # shellcheck source=deps.sh
  source "$root/scripts/deps.sh"
  kelo_install_missing libopencv-dev libfftw3-dev libdcmtk-dev
fi

if [ -f "$build/CMakeCache.txt" ]; then
  # A folder of its own: configured again, so newly installed peers are found.
  cmake "$build" >/dev/null
else
  # Only what the benchmarks need.
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKELO_BUILD_GUI=OFF -DKELO_BUILD_TESTS=OFF >/dev/null
fi
cmake --build "$build" -j2 --target bench_drc bench_nps1d bench_nps2d bench_load bench_dump

mkdir -p "$out"
run() {  # program, filter
  "$build/bench/$1" --benchmark_filter="$2" --benchmark_format=json --benchmark_out="$out/$1.json" \
    --benchmark_out_format=json >/dev/null
}
load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
started="$(date -u '+%Y-%m-%d %H:%M UTC')"
run bench_drc 'BM_DrcVsOpenCvBlur'
run bench_nps2d 'BM_Nps2dVsFftw'
run bench_nps1d 'BM_Nps1dVsFftw'
run bench_dump 'BM_DumpVsDcmtk'
run bench_load 'BM_LoadVsPlainRoad'
load_after="$(cut -d' ' -f1-3 /proc/loadavg)"

python3 "$root/tools/bench/peer_table.py" --results "$out" --markdown "$root/BENCHMARKS.md" \
  --started "$started" --load-before "$load_before" --load-after "$load_after" \
  --machine "$(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p' | head -1)"
echo "BENCHMARKS.md: peer table rewritten from $out"

#!/usr/bin/env bash
# Stacking benchmark (not run by CI): makes a synthetic set of mono frames with known truth, stacks
# it with `orvella-bench stack`, and prints wall time, peak memory and the stack's accuracy against
# the truth (residual RMS in the covered interior next to the ideal sigma/sqrt(frames), and the
# largest registration error). Accuracy is judged against the synthetic truth only.
#
#   bench/stack_bench.sh [BUILD_DIR] [COUNT] [WIDTH] [HEIGHT]
# Defaults: build-run, 40 frames of 3000 x 2000 16-bit pixels.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build-run}"
count="${2:-40}"
width="${3:-3000}"
height="${4:-2000}"
tool="$build/bench/orvella-bench"
python=/usr/bin/python3
[ -x "$tool" ] || { echo "orvella-bench not found in $build (build the orvella-bench target)" >&2; exit 2; }

work="$(mktemp -d "${TMPDIR:-/tmp}/orvella-stack-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
stars=$(( width * height / 20000 ))
echo "making $count frames of ${width}x${height} with $stars stars in $work" >&2
PYENV_VERSION=system "$python" "$here/../tests/fixtures/stacking_run_frames.py" --out "$work/set" \
    --count "$count" --width "$width" --height "$height" --stars "$stars" --bitpix 16 --sigma 12 \
    --sky 800 --trail-frame $(( count / 2 )) --shift 12

frames=("$work"/set/frame_*.fits)
start=$(date +%s.%N)
if [ -x /usr/bin/time ]; then
    /usr/bin/time -v "$tool" stack --out "$work/stack.fits" "${frames[@]}" >"$work/run.jsonl" 2>"$work/run.err"
    peak=$(grep "Maximum resident set size" "$work/run.err" | awk '{print $NF}')
    peak_mib=$(awk -v k="$peak" 'BEGIN { printf "%.1f", k / 1024 }')
else
    "$tool" stack --out "$work/stack.fits" "${frames[@]}" >"$work/run.jsonl" 2>"$work/run.err"
    peak_mib=$(tail -1 "$work/run.jsonl" | PYENV_VERSION=system "$python" -c 'import json,sys; print(json.load(sys.stdin)["peakMemoryMiB"])')
fi
end=$(date +%s.%N)

PYENV_VERSION=system "$python" - "$work" "$start" "$end" "$peak_mib" <<'PY'
import json, math, sys
import numpy as np
from astropy.io import fits
work, start, end, peak = sys.argv[1], float(sys.argv[2]), float(sys.argv[3]), sys.argv[4]
lines = [json.loads(l) for l in open(work + "/run.jsonl")]
summary, frames = lines[-1], lines[:-1]
truth_info = {}
shifts = {}
for line in open(work + "/set/truth.txt"):
    p = line.split()
    if p[0] == "shift":
        shifts[int(p[1])] = (float(p[2]), float(p[3]))
    else:
        truth_info[p[0]] = p[1:]
w, h = int(truth_info["width"][0]), int(truth_info["height"][0])
sigma = float(truth_info["sigma"][0])
truth = np.fromfile(work + "/set/truth.f32", "<f4").reshape(h, w).astype(np.float64)
stack = fits.getdata(work + "/stack.fits").astype(np.float64)
margin = 20
d = (stack - truth)[margin:h - margin, margin:w - margin]
rms = math.sqrt(float((d ** 2).mean()))
used = summary["usedFrames"]
shift_error = max(max(abs(f["shiftX"] - shifts[k][0]), abs(f["shiftY"] - shifts[k][1]))
                  for k, f in enumerate(frames) if f["used"])
print("frames           %d used of %d" % (used, len(frames)))
print("wall time        %.2f s (stacking %.2f s)" % (end - start, summary["stackSeconds"]))
print("peak memory      %s MiB" % peak)
print("residual RMS     %.3f ADU (ideal sigma/sqrt(n) %.3f, ratio %.2f)" % (rms, sigma / math.sqrt(used), rms / (sigma / math.sqrt(used))))
print("residual mean    %.3f ADU" % float(d.mean()))
print("shift error max  %.4f px" % shift_error)
print("timings          " + ", ".join("%s %.2f s" % kv for kv in sorted(summary["timings"].items())))
PY

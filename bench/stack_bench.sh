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
# One run per path: the processor, then the GPU engine (PoCL stands in when no GPU is present).
run_stack() {
    local label="$1"; shift
    local t0 t1 peak
    t0=$(date +%s.%N)
    if [ -x /usr/bin/time ]; then
        /usr/bin/time -v "$@" "$tool" stack --out "$work/$label.fits" "${frames[@]}" ${EXTRA:-} >"$work/$label.jsonl" 2>"$work/$label.err" || true
        peak=$(grep "Maximum resident set size" "$work/$label.err" | awk '{print $NF}')
        peak=$(awk -v k="$peak" 'BEGIN { printf "%.1f", k / 1024 }')
    else
        "$tool" stack --out "$work/$label.fits" "${frames[@]}" ${EXTRA:-} >"$work/$label.jsonl" 2>"$work/$label.err" || true
        peak=$(tail -1 "$work/$label.jsonl" | PYENV_VERSION=system "$python" -c 'import json,sys; print(json.load(sys.stdin)["peakMemoryMiB"])')
    fi
    t1=$(date +%s.%N)
    echo "$t0 $t1 $peak" >"$work/$label.wall"
}
EXTRA= run_stack cpu
EXTRA=--gpu ORVELLA_OPENCL_CPU="${ORVELLA_OPENCL_CPU:-1}" run_stack gpu env ORVELLA_OPENCL_CPU="${ORVELLA_OPENCL_CPU:-1}"

PYENV_VERSION=system "$python" - "$work" <<'PY'
import json, math, sys
import numpy as np
from astropy.io import fits
work = sys.argv[1]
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
margin = 20
columns = {}
for label in ("cpu", "gpu"):
    try:
        lines = [json.loads(l) for l in open(work + "/" + label + ".jsonl")]
        summary, frames = lines[-1], lines[:-1]
        if "error" in summary:
            columns[label] = {"error": summary["error"]}
            continue
        start, end, peak = open(work + "/" + label + ".wall").read().split()
        stack = fits.getdata(work + "/" + label + ".fits").astype(np.float64)
        d = (stack - truth)[margin:h - margin, margin:w - margin]
        rms = math.sqrt(float((d ** 2).mean()))
        used = summary["usedFrames"]
        shift_error = max(max(abs(f["shiftX"] - shifts[k][0]), abs(f["shiftY"] - shifts[k][1]))
                          for k, f in enumerate(frames) if f["used"])
        columns[label] = {
            "frames": "%d of %d" % (used, len(frames)),
            "wall time s": "%.2f" % (float(end) - float(start)),
            "stacking s": "%.2f" % summary["stackSeconds"],
            "peak MiB": peak,
            "residual RMS": "%.3f" % rms,
            "ideal RMS": "%.3f" % (sigma / math.sqrt(used)),
            "residual mean": "%.3f" % float(d.mean()),
            "shift error px": "%.4f" % shift_error,
            "accelerator": next((n for n in summary["notes"] if n.startswith("GPU accelerator")), "processor"),
        }
        columns[label]["timings"] = summary["timings"]
    except (OSError, ValueError, KeyError, IndexError) as e:
        columns[label] = {"error": str(e)}
rows = ["frames", "wall time s", "stacking s", "peak MiB", "residual RMS", "ideal RMS", "residual mean",
        "shift error px", "accelerator", "error"]
print("%-16s %-22s %s" % ("", "processor", "GPU"))
for r in rows:
    a, b = columns["cpu"].get(r), columns["gpu"].get(r)
    if a is None and b is None:
        continue
    print("%-16s %-22s %s" % (r, a if a is not None else "-", b if b is not None else "-"))
for label in ("cpu", "gpu"):
    t = columns[label].get("timings")
    if t:
        print("%s timings: " % label + ", ".join("%s %.2f s" % kv for kv in sorted(t.items())))
PY

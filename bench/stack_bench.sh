#!/usr/bin/env bash
# Stacking benchmark (not run by CI): makes a synthetic set of 16-bit mono frames with a noise-free
# truth (Gaussian stars of FWHM 3 px, sky 500 ADU, white noise sigma 20 ADU, shifts of +-20 px and
# rotations of +-0.3 degrees, the first frame the reference), stacks it with `orvella-bench stack`
# on the processor and on the GPU path (PoCL stands in when no GPU is present), and prints wall
# time, peak memory, the per-stage timings and the stack's accuracy against the truth: the false
# sky surface (medians of stack - truth in 64 x 64 blocks: rms about their mean, peak to peak, the
# smooth degree-2 part and the mean offset) and the noise of b x b block sums divided by b on
# star-free blocks next to the ideal sigma/sqrt(frames). "processor s" is the user and system time
# of all threads: on a machine shared with other work it shows the cost better than the wall time.
# The processor path calibrates each frame and finds its stars in its read-ahead, while the frame
# before it is aligned and resampled: its "1 read (waiting)", "1 calibrate" and "1 stars" stages
# count only what the run's own thread still waited for.
#
#   bench/stack_bench.sh [BUILD_DIR] [COUNT] [WIDTH] [HEIGHT] [SET_DIR]
# Defaults: build-run, 40 frames of 3000 x 2000. A SET_DIR that already holds a set of the same
# size is reused (the page cache then serves the frames warm); otherwise a temporary one is made.
# PATHS=cpu (or gpu) runs one path only. SEED=N makes another noise realisation (default 1).
# CPU_ARGS passes more options to the processor run (e.g. "--kept-mib 0" keeps no resampled frame
# between the passes, "--kept-mib 100000" keeps all of them whatever the page cache allows).
# Each block-sum noise figure carries its standard error: with a few hundred star-free 64 x 64
# blocks the b = 64 figure of one set scatters by about 2.5 % from set to set, so compare sets
# of several seeds before reading a few per cent into it.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build-run}"
count="${2:-40}"
width="${3:-3000}"
height="${4:-2000}"
set_dir="${5:-}"
seed="${SEED:-1}"
tool="$build/bench/orvella-bench"
python=/usr/bin/python3
[ -x "$tool" ] || { echo "orvella-bench not found in $build (build the orvella-bench target)" >&2; exit 2; }

work="$(mktemp -d "${TMPDIR:-/tmp}/orvella-stack-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
if [ -z "$set_dir" ]; then set_dir="$work/set"; fi
if ! grep -qx "count $count" "$set_dir/truth.txt" 2>/dev/null || ! grep -qx "width $width" "$set_dir/truth.txt" ||
   ! grep -qx "height $height" "$set_dir/truth.txt" || [ "$(cat "$set_dir/seed" 2>/dev/null || echo 1)" != "$seed" ]; then
    echo "making $count frames of ${width}x${height} in $set_dir" >&2
    PYENV_VERSION=system "$python" "$here/../tests/fixtures/stack_truth_frames.py" --out "$set_dir" \
        --count "$count" --width "$width" --height "$height" --sigma 20 --sky 500 --fwhm 3 --shift 20 --angle 0.3 --seed "$seed"
    echo "$seed" >"$set_dir/seed"
fi
frames=("$set_dir"/frame_*.fits)
cat "${frames[@]}" >/dev/null  # warm page cache

run_stack() {
    local label="$1"; shift
    local t0 t1 peak
    t0=$(date +%s.%N)
    /usr/bin/time -v "$@" "$tool" stack --out "$work/$label.fits" "${frames[@]}" ${EXTRA:-} >"$work/$label.jsonl" 2>"$work/$label.err" || true
    t1=$(date +%s.%N)
    peak=$(grep "Maximum resident set size" "$work/$label.err" | awk '{printf "%.1f", $NF / 1024}')
    cpu=$(grep -E "(User|System) time" "$work/$label.err" | awk '{s += $NF} END {printf "%.1f", s}')
    echo "$t0 $t1 ${peak:-0} ${cpu:-0}" >"$work/$label.wall"
}
echo "load average before the runs: $(cut -d' ' -f1-3 /proc/loadavg)"
case "${PATHS:-cpu gpu}" in *cpu*) EXTRA="${CPU_ARGS:-}" run_stack cpu ;; esac
case "${PATHS:-cpu gpu}" in *gpu*) EXTRA=--gpu run_stack gpu env ORVELLA_OPENCL_CPU="${ORVELLA_OPENCL_CPU:-1}" ;; esac
echo "load average after the runs: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"

PYENV_VERSION=system "$python" - "$work" "$set_dir" <<'PY'
import json, math, os, sys
import numpy as np
from astropy.io import fits
work, set_dir = sys.argv[1], sys.argv[2]
info, stars = {}, []
for line in open(set_dir + "/truth.txt"):
    p = line.split()
    if p[0] == "star":
        stars.append((float(p[1]), float(p[2])))
    elif p[0] == "frame":
        info.setdefault("shift", []).append(max(abs(float(p[2])), abs(float(p[3]))))
    else:
        info[p[0]] = p[1:]
w, h = int(info["width"][0]), int(info["height"][0])
sigma = float(info["sigma"][0])
fwhm = float(info["fwhm"][0])
truth = np.fromfile(set_dir + "/truth.f32", "<f4").reshape(h, w).astype(np.float64)
margin = int(math.ceil(max(info["shift"]) + 0.006 * max(w, h) + 8))
star_mask = np.zeros((h, w), bool)
keep = int(3 * fwhm + 4)
for x, y in stars:
    star_mask[max(0, int(y) - keep):int(y) + keep + 1, max(0, int(x) - keep):int(x) + keep + 1] = True

def blocks(a, b):
    a = a[margin:h - margin, margin:w - margin]
    ny, nx = a.shape[0] // b, a.shape[1] // b
    return a[:ny * b, :nx * b].reshape(ny, b, nx, b).swapaxes(1, 2).reshape(ny, nx, b * b)

def surface(d):
    med = np.nanmedian(blocks(d, 64), axis=2)
    ny, nx = med.shape
    v, u = np.mgrid[0:ny, 0:nx]
    u, v, z = (2.0 * u.ravel() + 1) / nx - 1, (2.0 * v.ravel() + 1) / ny - 1, med.ravel()
    ok = np.isfinite(z)
    A = np.stack([np.ones_like(u), u, v, u * u, u * v, v * v], 1)[ok]
    coef = np.linalg.lstsq(A, z[ok], rcond=None)[0]
    fit = A @ coef
    return z[ok].mean(), z[ok].std(), np.ptp(z[ok]), fit.std()

rows = []
for label in ("cpu", "gpu"):
    if not os.path.exists(work + "/" + label + ".jsonl"):
        continue
    col = {}
    try:
        lines = [json.loads(l) for l in open(work + "/" + label + ".jsonl")]
        summary = lines[-1]
        if "error" in summary:
            raise ValueError(summary["error"])
        start, end, peak, cpu = open(work + "/" + label + ".wall").read().split()
        n = summary["usedFrames"]
        stack = fits.getdata(work + "/" + label + ".fits").astype(np.float64)
        d = stack - truth
        offset, rms, p2p, smooth = surface(d)
        col["frames"] = "%d of %d" % (n, len(lines) - 1)
        col["wall time s"] = "%.2f" % (float(end) - float(start))
        col["stacking s"] = "%.2f" % summary["stackSeconds"]
        col["processor s"] = cpu
        col["peak MiB"] = peak
        col["surface rms"] = "%.3f" % rms
        col["surface p-p"] = "%.3f" % p2p
        col["smooth part"] = "%.3f" % smooth
        col["mean offset"] = "%.3f" % offset
        ideal = sigma / math.sqrt(n)
        free = ~star_mask
        for b in (1, 4, 16, 32, 64):
            s = blocks(np.where(free, d, np.nan), b)
            whole = np.isfinite(s).all(axis=2)
            sums = s[whole].sum(axis=1) / b
            sd = sums.std(ddof=1)
            col["noise b=%d" % b] = "%.2f±%.2f (%.2f)" % (sd, sd / math.sqrt(2 * (len(sums) - 1)), ideal)
        col["timings"] = ", ".join("%s %.2f" % kv for kv in sorted(summary["timings"].items()))
    except (OSError, ValueError, KeyError, IndexError) as e:
        col["error"] = str(e)
    rows.append((label, col))
keys = []
for _, c in rows:
    keys += [k for k in c if k not in keys and k != "timings"]
print("%-14s " % "" + " ".join("%-22s" % ("processor" if l == "cpu" else "GPU") for l, _ in rows))
for k in keys:
    print("%-14s " % k + " ".join("%-22s" % c.get(k, "-") for _, c in rows))
for l, c in rows:
    if "timings" in c:
        print("%s stages: %s" % ("processor" if l == "cpu" else "GPU", c["timings"]))
PY

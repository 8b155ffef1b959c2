#!/usr/bin/env bash
# Star colour gains of both stacking paths against the truth (not run by CI). For each seed, makes
# 10 raw RGGB frames of 1024 x 768 whose 200 stars are all grey (so the true gains are red 1 and
# blue 1; the sky differs per channel: 500, 600 and 450 ADU), stacks them with `orvella-bench stack`
# on the processor path and on the GPU path (PoCL stands in when no GPU is present) and prints the
# gains each path stored, their distance from the truth and from each other. "oracle" is the
# median-of-ratios rule measured independently (numpy) on the reference frame's super-pixel planes
# at the stars' true positions with the true sky: what the rule gives on that frame's noise, so a
# path that matches the oracle but not 1 is limited by the frame's noise, not by its own measuring.
#
#   bench/stack_colour_gains.sh [BUILD_DIR] [SEEDS...]      (defaults: build-run, seeds 1 to 5)
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build-run}"
shift || true
seeds=("$@")
[ ${#seeds[@]} -gt 0 ] || seeds=(1 2 3 4 5)
tool="$build/bench/orvella-bench"
python=/usr/bin/python3
[ -x "$tool" ] || { echo "orvella-bench not found in $build (build the orvella-bench target)" >&2; exit 2; }
work="$(mktemp -d "${TMPDIR:-/tmp}/orvella-colour-gains.XXXXXX")"
trap 'rm -rf "$work"' EXIT
echo "load average: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
for seed in "${seeds[@]}"; do
    set_dir="$work/$seed"
    PYENV_VERSION=system "$python" "$here/../tests/fixtures/stack_truth_frames.py" --out "$set_dir" --colour \
        --colour-spread 0 --count 10 --width 512 --height 384 --stars 200 --seed "$seed" >/dev/null
    "$tool" stack --out "$set_dir/cpu.fits" "$set_dir"/frame_*.fits >"$set_dir/cpu.jsonl" 2>/dev/null || true
    ORVELLA_OPENCL_CPU="${ORVELLA_OPENCL_CPU:-1}" "$tool" stack --gpu --out "$set_dir/gpu.fits" \
        "$set_dir"/frame_*.fits >"$set_dir/gpu.jsonl" 2>/dev/null || true
    rm -f "$set_dir"/*.fits.part "$set_dir"/cpu.fits "$set_dir"/gpu.fits
done
PYENV_VERSION=system "$python" - "$work" "${seeds[@]}" <<'PY'
import json, sys
import numpy as np
from astropy.io import fits

work, seeds = sys.argv[1], sys.argv[2:]


def oracle(set_dir):
    raw = fits.getdata(set_dir + "/frame_00.fits").astype(np.float64)
    planes = (raw[0::2, 0::2], (raw[0::2, 1::2] + raw[1::2, 0::2]) / 2, raw[1::2, 1::2])
    skies = (500.0, 600.0, 450.0)
    stars = sorted((tuple(map(float, l.split()[1:4])) for l in open(set_dir + "/truth.txt") if l.startswith("star")),
                   key=lambda s: -s[2])
    h, w = planes[0].shape
    radius, r = 4.0, 4
    red, blue = [], []
    for x, y, _ in stars[:100]:
        cx, cy = int(round(x)), int(round(y))
        if cx - r < 0 or cy - r < 0 or cx + r >= w or cy + r >= h:
            continue
        yy, xx = np.mgrid[cy - r:cy + r + 1, cx - r:cx + r + 1]
        inside = (xx - x) ** 2 + (yy - y) ** 2 <= radius * radius
        s = [(p[cy - r:cy + r + 1, cx - r:cx + r + 1][inside] - k).sum() for p, k in zip(planes, skies)]
        if min(s) > 0:
            red.append(s[1] / s[0])
            blue.append(s[1] / s[2])
    red.sort(), blue.sort()
    return red[len(red) // 2], blue[len(blue) // 2]


def gains(path):
    try:
        summary = json.loads(open(path).read().splitlines()[-1])
        g = summary["channelGains"]
        return g[0], g[2]
    except (OSError, ValueError, KeyError, IndexError):
        return float("nan"), float("nan")


print("%5s %17s %17s %17s %9s %9s %9s" % ("seed", "processor r / b", "GPU r / b", "oracle r / b",
                                          "cpu off", "gpu off", "cpu-gpu"))
worst = [0.0, 0.0, 0.0]
for seed in seeds:
    d = work + "/" + seed
    c, g, o = gains(d + "/cpu.jsonl"), gains(d + "/gpu.jsonl"), oracle(d)
    off_c = max(abs(v - 1) for v in c)
    off_g = max(abs(v - 1) for v in g)
    between = max(abs(c[0] / g[0] - 1), abs(c[1] / g[1] - 1))
    worst = [max(worst[0], off_c), max(worst[1], off_g), max(worst[2], between)]
    print("%5s %8.4f %8.4f %8.4f %8.4f %8.4f %8.4f %8.2f%% %8.2f%% %8.2f%%" % (
        seed, c[0], c[1], g[0], g[1], o[0], o[1], 100 * off_c, 100 * off_g, 100 * between))
print("worst: processor %.2f %% from the truth, GPU %.2f %%, between the paths %.2f %%" %
      tuple(100 * v for v in worst))
# Over the seeds: a bias shows as a mean away from 1 by more than its standard error; the spread
# of one seed is what bench/colour_gain_rule_noise.py gives for the rule on one frame's noise.
rows = {"processor": [gains(work + "/" + s + "/cpu.jsonl") for s in seeds],
        "GPU": [gains(work + "/" + s + "/gpu.jsonl") for s in seeds]}
for name, values in rows.items():
    v = np.array(values)
    within = int((np.abs(v - 1).max(axis=1) <= 0.01).sum())
    if len(v) > 1:
        se = v.std(axis=0, ddof=1) / np.sqrt(len(v))
        print("%s over %d seeds: red %.4f +- %.4f (spread %.4f), blue %.4f +- %.4f (spread %.4f); "
              "%d of %d seeds within 1 %%" % (name, len(v), v[:, 0].mean(), se[0], v[:, 0].std(ddof=1),
                                              v[:, 1].mean(), se[1], v[:, 1].std(ddof=1), within, len(v)))
PY

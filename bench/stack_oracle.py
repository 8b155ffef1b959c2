#!/usr/bin/env python3
"""An independent stack of a mono stack_truth_frames.py set (numpy only, none of the project's code),
to split a stack's signal-to-noise into what its parts cost.

Every frame is put onto frame 0's grid through its true transform from truth.txt (no registration),
less the true sky, and the covering frames are averaged with equal weights (no weights, no
normalisation, no rejection: the set's frames are equal). The kernel is the processor path's
Lanczos-3 (weights from a table of 1/1024 phases, each phase summing to 1; NaN where the 6 x 6
support leaves the frame) or bilinear. With --defects each frame first goes through a copy of the
processor path's isolated-defect rule for mono frames (the 8 neighbours at distance 1, replaced by
their median when the pixel stands more than 6 sigmas, and more than 4 ADU, from it, unless its
second-brightest or second-darkest neighbour stands out too). Sigma is the neighbours' own robust
spread, floored at 1 and at the frame's pixel noise (here 1.4826 x the median absolute difference of
pixels two columns apart, over sqrt 2); --defect-floor none leaves out the noise floor, as the rule
was before it had one.

Against this oracle, bench/stack_aperture_noise.py then tells each step's share: oracle Lanczos-3
over oracle Lanczos-3 with the defect rule is that rule's cost; oracle bilinear over oracle
Lanczos-3 the kernel's; the processor stack without rejection over oracle Lanczos-3 with the defect
rule what registration, weights and normalisation leave (1 when they cost nothing).

    python3 bench/stack_oracle.py SET_DIR OUT.fits [--kernel lanczos|bilinear] [--defects]
        [--defect-floor noise|none] [--jobs 6]
"""
import argparse
import math
import os
from multiprocessing import Pool

import numpy as np
from astropy.io import fits


def lanczos_table():
    def kernel(x):
        out = np.zeros_like(x)
        inside = (x != 0) & (np.abs(x) < 3)
        px = np.pi * x[inside]
        out[inside] = 3 * np.sin(px) * np.sin(px / 3) / (px * px)
        out[x == 0] = 1
        return out
    phases = np.arange(1025) / 1024.0
    raw = np.stack([kernel(phases + 2 - j) for j in range(6)], 1)
    return (raw / raw.sum(1, keepdims=True)).astype(np.float32)


def pixel_noise(p):
    """The frame's pixel noise from differences of pixels two columns apart."""
    d = np.abs(p[:, 2:].astype(np.float64) - p[:, :-2])
    return 1.4826 * float(np.median(d[np.isfinite(d)])) / math.sqrt(2)


def clean_defects(plane, k=6.0, floored=True):
    """The isolated-defect rule at step 1; returns the cleaned plane and how many pixels it replaced."""
    p = plane.astype(np.float32)
    h, w = p.shape
    least = max(1.0, pixel_noise(p)) if floored else 1.0
    centre = p[1:h - 1, 1:w - 1]
    around = np.stack([p[1 + dy:h - 1 + dy, 1 + dx:w - 1 + dx]
                       for dy in (-1, 0, 1) for dx in (-1, 0, 1) if (dx, dy) != (0, 0)], -1)
    n = np.sort(around, -1)
    med = (n[..., 3] + n[..., 4]) / 2
    dev = centre - med
    a = np.sort(np.abs(n - med[..., None]), -1)
    sigma = np.maximum((a[..., 3] + a[..., 4]) * np.float32(0.7413), np.float32(least))
    hot = (dev > k * sigma) & (n[..., 6] - med < np.maximum(3.5 * sigma, 0.12 * dev))
    cold = (-dev > k * sigma) & (med - n[..., 1] < np.maximum(3.5 * sigma, 0.12 * np.abs(dev)))
    replace = (np.abs(dev) > 4) & (hot | cold)
    out = p.copy()
    out[1:h - 1, 1:w - 1][replace] = med[replace]
    return out, int(replace.sum())


def resample(job):
    path, dx, dy, angle, sky, kernel, defects, floored, width, height = job
    src = fits.getdata(path).astype(np.float32)
    if src.ndim != 2 or src.shape != (height, width):
        raise SystemExit("%s: only mono frames of the set's size can be stacked" % path)
    replaced = 0
    if defects:
        src, replaced = clean_defects(src, floored=floored)
    src = src - np.float32(sky)
    a = math.radians(angle)
    ca, sa = math.cos(a), math.sin(a)
    cx, cy = (width - 1) / 2.0, (height - 1) / 2.0
    table = lanczos_table() if kernel == "lanczos" else None
    out = np.full((height, width), np.nan, np.float32)
    for y0 in range(0, height, 64):
        yy, xx = np.mgrid[y0:min(height, y0 + 64), 0:width].astype(np.float64)
        # frame pixel q shows the reference's R(angle) (q - c) + c + d, so q = R(-angle) (p - c - d) + c
        px, py = xx - cx - dx, yy - cy - dy
        sx, sy = ca * px + sa * py + cx, -sa * px + ca * py + cy
        ix, iy = np.floor(sx).astype(np.int64), np.floor(sy).astype(np.int64)
        fx, fy = sx - ix, sy - iy
        if table is not None:
            ok = (ix >= 2) & (iy >= 2) & (ix + 3 < width) & (iy + 3 < height)
            ix, iy = np.clip(ix, 2, width - 4), np.clip(iy, 2, height - 4)
            wx, wy = table[np.rint(fx * 1024).astype(np.int64)], table[np.rint(fy * 1024).astype(np.int64)]
            value = np.zeros(ix.shape, np.float32)
            for j in range(6):
                row = np.zeros(ix.shape, np.float32)
                for i in range(6):
                    row += wx[..., i] * src[iy - 2 + j, ix - 2 + i]
                value += wy[..., j] * row
        else:
            ok = (ix >= 0) & (iy >= 0) & (ix + 1 < width) & (iy + 1 < height)
            ix, iy = np.clip(ix, 0, width - 2), np.clip(iy, 0, height - 2)
            fx, fy = fx.astype(np.float32), fy.astype(np.float32)
            top = src[iy, ix] * (1 - fx) + src[iy, ix + 1] * fx
            bottom = src[iy + 1, ix] * (1 - fx) + src[iy + 1, ix + 1] * fx
            value = top * (1 - fy) + bottom * fy
        value[~ok] = np.nan
        out[y0:y0 + value.shape[0]] = value
    return out, replaced


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("set_dir")
    ap.add_argument("out")
    ap.add_argument("--kernel", choices=["lanczos", "bilinear"], default="lanczos")
    ap.add_argument("--defects", action="store_true", help="apply the isolated-defect rule to each frame first")
    ap.add_argument("--defect-floor", choices=["noise", "none"], default="noise",
                    help="floor the defect rule's sigma at the frame's pixel noise (default) or only at 1")
    ap.add_argument("--sky", type=float, default=0.0, help="the set's sky level (default: read from truth.txt or 500)")
    ap.add_argument("--jobs", type=int, default=6)
    args = ap.parse_args()
    info, frames = {}, []
    for line in open(os.path.join(args.set_dir, "truth.txt")):
        p = line.split()
        if p[0] == "frame":
            frames.append((int(p[1]), float(p[2]), float(p[3]), float(p[4])))
        elif p[0] != "star":
            info[p[0]] = p[1:]
    if int(info["planes"][0]) != 1:
        raise SystemExit("only mono sets can be stacked")
    width, height = int(info["width"][0]), int(info["height"][0])
    sky = args.sky or float(info.get("sky", ["500"])[0])
    jobs = [(os.path.join(args.set_dir, "frame_%02d.fits" % k), dx, dy, angle, sky, args.kernel, args.defects,
             args.defect_floor == "noise", width, height) for k, dx, dy, angle in frames]
    total = np.zeros((height, width), np.float64)
    count = np.zeros((height, width), np.int32)
    replaced = []
    with Pool(max(1, args.jobs)) as pool:
        for plane, n in pool.imap(resample, jobs):
            ok = np.isfinite(plane)
            total[ok] += plane[ok]
            count[ok] += 1
            replaced.append(n)
    stack = np.where(count > 0, total / np.maximum(count, 1), np.nan) + sky
    fits.PrimaryHDU(stack.astype(np.float32)).writeto(args.out, overwrite=True)
    if args.defects:
        print("%s: the defect rule replaced %.0f pixels a frame (%.3f %%)" % (
            args.out, np.mean(replaced), 100 * np.mean(replaced) / (width * height)))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Aperture signal-to-noise of stacks of a stack_truth_frames.py set, correlated noise counted in full.

For each stack (a FITS file, first plane): the sky level is the median of the star-free pixels;
the star signal is the aperture sum (radius R, default 5 px) minus the sky over the 40 brightest
isolated stars of truth.txt (no other star within 6 R, centred on the stack's own centroid, so a
stack aligned on another frame is measured as well); the noise is the spread of the same aperture
on a grid of empty sky positions. SNR = mean star signal / that spread. Also printed: the pixel
noise, the aperture noise over what independent pixels of that noise would give (1 = no
correlation between pixels), and the noise of b x b block sums / b of stack - truth (star-free
blocks, as bench/stack_bench.sh) over sigma / sqrt(frames), the truth put on the stack's scale.

    python3 bench/stack_aperture_noise.py SET_DIR LABEL=STACK.fits [LABEL=STACK.fits ...]
        [--frames N] [--radius 5] [--single]   (--single adds frame_00.fits as "one frame")
        [--ratio "NAME=A/B" ...]                (prints SNR(A) / SNR(B) of two labelled stacks as NAME)
"""
import argparse
import math

import numpy as np
from astropy.io import fits


def read_truth(set_dir):
    info, stars = {}, []
    for line in open(set_dir + "/truth.txt"):
        p = line.split()
        if p[0] == "star":
            stars.append((float(p[1]), float(p[2]), float(p[3])))
        elif p[0] != "frame":
            info[p[0]] = p[1:]
    return info, np.array(stars)


def truth_signals(truth, stars, picked, radius):
    r = int(math.ceil(radius))
    dy, dx = np.mgrid[-r:r + 1, -r:r + 1]
    disc = dx * dx + dy * dy <= radius * radius
    sky = float(np.median(truth))
    out = []
    for i in picked:
        cx, cy = int(round(stars[i][0])), int(round(stars[i][1]))
        out.append(float(((truth[cy - r:cy + r + 1, cx - r:cx + r + 1] - sky)[disc]).sum()))
    return np.array(out)


def measure(data, stars, radius, margin, sigma_frames, truth, fwhm):
    h, w = data.shape
    data = np.where(np.isfinite(data), data, np.nan)
    yy, xx = np.mgrid[0:h, 0:w]
    keep = int(6 * radius)
    mask = np.zeros((h, w), bool)
    for x, y, _ in stars:
        mask[max(0, int(y) - keep):int(y) + keep + 1, max(0, int(x) - keep):int(x) + keep + 1] = True
    inner = np.zeros((h, w), bool)
    inner[margin:h - margin, margin:w - margin] = True
    sky = float(np.nanmedian(data[inner & ~mask]))
    r = int(math.ceil(radius))
    dy, dx = np.mgrid[-r:r + 1, -r:r + 1]
    disc = dx * dx + dy * dy <= radius * radius
    # bright isolated stars
    order = np.argsort(-stars[:, 2])
    picked = []
    for i in order:
        x, y, f = stars[i]
        if not (margin + keep < x < w - margin - keep and margin + keep < y < h - margin - keep):
            continue
        d2 = (stars[:, 0] - x) ** 2 + (stars[:, 1] - y) ** 2
        if np.sum(d2 < (6 * radius) ** 2) > 1:
            continue
        picked.append(i)
        if len(picked) == 40:
            break
    signals = []
    for i in picked:
        x, y, _ = stars[i]
        cx, cy = int(round(x)), int(round(y))
        for _ in range(3):  # centroid on the stack itself
            cut = data[cy - r:cy + r + 1, cx - r:cx + r + 1] - sky
            wts = np.where(disc, np.clip(cut, 0, None), 0)
            if wts.sum() <= 0:
                break
            mx = (wts * dx).sum() / wts.sum()
            my = (wts * dy).sum() / wts.sum()
            cx, cy = int(round(cx + mx)), int(round(cy + my))
        cut = data[cy - r:cy + r + 1, cx - r:cx + r + 1] - sky
        signals.append(float(np.nansum(np.where(disc, cut, 0))))
    # empty-sky apertures on a grid
    sums = []
    step = 2 * r + 3
    for cy in range(margin + r, h - margin - r, step):
        for cx in range(margin + r, w - margin - r, step):
            if mask[cy - r:cy + r + 1, cx - r:cx + r + 1].any():
                continue
            cut = data[cy - r:cy + r + 1, cx - r:cx + r + 1]
            if not np.isfinite(cut[disc]).all():
                continue
            sums.append(float(((cut - sky)[disc]).sum()))
    sums = np.array(sums)
    ap_noise = sums.std(ddof=1)
    free = inner & ~mask & np.isfinite(data)
    pix = float(np.std(data[free]))
    blocks, counts = {}, {}
    # Block noise of stack - truth (the truth on the stack's scale: same sky, signal ratio from the
    # stars) off a mask of 3 FWHM + 4 px around each star, as bench/stack_bench.sh measures it.
    scale = float(np.median(np.array(signals) / truth_signals(truth, stars, picked, radius)))
    keep_small = int(3 * fwhm + 4)
    near = np.zeros((h, w), bool)
    for x, y, _ in stars:
        near[max(0, int(y) - keep_small):int(y) + keep_small + 1,
             max(0, int(x) - keep_small):int(x) + keep_small + 1] = True
    residual = data - sky - scale * (truth - float(np.median(truth[inner & ~mask])))
    for b in (1, 2, 4, 8, 16, 32, 64):
        a = np.where(~near & np.isfinite(data), residual, np.nan)[margin:h - margin, margin:w - margin]
        ny, nx = a.shape[0] // b, a.shape[1] // b
        s = a[:ny * b, :nx * b].reshape(ny, b, nx, b).swapaxes(1, 2).reshape(ny * nx, b * b)
        whole = np.isfinite(s).all(axis=1)
        if whole.sum() > 10:
            blocks[b] = (s[whole].sum(axis=1) / b).std(ddof=1) / (scale * sigma_frames)
            counts[b] = int(whole.sum())
    return {
        "sky": sky, "signal": float(np.mean(signals)), "stars": len(signals), "aperture noise": ap_noise,
        "apertures": len(sums), "pixel noise": pix, "correlation": ap_noise / (pix * math.sqrt(disc.sum())),
        "snr": float(np.mean(signals)) / ap_noise, "blocks": blocks, "counts": counts, "signals": np.array(signals),
    }


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("set_dir")
    ap.add_argument("stacks", nargs="+", help="LABEL=FILE.fits")
    ap.add_argument("--radius", type=float, default=5.0)
    ap.add_argument("--frames", type=int, default=0, help="frames in the stacks (default: the set's count)")
    ap.add_argument("--single", action="store_true")
    ap.add_argument("--ratio", action="append", default=[], help="NAME=A/B: SNR of stack A over that of stack B")
    args = ap.parse_args()
    info, stars = read_truth(args.set_dir)
    sigma = float(info["sigma"][0])
    fwhm = float(info["fwhm"][0])
    h_, w_ = int(info["height"][0]), int(info["width"][0])
    truth = np.fromfile(args.set_dir + "/truth.f32", "<f4")[:h_ * w_].reshape(h_, w_).astype(np.float64)
    n = args.frames or int(info["count"][0])
    shift = 20
    w = int(info["width"][0])
    margin = int(math.ceil(shift + 0.006 * w + 8))
    entries = [("one frame", args.set_dir + "/frame_00.fits", 1)] if args.single else []
    for item in args.stacks:
        label, _, path = item.partition("=")
        entries.append((label, path, n))
    rows = []
    for label, path, frames in entries:
        data = fits.getdata(path).astype(np.float64)
        if data.ndim == 3:
            data = data[0]
        rows.append((label, measure(data, stars, args.radius, margin, sigma / math.sqrt(frames), truth, fwhm)))
    base = rows[0][1]
    print("aperture radius %.1f px; block noise over sigma/sqrt(N) = %.3f" % (args.radius, sigma / math.sqrt(n)))
    print("%-26s %9s %9s %9s %9s %8s %8s %7s  %s" % ("stack", "SNR", "vs first", "signal", "ap noise", "pixel",
                                                     "corr", "flux", "block noise / ideal, b = 1 2 4 8 16 32 64"))
    for label, m in rows:
        flux = float(np.median(m["signals"] / base["signals"])) if len(m["signals"]) == len(base["signals"]) else 0
        print("%-26s %9.1f %9.3f %9.1f %9.2f %8.3f %8.3f %7.4f  %s" % (
            label, m["snr"], m["snr"] / base["snr"], m["signal"], m["aperture noise"], m["pixel noise"],
            m["correlation"], flux, " ".join("%.3f" % v for v in m["blocks"].values())))
    counts = rows[-1][1]["counts"]
    print("star-free blocks: " + ", ".join("b=%d %d (standard error %.1f %%)" % (b, n, 100 / math.sqrt(2 * (n - 1)))
                                           for b, n in counts.items() if b >= 16))
    snr = {label: m["snr"] for label, m in rows}
    for item in args.ratio:
        name, _, pair = item.partition("=")
        a, _, b = pair.partition("/")
        if a in snr and b in snr:
            print("%-52s %.4f" % (name, snr[a] / snr[b]))


if __name__ == "__main__":
    main()

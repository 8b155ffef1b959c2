#!/usr/bin/env python3
"""Bias and spread of the star colour-gain rule on one frame's noise (not run by CI).

Independent of the project's code: numpy only. Takes a colour set of tests/fixtures/stack_truth_frames.py
(made with --colour --colour-spread 0, so every star is grey and the true gains are red 1 and blue 1),
reads the reference frame's noise-free super-pixel planes (truth.f32) and measures the gains the way
both stacking paths do, on the clean planes and on many realisations of the frame's noise (white noise
of sigma per raw pixel: red and blue carry sigma, green, the mean of two pixels, sigma / sqrt 2):

  - an aperture of radius R (both paths use 4 on this set: 2.2 x the stars' FWHM, at least half the
    stacking aperture of 8) centred on the pixel where the planes' sum peaks next to each star, the sky the
    clipped median (3 x 1.4826 MAD, twice) of the annulus from R + max(3.5, 0.55 R) to that + max(4.5, 0.65 R);
  - the stars measured 20 times above their noise in the three planes together (at least the 24 best);
  - the 20 %-trimmed means of their green/red and green/blue ratios.

The stars are the set's true ones, so what this shows is the rule's own bias and spread on a frame of
that noise, not a detector's. It prints the mean gains with their standard error, the spread of one
realisation, and the share of realisations whose gains lie more than 1 % from the truth.

    python3 bench/colour_gain_rule_noise.py SET_DIR [--reps 100] [--radius 4] [--selection sum|weighted]
        [--frame]
(--selection weighted ranks the stars by the inverse-variance weighted sum of their three fluxes;
--frame measures the set's own reference frame, frame_00.fits, instead of noise realisations: what a
stacking path that follows the rule exactly would store for that set.)
"""
import argparse
import math

import numpy as np


def clipped_median(v):
    level = np.median(v)
    for _ in range(2):
        window = 3 * 1.4826 * np.median(np.abs(v - level))
        if not window > 0:
            break
        level = np.median(v[np.abs(v - level) <= window])
    return level


def trimmed_mean(values):
    v = np.sort(np.asarray(values))
    cut = max(1, len(v) // 5)
    return float(v[cut:len(v) - cut].mean())


def gains(planes, stars, radius, selection):
    _, h, w = planes.shape
    r_in = radius + max(3.5, 0.55 * radius)
    r_out = r_in + max(4.5, 0.65 * radius)
    half = int(math.ceil(r_out + 1))
    yy, xx = np.mgrid[-half:half + 1, -half:half + 1]
    dist = np.hypot(xx, yy)
    aperture, annulus = dist <= radius, (dist >= r_in) & (dist <= r_out)
    total = planes.sum(axis=0)
    rows, centres = [], set()
    for x, y in stars:
        cx, cy = int(round(x)), int(round(y))
        for _ in range(4):  # climb to the peak of the planes' sum
            if cx < 1 or cy < 1 or cx + 1 >= w or cy + 1 >= h:
                break
            by, bx = divmod(int(np.argmax(total[cy - 1:cy + 2, cx - 1:cx + 2])), 3)
            if bx == 1 and by == 1:
                break
            cx, cy = cx + bx - 1, cy + by - 1
        if (cx, cy) in centres or cx - half < 0 or cy - half < 0 or cx + half >= w or cy + half >= h:
            continue
        centres.add((cx, cy))
        flux, noise = [], []
        for p in planes:
            box = p[cy - half:cy + half + 1, cx - half:cx + half + 1]
            sky = box[annulus]
            level = clipped_median(sky)
            flux.append(box[aperture].sum() - level * aperture.sum())
            noise.append(1.4826 * np.median(np.abs(sky - level)) * math.sqrt(aperture.sum()))
        flux, noise = np.array(flux), np.array(noise)
        if flux.min() <= 0:
            continue
        if not noise.min() > 0:
            snr = math.inf
        elif selection == "weighted":
            snr = (flux / noise ** 2).sum() / math.sqrt((1 / noise ** 2).sum())
        else:
            snr = flux.sum() / math.sqrt((noise ** 2).sum())
        rows.append((snr, flux[1] / flux[0], flux[1] / flux[2]))
    rows.sort(key=lambda row: -row[0])
    steady = sum(1 for row in rows if row[0] >= 20)
    rows = rows[:max(steady, 24)]
    return trimmed_mean([row[1] for row in rows]), trimmed_mean([row[2] for row in rows]), len(rows)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("set_dir")
    ap.add_argument("--reps", type=int, default=100)
    ap.add_argument("--radius", type=float, default=4.0)
    ap.add_argument("--selection", choices=["sum", "weighted"], default="sum")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--frame", action="store_true")
    args = ap.parse_args()
    info, stars = {}, []
    for line in open(args.set_dir + "/truth.txt"):
        p = line.split()
        if p[0] == "star":
            stars.append((float(p[1]), float(p[2]), float(p[3])))
        elif p[0] in ("width", "height", "sigma"):
            info[p[0]] = float(p[1])
    w, h, sigma = int(info["width"]), int(info["height"]), info["sigma"]
    clean = np.fromfile(args.set_dir + "/truth.f32", "<f4")[:3 * w * h].reshape(3, h, w).astype(np.float64)
    stars = [(x, y) for x, y, _ in sorted(stars, key=lambda s: -s[2])[:250]]
    rng = np.random.default_rng(args.seed)
    spread = np.array([1.0, 1 / math.sqrt(2), 1.0])[:, None, None] * sigma
    print("clean planes: red %.4f, blue %.4f (%d stars)" % gains(clean, stars, args.radius, args.selection))
    if args.frame:
        from astropy.io import fits
        raw = fits.getdata(args.set_dir + "/frame_00.fits").astype(np.float64)  # RGGB, FITS row order
        planes = np.stack([raw[0::2, 0::2], (raw[0::2, 1::2] + raw[1::2, 0::2]) / 2, raw[1::2, 1::2]])
        print("frame_00: red %.4f, blue %.4f (%d stars)" % gains(planes, stars, args.radius, args.selection))
        return
    out = np.array([gains(clean + rng.standard_normal(clean.shape) * spread, stars, args.radius, args.selection)
                    for _ in range(args.reps)])
    off = np.maximum(np.abs(out[:, 0] - 1), np.abs(out[:, 1] - 1))
    se = out[:, :2].std(axis=0, ddof=1) / math.sqrt(args.reps)
    print("%d noise realisations, radius %.2f, %s selection, %.0f stars on average" %
          (args.reps, args.radius, args.selection, out[:, 2].mean()))
    print("red  mean %.4f +- %.4f, spread %.4f" % (out[:, 0].mean(), se[0], out[:, 0].std(ddof=1)))
    print("blue mean %.4f +- %.4f, spread %.4f" % (out[:, 1].mean(), se[1], out[:, 1].std(ddof=1)))
    share = float((off > 0.01).mean())
    print("realisations with a gain more than 1 %% off: %.0f %% (all of 5 seeds within 1 %%: %.0f %%)" %
          (100 * share, 100 * (1 - share) ** 5))


if __name__ == "__main__":
    main()

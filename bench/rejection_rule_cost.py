#!/usr/bin/env python3
"""The noise cost of the stacking run's outlier rule on independent Gaussian samples.

Independent of the project's code: numpy only. Each of P pixels gets N samples of unit Gaussian
noise (no stars, no resampling, equal weights unless --weights spread). The first pass adds them in
order to a clamped weighted running mean (West's update; the clamp at 6 x max(floor, spread, and
0.12 |mean| + 3 floor on the second sample) practically never acts on Gaussian noise); the second
pass keeps a sample x only when

    -kappa_low sigma <= x - mean_o <= kappa_high sigma,
    mean_o = the weighted mean of the other frames, from the first-pass sums,
    sigma  = sqrt(max(r, 1) + 1 / (n - 1)) x max(floor, sd_o),
    sd_o   = the other frames' weighted spread, times (n - 1) / (n - 2) under the root,
    r      = W_o / ((n - 1) w),

and the pixel's value is the weighted mean of the kept samples. The cost is the standard deviation
of that value over the pixels divided by that of the plain weighted mean (1 = no cost); for
uncorrelated pixels it is also the cost in the noise of an aperture sum. The script prints it for
20, 40 and 200 frames (or --frames), with its standard error, the share of samples rejected, the
bias of the kept mean in sigma and how often the first frame's samples are rejected against the
others' (with --resampled the first frame keeps its full spread while the others are smoothed by
the resampling kernel, as a stack's reference is).

    python3 bench/rejection_rule_cost.py [--frames 20 40 200] [--pixels 400000] [--seed 1]
"""
import argparse
import math

import numpy as np


def first_pass(x, w, floor):
    """Running clamped mean and spread over axis 0 (frames), as floats of 64 bits."""
    n_frames = x.shape[0]
    W = np.zeros(x.shape[1])
    S = np.zeros(x.shape[1])
    M = np.zeros(x.shape[1])
    for k in range(n_frames):
        xk, wk = x[k], w[k]
        if k == 0:
            W, S, M = np.full_like(W, wk), wk * xk, np.zeros_like(M)
            continue
        mean = S / W
        sd = np.sqrt(np.maximum(M / W, 0)) if k >= 2 else np.zeros_like(W)
        half = 6 * np.maximum(floor, np.maximum(sd, 0.12 * np.abs(mean) + 3 * floor))
        xc = np.clip(xk, mean - half, mean + half)
        wn = W + wk
        mean_n = mean + (wk / wn) * (xc - mean)
        M = M + wk * (xc - mean) * (xc - mean_n)
        S = mean_n * wn
        W = wn
    return W, S, M


def second_pass(x, w, W, S, M, k_low, k_high, floor):
    n = x.shape[0]
    mean = S / W
    half = 6 * np.maximum(floor, np.sqrt(np.maximum(M / W, 0)))
    kept_w = np.zeros(x.shape[1])
    kept_s = np.zeros(x.shape[1])
    rejected = np.zeros(n)
    for k in range(n):
        xk, wk = x[k], w[k]
        xc = np.clip(xk, mean - half, mean + half)
        wo = W - wk
        mean_o = (S - wk * xc) / wo
        var_o = (M - wk * (xc - mean) * (xc - mean_o)) / wo
        sd_o = np.sqrt(np.where(var_o > 0, var_o * (n - 1) / (n - 2), 0))
        r = wo / ((n - 1) * wk)
        sigma = np.sqrt(np.maximum(r, 1) + 1 / (n - 1)) * np.maximum(floor, sd_o)
        d = xk - mean_o
        keep = (d >= -k_low * sigma) & (d <= k_high * sigma)
        rejected[k] = (~keep).sum()
        kept_w += np.where(keep, wk, 0)
        kept_s += np.where(keep, wk * xk, 0)
    return kept_s / kept_w, rejected / x.shape[1]


def lanczos_spread(fx, fy):
    """Standard deviation factor of unit white noise resampled by a normalised 6-tap Lanczos-3."""
    def weights(f):
        t = f + 2 - np.arange(6)
        x = np.pi * t
        with np.errstate(invalid="ignore", divide="ignore"):
            k = np.where(np.abs(t) < 1e-12, 1.0, 3 * np.sin(x) * np.sin(x / 3) / (x * x))
        k = np.where(np.abs(t) >= 3, 0.0, k)
        return k / k.sum()
    return math.sqrt(float((weights(fx) ** 2).sum() * (weights(fy) ** 2).sum()))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--frames", type=int, nargs="+", default=[20, 40, 200])
    ap.add_argument("--pixels", type=int, default=400000)
    ap.add_argument("--kappa-low", type=float, default=2.5)
    ap.add_argument("--kappa-high", type=float, default=2.2)
    ap.add_argument("--floor", type=float, default=0.5, help="in sigma: half the reference noise")
    ap.add_argument("--weights", choices=["equal", "spread"], default="equal",
                    help="spread: frame noise 0.8..1.25 sigma with inverse-variance weights")
    ap.add_argument("--resampled", action="store_true",
                    help="frames after the first carry the per-pixel spread of Lanczos-3 resampling at a random "
                         "sub-pixel phase (white noise through the kernel), the first none, as in a stack whose "
                         "reference is not resampled")
    ap.add_argument("--seed", type=int, default=1)
    args = ap.parse_args()
    rng = np.random.default_rng(args.seed)
    print("rule: kappa low %.2f, high %.2f, floor %.2f sigma, %s weights, %d pixels%s" %
          (args.kappa_low, args.kappa_high, args.floor, args.weights, args.pixels,
           ", resampled frames" if args.resampled else ""))
    print("%7s %10s %10s %10s %12s %14s" % ("frames", "cost", "+-", "rejected", "bias sigma", "first / others"))
    for n in args.frames:
        noise = np.ones(n) if args.weights == "equal" else rng.uniform(0.8, 1.25, n)
        w = 1 / noise ** 2
        w = w / w[0]
        spread = np.ones(n)
        if args.resampled:
            spread[1:] = [lanczos_spread(*rng.uniform(0, 1, 2)) for _ in range(n - 1)]
        x = rng.standard_normal((n, args.pixels)) * (noise * spread)[:, None]
        plain = (w[:, None] * x).sum(axis=0) / w.sum()
        W, S, M = first_pass(x, w, args.floor)
        kept, shares = second_pass(x, w, W, S, M, args.kappa_low, args.kappa_high, args.floor)
        share = shares.mean()
        cost = kept.std() / plain.std()
        se = cost / math.sqrt(2 * (args.pixels - 1))
        print("%7d %10.4f %10.4f %9.2f%% %12.4f %14.2f" % (n, cost, se, 100 * share, kept.mean() / plain.std(),
                                                          shares[0] / shares[1:].mean()))


if __name__ == "__main__":
    main()

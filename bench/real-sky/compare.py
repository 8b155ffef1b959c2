#!/usr/bin/env python3
"""Blind plate solving on real deep-sky pictures: orvella-bench solve against astrometry.net.

The pictures are the nebula textures of Debian's stellarium-data package (downloaded with
apt-get download and unpacked, never installed); textures.json there gives each picture's four
sky corners, which are the truth. Each picture becomes a monochrome FITS file (the mean of its
colour channels) that both solvers read.

  bench/real-sky/compare.py --tool build/default/bench/orvella-bench --db starsolve.ovdb \
      --data DIR [--jobs 4] [--budget MS] [--mode picture|stars] [--peer none|blind|hinted|both]
      [--peer-cap 60] [--out FILE]

Prints one JSON line per picture and the summary table (solved, false, median wall, median
processor time). A solution counts as right when its centre lies within a tenth of the field's
diagonal of the true centre and its pixel scale within 5 % of the true one; any other solution
is false. Needs python3-numpy, python3-astropy and python3-pil; the peer needs astrometry.net
with astrometry-data-tycho2.
"""
import argparse
import concurrent.futures
import json
import math
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
from astropy.io import fits
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
TEXTURES = "usr/share/stellarium/nebulae/default"


def unpack(data):
    folder = os.path.join(data, "stellarium-data")
    if os.path.isdir(os.path.join(folder, TEXTURES)):
        return os.path.join(folder, TEXTURES)
    os.makedirs(data, exist_ok=True)
    with tempfile.TemporaryDirectory(dir=data) as work:
        subprocess.run(["apt-get", "download", "stellarium-data"], cwd=work, check=True)
        deb = [f for f in os.listdir(work) if f.endswith(".deb")][0]
        subprocess.run(["dpkg-deb", "-x", os.path.join(work, deb), folder], check=True)
    return os.path.join(folder, TEXTURES)


def read_textures(path):
    text = open(path, encoding="utf-8").read()
    # The file writes numbers such as -.9794 and .5, which strict JSON refuses.
    text = re.sub(r"(?<=[\[,\s:])(-?)\.(\d)", r"\g<1>0.\2", text)
    truth = {}
    for tile in json.loads(text)["subTiles"]:
        corners = tile["worldCoords"][0]
        texture = tile.get("textureCoords", [[[0, 0], [1, 0], [1, 1], [0, 1]]])[0]
        truth[tile["imageUrl"]] = list(zip(texture, corners))
    return truth


def unit(ra, dec):
    ra, dec = math.radians(ra), math.radians(dec)
    return np.array([math.cos(dec) * math.cos(ra), math.cos(dec) * math.sin(ra), math.sin(dec)])


def angle(a, b):
    return math.degrees(math.atan2(np.linalg.norm(np.cross(a, b)), float(np.dot(a, b))))


def truth_of(corners, width, height):
    vectors = [unit(*sky) for _, sky in corners]
    centre = sum(vectors)
    centre /= np.linalg.norm(centre)
    by_texture = {tuple(t): unit(*sky) for t, sky in corners}
    across = angle(by_texture[(0, 0)], by_texture[(1, 0)])
    up = angle(by_texture[(0, 0)], by_texture[(0, 1)])
    scale = 0.5 * (across * 3600 / width + up * 3600 / height)
    return centre, scale, math.hypot(across, up)


def to_fits(png, out):
    image = Image.open(png)
    a = np.asarray(image.convert("RGB") if image.mode not in ("I;16", "I", "L") else image, dtype=np.float32)
    if a.ndim == 3:
        a = a.mean(axis=2)
    a = a / max(float(a.max()), 1.0)
    # FITS rows run bottom-up; the picture's first row is its top.
    fits.PrimaryHDU(np.flipud(a).astype(np.float32)).writeto(out, overwrite=True)
    return a.shape[1], a.shape[0]


def run_timed(cmd, timeout):
    start = time.monotonic()
    proc = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, start_new_session=True)
    try:
        out, _ = proc.communicate(timeout=timeout)
        timed_out = False
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, 9)
        out, _ = proc.communicate()
        timed_out = True
    wall = time.monotonic() - start
    return out, wall, timed_out


def cpu_of_children(before):
    after = os.times()
    return (after.children_user - before.children_user) + (after.children_system - before.children_system)


def judge(centre, scale, diagonal, ra, dec, found_scale):
    error = angle(centre, unit(ra, dec))
    ok = error < 0.1 * diagonal and abs(found_scale / scale - 1) < 0.05
    return ok, error


def solve_orvella(args, case, path, truth):
    cmd = ["taskset", "-c", args.cores, args.tool, "solve", "--db", args.db]
    if args.budget:
        cmd += ["--budget", str(args.budget)]
    if args.mode == "picture":
        cmd += ["--picture"]
    out, wall, timed_out = run_timed(cmd + [path], args.cap)
    row = {"solver": "orvella", "picture": case, "wall": round(wall, 3)}
    try:
        result = json.loads(out.strip().splitlines()[-1])
    except (ValueError, IndexError):
        row.update(solved=False, false=False, note="timeout" if timed_out else "no output")
        return row
    row["stars"] = result.get("stars")
    row["solveMs"] = result.get("solveMs")
    row["solveCpuMs"] = result.get("solveCpuMs")
    row["why"] = result.get("why")
    row["patternsTried"] = result.get("patternsTried")
    row["workMs"] = result.get("workMs")
    s = result.get("solution")
    if not s:
        row.update(solved=False, false=False)
        return row
    ok, error = judge(*truth, s["RaDeg"], s["DecDeg"], s["PixelScaleArcsec"])
    row.update(solved=ok, false=not ok, errorDeg=round(error, 4), patterns=s.get("PatternsTried"))
    return row


def solve_peer(args, case, path, truth, hinted, width):
    centre, scale, diagonal = truth
    with tempfile.TemporaryDirectory(dir=args.work) as work:
        cmd = ["taskset", "-c", args.cores, "solve-field", "--no-plots", "--overwrite", "--no-remove-lines",
               "--no-verify-uniformize", "--cpulimit", str(args.peer_cap), "--dir", work, "--new-fits", "none",
               "--corr", "none", "--rdls", "none", "--match", "none", "--index-xyls", "none", "--solved", "none",
               "--temp-axy"]
        if hinted:
            ra = math.degrees(math.atan2(centre[1], centre[0])) % 360
            dec = math.degrees(math.asin(centre[2]))
            width_deg = scale * width / 3600
            cmd += ["--ra", str(ra), "--dec", str(dec), "--radius", str(diagonal), "--scale-units", "degwidth",
                    "--scale-low", str(width_deg * 0.9), "--scale-high", str(width_deg * 1.1)]
        _, wall, _ = run_timed(cmd + [path], args.peer_cap)
        wcs_file = os.path.join(work, os.path.splitext(os.path.basename(path))[0] + ".wcs")
        row = {"solver": "peer-hinted" if hinted else "peer-blind", "picture": case, "wall": round(wall, 3)}
        if not os.path.exists(wcs_file):
            row.update(solved=False, false=False)
            return row
        from astropy.wcs import WCS
        header = fits.getheader(wcs_file)
        w = WCS(header)
        h = fits.getheader(path)
        ra, dec = w.all_pix2world([[(h["NAXIS1"] + 1) / 2, (h["NAXIS2"] + 1) / 2]], 1)[0]
        found = math.sqrt(abs(np.linalg.det(w.pixel_scale_matrix))) * 3600
        ok, error = judge(centre, scale, diagonal, ra, dec, found)
        row.update(solved=ok, false=not ok, errorDeg=round(error, 4))
        return row


def summarise(rows, label):
    solved = sum(r["solved"] for r in rows)
    false = sum(r["false"] for r in rows)
    walls = [r["wall"] for r in rows]
    cpu = [r["solveCpuMs"] / 1000 for r in rows if r.get("solveCpuMs") is not None]
    median_cpu = f"{statistics.median(cpu):.2f} s" if cpu else "-"
    return f"| {label} | {solved} | {false} | {statistics.median(walls):.2f} s | {median_cpu} |"


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--tool", required=True)
    p.add_argument("--db", required=True)
    p.add_argument("--data", required=True, help="folder for the package and the converted pictures")
    p.add_argument("--cases", default=os.path.join(HERE, "cases.txt"))
    p.add_argument("--jobs", type=int, default=4)
    p.add_argument("--cores", default="2-14", help="processors the solvers run on (taskset list)")
    p.add_argument("--budget", type=float, default=None, help="orvella's budget in ms (default: its own)")
    p.add_argument("--mode", choices=["picture", "stars"], default="picture",
                   help="solve as the application solves an opened picture, or one solve of the stars by flux")
    p.add_argument("--cap", type=float, default=60, help="orvella's cap per picture, seconds")
    p.add_argument("--peer", choices=["none", "blind", "hinted", "both"], default="none")
    p.add_argument("--peer-cap", type=int, default=60, help="astrometry.net's processor limit, seconds")
    p.add_argument("--only", default=None, help="a regular expression the picture names must match")
    p.add_argument("--out", default=None, help="also write the JSON lines here")
    args = p.parse_args()
    if args.peer != "none" and not shutil.which("solve-field"):
        sys.exit("compare.py: solve-field is not installed (Debian's astrometry.net).")

    folder = unpack(args.data)
    truths = read_textures(os.path.join(folder, "textures.json"))
    fits_dir = os.path.join(args.data, "fits")
    os.makedirs(fits_dir, exist_ok=True)
    args.work = os.path.join(args.data, "work")
    os.makedirs(args.work, exist_ok=True)
    cases = []
    for line in open(args.cases, encoding="utf-8"):
        if not line.strip() or line.startswith("#"):
            continue
        name = line.split("\t")[0].strip()
        if args.only and not re.search(args.only, name):
            continue
        out = os.path.join(fits_dir, os.path.splitext(name)[0] + ".fits")
        if not os.path.exists(out):
            to_fits(os.path.join(folder, name), out)
        h = fits.getheader(out)
        cases.append((name, out, truth_of(truths[name], h["NAXIS1"], h["NAXIS2"]), h["NAXIS1"]))

    jobs = []
    for name, path, truth, width in cases:
        jobs.append(("orvella", name, path, truth, width))
        if args.peer in ("blind", "both"):
            jobs.append(("peer-blind", name, path, truth, width))
        if args.peer in ("hinted", "both"):
            jobs.append(("peer-hinted", name, path, truth, width))

    def work(job):
        kind, name, path, truth, width = job
        if kind == "orvella":
            return solve_orvella(args, name, path, truth)
        return solve_peer(args, name, path, truth, kind == "peer-hinted", width)

    sink = open(args.out, "w", encoding="utf-8") if args.out else None
    rows = []
    load = [os.getloadavg()[0]]
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        for row in pool.map(work, jobs):
            rows.append(row)
            load.append(os.getloadavg()[0])
            line = json.dumps(row)
            print(line, flush=True)
            if sink:
                sink.write(line + "\n")
                sink.flush()
    print(f"\n{len(cases)} pictures, load {min(load):.1f}-{max(load):.1f}, {args.jobs} at a time")
    print("| solver | solved | false | median wall | median solve processor time |")
    print("|---|---|---|---|---|")
    for kind in ("peer-blind", "peer-hinted", "orvella"):
        subset = [r for r in rows if r["solver"] == kind]
        if subset:
            print(summarise(subset, kind))


if __name__ == "__main__":
    main()

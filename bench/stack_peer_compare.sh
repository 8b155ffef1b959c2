#!/usr/bin/env bash
# The processor stack against the open peer `siril-cli` (Debian's siril 1.0.6, run as a separate
# program; not run by CI), on the same synthetic set of bench/stack_bench.sh (16-bit mono frames,
# stars of FWHM 3 px, sky 500 ADU, white noise sigma 20 ADU, shifts of +-20 px, rotations of
# +-0.3 degrees). Prints for each program the wall time, processor time (user + system of all
# threads) and peak memory of the whole job, then the aperture signal-to-noise table of
# bench/stack_aperture_noise.py (rejection on and off, and the peer's winsorized sigma 3/3 stack
# with noise weights). The peer's job includes its conversion of the frames into its own sequence
# and its registration, as a user would run it:
#   convert light -out=../process; register light_; stack r_light_ rej w 3 3 -norm=addscale -output_norm -weighted
# (siril 1.0.6 names the converted sequence "light_"). After the timed runs the peer also stacks the
# same registered frames without rejection ("rej n -nonorm", a plain mean; that version weighs only
# normalised frames, and it ignores -out= unless a normalisation option is given), so the SNR gap
# splits into the two rules' costs (each stack with rejection against the same program's without)
# and what the resampling and the rest leave (the two stacks without rejection); the independent
# stacks of bench/stack_oracle.py then split that rest into the resampling kernel, the isolated-defect
# rule of frame preparation and anything else (registration, weights, normalisation). Needs about 3.5 x
# the set's size free (the peer writes its converted and its registered frames).
#
#   bench/stack_peer_compare.sh [BUILD_DIR] [COUNT] [SET_DIR]     (defaults: build-run, 40 frames)
# SEED=N makes another noise realisation (default 1). A SET_DIR holding a set of that count and
# seed is reused; the peer's folders and the stacks are removed at the end, a made set too.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
build="${1:-$here/../build-run}"
count="${2:-40}"
set_dir="${3:-}"
seed="${SEED:-1}"
tool="$build/bench/orvella-bench"
python=/usr/bin/python3
[ -x "$tool" ] || { echo "orvella-bench not found in $build (build the orvella-bench target)" >&2; exit 2; }
command -v siril-cli >/dev/null || { echo "siril-cli not found (apt-get install siril)" >&2; exit 2; }

work="$(mktemp -d "${TMPDIR:-/tmp}/orvella-peer.XXXXXX")"
made=""
if [ -z "$set_dir" ]; then set_dir="$work/set"; made=1; fi
trap 'rm -rf "$work"; [ -z "$made" ] || rm -rf "$set_dir"' EXIT
if ! grep -qx "count $count" "$set_dir/truth.txt" 2>/dev/null || [ "$(cat "$set_dir/seed" 2>/dev/null || echo 1)" != "$seed" ]; then
    echo "making $count frames of 3000x2000 in $set_dir" >&2
    PYENV_VERSION=system "$python" "$here/../tests/fixtures/stack_truth_frames.py" --out "$set_dir" --count "$count" \
        --width 3000 --height 2000 --sigma 20 --sky 500 --fwhm 3 --shift 20 --angle 0.3 --seed "$seed"
    echo "$seed" >"$set_dir/seed"
fi
frames=("$set_dir"/frame_*.fits)
cat "${frames[@]}" >/dev/null  # warm page cache

timed() {
    local label="$1"; shift
    /usr/bin/time -f "%e %U %S %M" -o "$work/$label.time" "$@" >"$work/$label.out" 2>"$work/$label.err" || {
        echo "$label failed:" >&2; tail -5 "$work/$label.err" >&2; exit 1; }
    read -r wall user sys peak <"$work/$label.time"
    printf "%-22s wall %7.2f s   processor %7.2f s   peak %7.1f MiB\n" "$label" "$wall" \
        "$(echo "$user + $sys" | bc)" "$(echo "$peak / 1024" | bc -l)"
}

# The peer converts every picture in its folder: it gets a folder holding only the frames.
mkdir -p "$work/peer/lights"
for f in "${frames[@]}"; do ln -s "$f" "$work/peer/lights/"; done
cat >"$work/peer/stack.ssf" <<EOF
requires 1.0.0
cd $work/peer/lights
convert light -out=$work/peer/process
cd $work/peer/process
register light_
stack r_light_ rej w 3 3 -norm=addscale -output_norm -weighted
EOF
cat >"$work/peer/plain.ssf" <<EOF
requires 1.0.0
cd $work/peer/process
stack r_light_ rej n -nonorm -out=r_light_plain
EOF
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) on $(nproc) cores"
timed "orvella-bench stack" "$tool" stack --out "$work/rej.fits" "${frames[@]}"
timed "siril-cli" siril-cli -s "$work/peer/stack.ssf"
timed "orvella --no-reject" "$tool" stack --no-reject --out "$work/norej.fits" "${frames[@]}"
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
# Untimed: the peer's stack of the same registered frames without rejection.
siril-cli -s "$work/peer/plain.ssf" >"$work/plain.out" 2>&1 || { echo "the peer's plain stack failed" >&2; exit 1; }
rm -f "$work/peer/process"/light_*.fit "$work/peer/process"/r_light_0*.fit
# Untimed: the independent oracle stacks (true transforms, equal weights; bench/stack_oracle.py),
# Lanczos-3 and bilinear, each with and without the isolated-defect rule, to split the gap.
for kernel in lanczos bilinear; do
    PYENV_VERSION=system "$python" "$here/stack_oracle.py" "$set_dir" "$work/oracle-$kernel.fits" --kernel "$kernel"
    PYENV_VERSION=system "$python" "$here/stack_oracle.py" "$set_dir" "$work/oracle-$kernel-defects.fits" \
        --kernel "$kernel" --defects
done
PYENV_VERSION=system "$python" "$here/stack_aperture_noise.py" "$set_dir" "rejection on=$work/rej.fits" \
    "rejection off=$work/norej.fits" "siril-cli=$work/peer/process/r_light_stacked.fit" \
    "siril-cli, no rejection=$work/peer/process/r_light_plain.fit" \
    "oracle Lanczos-3=$work/oracle-lanczos.fits" "oracle Lanczos-3, defects=$work/oracle-lanczos-defects.fits" \
    "oracle bilinear=$work/oracle-bilinear.fits" "oracle bilinear, defects=$work/oracle-bilinear-defects.fits" \
    --ratio "ours / the peer, rejection on=rejection on/siril-cli" \
    --ratio "ours / the peer, rejection off=rejection off/siril-cli, no rejection" \
    --ratio "our rule's cost (off / on)=rejection off/rejection on" \
    --ratio "the peer's rule's cost (off / on)=siril-cli, no rejection/siril-cli" \
    --ratio "the defect rule's cost (oracle)=oracle Lanczos-3/oracle Lanczos-3, defects" \
    --ratio "the kernel's cost, bilinear / Lanczos-3 (oracle)=oracle bilinear/oracle Lanczos-3" \
    --ratio "ours off / oracle Lanczos-3 with defects (rest)=rejection off/oracle Lanczos-3, defects" \
    --ratio "the peer off / oracle bilinear (the peer's rest)=siril-cli, no rejection/oracle bilinear"

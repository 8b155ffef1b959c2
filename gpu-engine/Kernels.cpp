/*
 * Queues OpenCL kernels and supplies the OpenCL C text they are built from, covering calibration,
 * debayering, star detection, background levelling and slab integration. The C++ here is thin: one
 * function returns the whole program as a string, the other enqueues a kernel and passes an OpenCL
 * error to ThrowRuntime. The pipeline's rules live in the kernel text, where stages meet only
 * through global buffers. Work items outside the image or count return before writing, so a launch
 * range may be rounded up. The star counter and the rejected counts are only incremented by the
 * kernels, so they carry over between launches unless cleared.
 */
#include "gpu-engine/Kernels.h"

#include "gpu-engine/GpuBuffer.h"

namespace halvora::engine::gpu {

// Sets no kernel arguments, so they must all be set before the call. OpenCL takes their values at
// enqueue, which lets the caller set new ones on the same kernel object straight afterwards.
// Kernels that declare reqd_work_group_size need exactly that local range: 16 by 16 for the
// cosmetic and Gaussian kernels, 256 for the two tile kernels. The global range is then a multiple
// of it: an image 100 pixels wide launches 112 items across, and columns 100 to 111 help fill the
// shared local tile but write no output.
void Launch(GpuStream& stream, cl::Kernel& kernel, cl::NDRange global, cl::NDRange local) {
    // Covers errors found while enqueuing, such as an argument left unset or a local range that
    // differs from the kernel's required size. The enqueue does not wait for the kernel to run, so
    // a failure during execution does not arrive here but at a later call on the queue or its
    // events. The cl::Error handler depends on the OpenCL C++ bindings being built with exceptions
    // enabled; without them the call reports failure through its return value, which this code
    // does not read.
    try {
        // The null offset makes global ids start at zero, and the kernels count on it: the
        // cosmetic and Gaussian kernels rebuild a pixel position as group id * 16 + local id, and
        // group ids take no account of an offset. The tile kernels use the group id as the tile
        // index, so 12 tiles need a global range of 12 * 256 = 3072. No wait list is given and no
        // event is kept, so the order against earlier commands, such as the horizontal blur before
        // the vertical one, rests on the queue.
        stream.Queue().enqueueNDRangeKernel(kernel, cl::NullRange, global, local);
    } catch (const cl::Error& e) {
        // Launch returns nothing, so this call is the one way a caller learns that the kernel was
        // not queued. If it came back normally, the caller would go on to read buffers the kernel
        // never wrote. Nothing is retried or undone here, and commands queued earlier stay in the
        // queue.
        ThrowRuntime(e);
    }
}

// Contraction is off so that every multiply and add rounds on its own, exactly as the C++ twins
// (built with -ffp-contract=off) do; divisions and square roots are correctly rounded where the
// device allows it.
const char* KernelSource() {
    // The literal has static storage, so the pointer stays valid and must not be freed. The C++
    // compiler does not check this text; mistakes surface when OpenCL builds it. Regrouping a sum
    // can change its rounding and break agreement with the C++ twins. Bounds returns in the 16 by
    // 16 kernels come after the barrier because every item of a group must reach it. Slab indices
    // use ulong because 200 frames of 16,777,216 pixels make 3,355,443,200 values, beyond int. The
    // star counter keeps rising past capacity, so it can exceed the records stored, and their
    // order varies between runs.
    return R"CLC(
#pragma OPENCL FP_CONTRACT OFF

/* ---------- stage 1: ingestion and calibration ---------- */

__kernel void FusedFits16CalibrateVec2Kernel(__global const uchar* payload, __global const float* bias,
        __global const float* dark, __global const float* flatReciprocal, __global float* output, int pairs,
        float bscale, float bzero, float darkScale, float pedestal, int clampNegative) {
    int i = (int)get_global_id(0);
    if (i >= pairs) return;
    uchar4 b = vload4(i, payload);
    short s0 = (short)(((ushort)b.s0 << 8) | (ushort)b.s1);
    short s1 = (short)(((ushort)b.s2 << 8) | (ushort)b.s3);
    int j = 2 * i;
    float v0 = ((float)s0 * bscale + bzero - bias[j] - darkScale * dark[j]) * flatReciprocal[j] + pedestal;
    float v1 = ((float)s1 * bscale + bzero - bias[j + 1] - darkScale * dark[j + 1]) * flatReciprocal[j + 1] + pedestal;
    if (clampNegative && v0 <= 0.0f) v0 = 0.0f;
    if (clampNegative && v1 <= 0.0f) v1 = 0.0f;
    output[j] = v0;
    output[j + 1] = v1;
}

__kernel void FusedFits32FloatCalibrateKernel(__global const uchar* payload, __global const float* bias,
        __global const float* dark, __global const float* flatReciprocal, __global float* output, int n,
        float bscale, float bzero, float darkScale, float pedestal, int clampNegative) {
    int i = (int)get_global_id(0);
    if (i >= n) return;
    uchar4 b = vload4(i, payload);
    uint u = ((uint)b.s0 << 24) | ((uint)b.s1 << 16) | ((uint)b.s2 << 8) | (uint)b.s3;
    float raw = as_float(u);
    float v = (raw * bscale + bzero - bias[i] - darkScale * dark[i]) * flatReciprocal[i] + pedestal;
    if (clampNegative && v <= 0.0f) v = 0.0f;
    output[i] = v;
}

#define SWAP_IF_GREATER(a, b) { float lo_ = fmin(a, b); float hi_ = fmax(a, b); a = lo_; b = hi_; }
#define SORT8(q) \
    SWAP_IF_GREATER(q[0], q[1]) SWAP_IF_GREATER(q[2], q[3]) SWAP_IF_GREATER(q[4], q[5]) SWAP_IF_GREATER(q[6], q[7]) \
    SWAP_IF_GREATER(q[0], q[2]) SWAP_IF_GREATER(q[1], q[3]) SWAP_IF_GREATER(q[4], q[6]) SWAP_IF_GREATER(q[5], q[7]) \
    SWAP_IF_GREATER(q[1], q[2]) SWAP_IF_GREATER(q[5], q[6]) SWAP_IF_GREATER(q[0], q[4]) SWAP_IF_GREATER(q[3], q[7]) \
    SWAP_IF_GREATER(q[1], q[5]) SWAP_IF_GREATER(q[2], q[6]) SWAP_IF_GREATER(q[1], q[4]) SWAP_IF_GREATER(q[3], q[6]) \
    SWAP_IF_GREATER(q[2], q[4]) SWAP_IF_GREATER(q[3], q[5]) SWAP_IF_GREATER(q[3], q[4])

__kernel __attribute__((reqd_work_group_size(16, 16, 1)))
void CosmeticCorrection3x3SharedKernel(__global const float* input, __global const uchar* mask,
        __global float* output, int width, int height, int s, float k) {
    __local float tile[400];
    int lx = (int)get_local_id(0), ly = (int)get_local_id(1);
    int gx = (int)get_group_id(0), gy = (int)get_group_id(1);
    int t = lx + 16 * ly;
    for (int e = t; e < 400; e += 256) {
        int row = e / 20, col = e % 20;
        int x = clamp(gx * 16 + col - 2, 0, width - 1);
        int y = clamp(gy * 16 + row - 2, 0, height - 1);
        tile[e] = input[x + width * y];
    }
    barrier(CLK_LOCAL_MEM_FENCE);
    int px = gx * 16 + lx, py = gy * 16 + ly;
    if (px >= width || py >= height) return;
    int cx = lx + 2, cy = ly + 2;
    float c = tile[cx + 20 * cy];
    float q[8];
    q[0] = tile[(cx - s) + 20 * (cy - s)]; q[1] = tile[cx + 20 * (cy - s)]; q[2] = tile[(cx + s) + 20 * (cy - s)];
    q[3] = tile[(cx - s) + 20 * cy];                                      q[4] = tile[(cx + s) + 20 * cy];
    q[5] = tile[(cx - s) + 20 * (cy + s)]; q[6] = tile[cx + 20 * (cy + s)]; q[7] = tile[(cx + s) + 20 * (cy + s)];
    SORT8(q)
    float m = (q[3] + q[4]) / 2.0f;
    float result = c;
    if (mask[px + width * py] != 0) {
        result = m;
    } else if (k > 0.0f) {
        float d[8];
        for (int i = 0; i < 8; ++i) d[i] = fabs(q[i] - m);
        SORT8(d)
        float sigma = fmax(1.4826f * (d[3] + d[4]) / 2.0f, 1.0f);
        bool hot = c - m > k * sigma && q[6] - m < fmax(3.5f * sigma, 0.12f * (c - m));
        bool cold = m - c > k * sigma && m - q[1] < fmax(3.5f * sigma, 0.12f * (m - c));
        if (hot || cold) result = m;
    }
    output[px + width * py] = result;
}

/* ---------- stage 1: debayering ---------- */

#define BAYER_ARGS int W, int H, int HW, int redRow, int redCol, int blueRow, int blueCol, \
    int g1Row, int g1Col, int g2Row, int g2Col

__kernel void SuperPixelDebayerKernel(__global const float* mosaic, __global float* red, __global float* green,
        __global float* blue, __global float* lum, BAYER_ARGS) {
    int cx = (int)get_global_id(0), cy = (int)get_global_id(1);
    if (cx >= W / 2 || cy >= H / 2) return;
    int ox = 2 * cx, oy = 2 * cy;
    float r = mosaic[(oy + redRow) * W + ox + redCol];
    float b = mosaic[(oy + blueRow) * W + ox + blueCol];
    float g = (mosaic[(oy + g1Row) * W + ox + g1Col] + mosaic[(oy + g2Row) * W + ox + g2Col]) / 2.0f;
    int o = cy * HW + cx;
    red[o] = r; green[o] = g; blue[o] = b;
    lum[o] = (r + 2.0f * g + b) / 4.0f;
}

int MirrorEven(int a, int n) { return a < 0 ? -a : (a < n ? a : 2 * n - a - 2); }

__kernel void BilinearDebayerKernel(__global const float* mosaic, __global float* red, __global float* green,
        __global float* blue, __global float* lum, BAYER_ARGS) {
    int x = (int)get_global_id(0), y = (int)get_global_id(1);
    int w2 = 2 * (W / 2), h2 = 2 * (H / 2);
    if (x >= w2 || y >= h2) return;
    int xl = MirrorEven(x - 1, w2), xr = MirrorEven(x + 1, w2);
    int yu = MirrorEven(y - 1, h2), yd = MirrorEven(y + 1, h2);
    float c = mosaic[y * W + x];
    float up = mosaic[yu * W + x], down = mosaic[yd * W + x];
    float left = mosaic[y * W + xl], right = mosaic[y * W + xr];
    float cross = (up + down + left + right) / 4.0f;
    float diag = (mosaic[yu * W + xl] + mosaic[yu * W + xr] + mosaic[yd * W + xl] + mosaic[yd * W + xr]) / 4.0f;
    float r, g, b;
    int py = y & 1, px = x & 1;
    if (py == redRow && px == redCol) { r = c; g = cross; b = diag; }
    else if (py == blueRow && px == blueCol) { b = c; g = cross; r = diag; }
    else if (py == redRow) { g = c; r = (left + right) / 2.0f; b = (up + down) / 2.0f; }
    else { g = c; r = (up + down) / 2.0f; b = (left + right) / 2.0f; }
    int o = x + y * w2;
    red[o] = r; green[o] = g; blue[o] = b;
    lum[o] = (r + 2.0f * g + b) / 4.0f;
}

float SampleClamped(__global const float* m, int x, int y, int W, int H) {
    x = clamp(x, 0, W - 1);
    y = clamp(y, 0, H - 1);
    return m[x + y * W];
}

__kernel void MalvarHeCutlerDebayerKernel(__global const float* mosaic, __global float* red, __global float* green,
        __global float* blue, __global float* lum, BAYER_ARGS) {
    int x = (int)get_global_id(0), y = (int)get_global_id(1);
    int w2 = 2 * (W / 2), h2 = 2 * (H / 2);
    if (x >= w2 || y >= h2) return;
    float c = SampleClamped(mosaic, x, y, W, H);
    float n1 = SampleClamped(mosaic, x, y - 1, W, H), s1 = SampleClamped(mosaic, x, y + 1, W, H);
    float w1 = SampleClamped(mosaic, x - 1, y, W, H), e1 = SampleClamped(mosaic, x + 1, y, W, H);
    float n2 = SampleClamped(mosaic, x, y - 2, W, H), s2 = SampleClamped(mosaic, x, y + 2, W, H);
    float w2s = SampleClamped(mosaic, x - 2, y, W, H), e2 = SampleClamped(mosaic, x + 2, y, W, H);
    float dg = SampleClamped(mosaic, x - 1, y - 1, W, H) + SampleClamped(mosaic, x + 1, y - 1, W, H) +
               SampleClamped(mosaic, x - 1, y + 1, W, H) + SampleClamped(mosaic, x + 1, y + 1, W, H);
    float greenAt = (4.0f * c + 2.0f * (n1 + s1 + w1 + e1) - (n2 + s2 + w2s + e2)) / 8.0f;
    float rowType = (5.0f * c + 4.0f * (w1 + e1) - (w2s + e2) - dg + (n2 + s2) / 2.0f) / 8.0f;
    float colType = (5.0f * c + 4.0f * (n1 + s1) - (n2 + s2) - dg + (w2s + e2) / 2.0f) / 8.0f;
    float opposite = (6.0f * c + 2.0f * dg - 1.5f * (n2 + s2 + w2s + e2)) / 8.0f;
    float r, g, b;
    int py = y & 1, px = x & 1;
    if (py == redRow && px == redCol) { r = c; g = greenAt; b = opposite; }
    else if (py == blueRow && px == blueCol) { b = c; g = greenAt; r = opposite; }
    else if (py == redRow) { g = c; r = rowType; b = colType; }
    else { g = c; r = colType; b = rowType; }
    int o = x + y * w2;
    red[o] = r; green[o] = g; blue[o] = b;
    lum[o] = (r + 2.0f * g + b) / 4.0f;
}

/* ---------- stage 2: star detection ---------- */

__kernel __attribute__((reqd_work_group_size(16, 16, 1)))
void GaussianHorizontalSharedKernel(__global const float* input, __global const float* w,
        __global float* output, int width, int height) {
    __local float tile[16][22];
    int lx = (int)get_local_id(0), ly = (int)get_local_id(1);
    int gx = (int)get_group_id(0), gy = (int)get_group_id(1);
    int y = max(min(gy * 16 + ly, height - 1), 0);
    for (int o = lx; o < 22; o += 16) {
        int x = clamp(gx * 16 + o - 3, 0, width - 1);
        float v = input[x + width * y];
        tile[ly][o] = isnan(v) ? 0.0f : v;
    }
    barrier(CLK_LOCAL_MEM_FENCE);
    int px = gx * 16 + lx, py = gy * 16 + ly;
    if (px >= width || py >= height) return;
    float acc = 0.0f;
    for (int i = 0; i < 7; ++i) acc += w[i] * tile[ly][lx + i];
    output[px + width * py] = acc;
}

__kernel __attribute__((reqd_work_group_size(16, 16, 1)))
void GaussianVerticalSharedKernel(__global const float* input, __global const float* w,
        __global float* output, int width, int height) {
    __local float tile[22][16];
    int lx = (int)get_local_id(0), ly = (int)get_local_id(1);
    int gx = (int)get_group_id(0), gy = (int)get_group_id(1);
    int x = clamp(gx * 16 + lx, 0, width - 1);
    for (int o = ly; o < 22; o += 16) {
        int y = clamp(gy * 16 + o - 3, 0, height - 1);
        float v = input[x + width * y];
        tile[o][lx] = isnan(v) ? 0.0f : v;
    }
    barrier(CLK_LOCAL_MEM_FENCE);
    int px = gx * 16 + lx, py = gy * 16 + ly;
    if (px >= width || py >= height) return;
    float acc = 0.0f;
    for (int i = 0; i < 7; ++i) acc += w[i] * tile[ly + i][lx];
    output[px + width * py] = acc;
}

__kernel void DetectAndExtractStarsKernel(__global const float* P, __global const float* S,
        __global const float* medians, __global const float* noises, volatile __global int* counter,
        __global float* stars, int capacity, float k, float saturation, float radius, int W, int H,
        int cols, int tileCount, int T, int minPixels) {
    int x = (int)get_global_id(0), y = (int)get_global_id(1);
    if (x < 10 || x >= W - 10 || y < 10 || y >= H - 10) return;
    int rows = tileCount / cols;
    int tc = min(x / T, cols - 1), tr = min(y / T, rows - 1);
    float bg = medians[tr * cols + tc], sigma = noises[tr * cols + tc];
    float s = S[x + W * y];
    if (!(s > bg + k * sigma)) return;
    for (int j = -2; j <= 2; ++j)
        for (int i = -2; i <= 2; ++i) {
            if (i == 0 && j == 0) continue;
            float v = S[(x + i) + W * (y + j)];
            if (v > s) return;
            if (v == s && (j < 0 || (j == 0 && i < 0))) return;
        }
    float support = bg + 0.85f * k * sigma;
    int count = 0;
    for (int j = -2; j <= 2; ++j)
        for (int i = -2; i <= 2; ++i)
            if (P[(x + i) + W * (y + j)] > support) ++count;
    if (count < minPixels) return;
    float lim = 1.5f * sigma;
    float peak = 0.0f, F = 0.0f, Sx = 0.0f, Sy = 0.0f;
    int n = 0;
    for (int i = -7; i <= 7; ++i)
        for (int j = -7; j <= 7; ++j) {
            if (i * i + j * j > 49) continue;
            float p = P[(x + j) + W * (y + i)];
            if (p > peak) peak = p;
            float d = p - bg;
            if (d > lim) { n += 1; F += d; Sx += (float)(x + j) * d; Sy += (float)(y + i) * d; }
        }
    if (F <= 0.0f || n < minPixels) return;
    float cx = Sx / F, cy = Sy / F;
    float A = 0.0f, R = 0.0f, Mxx = 0.0f, Myy = 0.0f, Mxy = 0.0f;
    float r2 = radius * radius;
    for (int i = -7; i <= 7; ++i)
        for (int j = -7; j <= 7; ++j) {
            float dx = (float)(x + j) - cx, dy = (float)(y + i) - cy;
            float rho2 = dx * dx + dy * dy;
            float d = P[(x + j) + W * (y + i)] - bg;
            if (rho2 <= r2) A += d;
            if (rho2 <= 49.0f && d > lim) {
                R += sqrt(rho2) * d;
                Mxx += dx * dx * d;
                Myy += dy * dy * d;
                Mxy += dx * dy * d;
            }
        }
    float mxx = Mxx / F, myy = Myy / F, mxy = Mxy / F;
    float a = (mxx + myy) / 2.0f, b = (mxx - myy) / 2.0f;
    float q = sqrt(fmax(b * b + mxy * mxy, 0.0f));
    float major = sqrt(fmax(a + q, 0.25f)), minor = sqrt(fmax(a - q, 0.25f));
    float ell = 1.0f - minor / fmax(major, 1e-6f);
    float hfr = fmax(R / F, 0.5f);
    int slot = atomic_inc(counter);
    if (slot >= capacity) return;
    __global float* o = stars + 12 * slot;
    o[0] = cx; o[1] = cy; o[2] = F; o[3] = major; o[4] = minor; o[5] = ell; o[6] = 2.0f * hfr; o[7] = hfr;
    o[8] = bg; o[9] = A; o[10] = peak > saturation ? 1.0f : 0.0f; o[11] = 0.0f;
}

/* ---------- stage 4: background, noise and sky ---------- */

void BitonicSort256(__local float* s, int a) {
    for (int k = 2; k <= 256; k <<= 1) {
        for (int j = k >> 1; j > 0; j >>= 1) {
            int p = a ^ j;
            if (p > a) {
                float A = s[a], B = s[p];
                if ((a & k) == 0) { if (A > B) { s[a] = B; s[p] = A; } }
                else { if (A < B) { s[a] = B; s[p] = A; } }
            }
            barrier(CLK_LOCAL_MEM_FENCE);
        }
    }
}

__kernel __attribute__((reqd_work_group_size(256, 1, 1)))
void TileMedianAndMadBitonicKernel(__global const float* plane, __global float* medianOut, __global float* noiseOut,
        int W, int H, int cols, int T) {
    __local float s[256];
    int a = (int)get_local_id(0);
    int tile = (int)get_group_id(0);
    int r = tile / cols, c = tile % cols;
    int x0 = c * T, y0 = r * T;
    int wT = min(W - x0, T), hT = min(H - y0, T);
    int x = max(min(x0 + (wT * (a % 16)) / 16, W - 1), 0);
    int y = max(min(y0 + (hT * (a / 16)) / 16, H - 1), 0);
    float value = plane[x + W * y];
    if (!isfinite(value)) value = INFINITY;
    s[a] = value;
    barrier(CLK_LOCAL_MEM_FENCE);
    BitonicSort256(s, a);
    float M = (s[127] + s[128]) / 2.0f;
    float top = s[255];
    barrier(CLK_LOCAL_MEM_FENCE);
    s[a] = isinf(top) ? 0.0f : fabs(value - M);
    barrier(CLK_LOCAL_MEM_FENCE);
    BitonicSort256(s, a);
    if (a == 0) {
        if (isinf(top)) { medianOut[tile] = NAN; noiseOut[tile] = 0.0f; }
        else { medianOut[tile] = M; noiseOut[tile] = 1.4826f * (s[127] + s[128]) / 2.0f; }
    }
}

// The sky level of a tile for the sky fit: the mean of its finite pixels within 3 noise of the
// level, taken twice, first around the tile's median. Lane a sums the pixels a, a + 256, … in row
// order; the lanes are added pairwise.
__kernel __attribute__((reqd_work_group_size(256, 1, 1)))
void TileClippedLevelKernel(__global const float* plane, __global const float* medians,
        __global const float* noises, __global float* levelOut, int W, int H, int cols, int T) {
    __local float s[256];
    __local float k[256];
    int a = (int)get_local_id(0);
    int tile = (int)get_group_id(0);
    int r = tile / cols, c = tile % cols;
    int x0 = c * T, y0 = r * T;
    int tw = min(W - x0, T), th = min(H - y0, T);
    int n = tw * th;
    float level = medians[tile];
    float noise = noises[tile];
    int usable = isfinite(level) && noise > 0.0f && isfinite(noise) && tw > 0 && th > 0;
    float window = 3.0f * noise;
    for (int pass = 0; pass < 2; ++pass) {
        float sum = 0.0f, count = 0.0f;
        if (usable) {
            int qx = a % tw, qy = a / tw;
            for (int q = a; q < n; q += 256) {
                float d = plane[(x0 + qx) + W * (y0 + qy)] - level;
                if (fabs(d) <= window) { sum += d; count += 1.0f; }
                qx += 256;
                while (qx >= tw) { qx -= tw; ++qy; }
            }
        }
        s[a] = sum;
        k[a] = count;
        barrier(CLK_LOCAL_MEM_FENCE);
        for (int stride = 128; stride > 0; stride >>= 1) {
            if (a < stride) { s[a] += s[a + stride]; k[a] += k[a + stride]; }
            barrier(CLK_LOCAL_MEM_FENCE);
        }
        if (usable && k[0] > 0.0f) level = level + s[0] / k[0];
        barrier(CLK_LOCAL_MEM_FENCE);
    }
    if (a == 0) levelOut[tile] = level;
}

__kernel void NormalizePlaneInPlaceKernel(__global float* plane, int n, float offset, float scale) {
    int i = (int)get_global_id(0);
    if (i >= n) return;
    float v = plane[i];
    if (isnan(v)) return;
    plane[i] = (v - offset) * scale;
}

__kernel void SubtractPolynomialGradientInPlaceKernel(__global float* plane, int W, int H, float c0, float c1,
        float c2, float c3, float c4, float c5, float sx, float sy) {
    int x = (int)get_global_id(0), y = (int)get_global_id(1);
    if (x >= W || y >= H) return;
    float p = plane[x + W * y];
    if (isnan(p)) return;
    float u = (float)x * sx - 1.0f, v = (float)y * sy - 1.0f;
    plane[x + W * y] = p - (c0 + c1 * u + c2 * v + c3 * u * u + c4 * u * v + c5 * v * v);
}

/* ---------- stage 5: slab integration ---------- */

__kernel void IntegrateSlabProductionKernel(__global const float* slab, __global const float* weights,
        __global float* output, __global uchar* coverage, volatile __global int* rejected, int F, int P,
        float kLow, float kHigh, float offset, float sigmaFloor, int iterations, int mode) {
    int p = (int)get_global_id(0);
    if (p >= P) return;
    int N = 0;
    float SW = 0.0f, SWV = 0.0f, SWV2 = 0.0f, M = 0.0f, Q = 0.0f, lo = 0.0f, hi = 0.0f;
    int loK = -1, hiK = -1;
    for (int k = 0; k < F; ++k) {
        float v = slab[(ulong)k * (ulong)P + (ulong)p];
        if (isnan(v)) continue;
        float w = weights[k];
        N += 1;
        SW += w; SWV += w * v; SWV2 += w * v * v;
        float d = v - M;
        M += d / (float)N;
        Q += (v - M) * d;
        if (loK < 0 || v < lo) { lo = v; loK = k; }
        if (hiK < 0 || v > hi) { hi = v; hiK = k; }
    }
    coverage[p] = (uchar)min(N, 255);
    if (N == 0) { output[p] = NAN; return; }
    if (mode == 0 || N < 4) { output[p] = (SW > 0.0f ? SWV / SW : M) + offset; return; }
    float nm1 = (float)(N - 1);
    float aws = 0.0f, aw = 0.0f;
    if (mode == 1) {
        int n2 = 0; float m2 = 0.0f, q2 = 0.0f;
        for (int k = 0; k < F; ++k) {
            float v = slab[(ulong)k * (ulong)P + (ulong)p];
            if (isnan(v) || k == loK || k == hiK) continue;
            n2 += 1;
            float d = v - m2; m2 += d / (float)n2; q2 += (v - m2) * d;
        }
        float m = m2;
        float sigma = fmax(sigmaFloor, sqrt(1.82f * q2 / nm1));
        for (int it = 0; it < iterations; ++it) {
            float low = m - kLow * sigma, high = m + kHigh * sigma;
            int n3 = 0; float m3 = 0.0f, q3 = 0.0f;
            for (int k = 0; k < F; ++k) {
                float v = slab[(ulong)k * (ulong)P + (ulong)p];
                if (isnan(v)) continue;
                v = fmin(fmax(v, low), high);
                n3 += 1;
                float d = v - m3; m3 += d / (float)n3; q3 += (v - m3) * d;
            }
            m = m3;
            sigma = fmax(sigmaFloor, sqrt(q3 / (float)max(n3 - 1, 1)));
        }
        for (int k = 0; k < F; ++k) {
            float v = slab[(ulong)k * (ulong)P + (ulong)p];
            if (isnan(v)) continue;
            float w = weights[k];
            float r = (SW - w > 0.0f && w > 0.0f) ? (SW - w) / (nm1 * w) : 1.0f;
            r = fmax(r, 1.0f);
            float sb = sigma * sqrt(r + 1.0f / nm1);
            if (m - kLow * sb <= v && v <= m + kHigh * sb) { aws += w * v; aw += w; }
            else atomic_inc(&rejected[k]);
        }
        output[p] = (aw > 0.0f ? aws / aw : m) + offset;
        return;
    }
    float nm2 = (float)(N - 2);
    for (int k = 0; k < F; ++k) {
        float v = slab[(ulong)k * (ulong)P + (ulong)p];
        if (isnan(v)) continue;
        float w = weights[k];
        float wo = SW - w;
        bool accept = true;
        if (wo > 0.0f) {
            float mo = (SWV - w * v) / wo;
            float var = (SWV2 - w * v * v) / wo - mo * mo;
            float sd = var > 0.0f ? sqrt(var * nm1 / nm2) : 0.0f;
            sd = fmax(sd, sigmaFloor);
            float r = fmax(wo / (nm1 * w), 1.0f);
            float sb = sd * sqrt(r + 1.0f / nm1);
            float dv = v - mo;
            accept = -kLow * sb <= dv && dv <= kHigh * sb;
        }
        if (accept) { aws += w * v; aw += w; }
        else atomic_inc(&rejected[k]);
    }
    output[p] = (aw > 0.0f ? aws / aw : (SW > 0.0f ? SWV / SW : M)) + offset;
}
)CLC";
}

}  // namespace halvora::engine::gpu

/*
 * Holds the OpenCL source for warping, gap sharing, luminance and hypothesis scoring, builds it
 * for a device context, and repeats the same arithmetic in plain C++ for the processor fallback. A
 * request for a kernel goes through a mutex-guarded cache of built programs, which also remembers
 * whether the build used doubles. The warps walk the output grid and pull from the source:
 * position, range checks, weights, weighted sum. The functions under `reference` follow their
 * kernels step by step, so a change to one side has to be made to the other as well.
 */
#include "gpu-engine/Stage3Kernels.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <mutex>
#include <string>

namespace halvora::engine::gpu {

namespace {

// REAL is double where the device has it, so warp positions keep their sub-pixel precision far from
// the origin; otherwise single precision (positions then round to about 1/2000 px at 4000 px).
const char* Stage3Source() {
    // The order of additions matters here, because float sums depend on it and the C++ twins add
    // in the same order. FP_CONTRACT OFF keeps the device compiler from fusing a multiply with an
    // add, which would round differently. HAS_FP64 comes from the build options set in ProgramOf,
    // and it decides the size of the six transform arguments. The early returns on x >= W, y >= H
    // or i >= n make work items beyond the data do nothing, so a global size larger than the plane
    // does not write out of range.
    return R"CLC(
#pragma OPENCL FP_CONTRACT OFF
#ifdef HAS_FP64
#pragma OPENCL EXTENSION cl_khr_fp64 : enable
typedef double REAL;
#else
typedef float REAL;
#endif

__kernel void Lanczos3WarpKernel(__global const float* src, __global const float* table, __global float* out,
        int W, int H, REAL m00, REAL m01, REAL m10, REAL m11, REAL br, REAL bi, float limit) {
    int x = (int)get_global_id(0);
    int y = (int)get_global_id(1);
    if (x >= W || y >= H) return;
    REAL sx = m00 * (REAL)x + m01 * (REAL)y + br;
    REAL sy = m10 * (REAL)x + m11 * (REAL)y + bi;
    size_t o = (size_t)y * (size_t)W + (size_t)x;
    if (isnan(sx) || isnan(sy)) { out[o] = NAN; return; }
    float fsx = floor((float)sx);
    float fsy = floor((float)sy);
    if (!(fsx >= -16.0f && fsx <= 1.0e9f && fsy >= -16.0f && fsy <= 1.0e9f)) { out[o] = NAN; return; }
    int ix = (int)fsx;
    int iy = (int)fsy;
    if (ix - 2 < 0 || iy - 2 < 0 || ix + 3 >= W || iy + 3 >= H) { out[o] = NAN; return; }
    REAL rx = (sx - (REAL)ix) * (REAL)1024;
    REAL ry = (sy - (REAL)iy) * (REAL)1024;
    int px = (int)clamp(rint(rx), (REAL)0, (REAL)1024);
    int py = (int)clamp(rint(ry), (REAL)0, (REAL)1024);
    __global const float* wx = table + 6 * px;
    __global const float* wy = table + 6 * py;
    float value = 0.0f;
    for (int i = 0; i < 6; ++i) {
        __global const float* row = src + (size_t)(iy - 2 + i) * (size_t)W + (size_t)(ix - 2);
        float s = 0.0f;
        for (int j = 0; j < 6; ++j) s += wx[j] * row[j];
        value += wy[i] * s;
    }
    size_t c = (size_t)iy * (size_t)W + (size_t)ix;
    float a = src[c], b = src[c + 1], cc = src[c + W], d = src[c + W + 1];
    float floorValue = value + limit;
    if (a > floorValue && b > floorValue && cc > floorValue && d > floorValue) {
        float fx = (float)(sx - (REAL)ix);
        float fy = (float)(sy - (REAL)iy);
        float top = a + (b - a) * fx;
        float bottom = cc + (d - cc) * fx;
        value = top + (bottom - top) * fy;
    }
    out[o] = value;
}

float CubicWeight(float u) {
    float t = fabs(u);
    if (t <= 1.0f) return 1.5f * t * t * t - 2.5f * t * t + 1.0f;
    if (t < 2.0f) return -0.5f * t * t * t + 2.5f * t * t - 4.0f * t + 2.0f;
    return 0.0f;
}

__kernel void BicubicWarpKernel(__global const float* src, __global float* out, int W, int H, REAL m00, REAL m01,
        REAL m10, REAL m11, REAL br, REAL bi) {
    int x = (int)get_global_id(0);
    int y = (int)get_global_id(1);
    if (x >= W || y >= H) return;
    REAL sx = m00 * (REAL)x + m01 * (REAL)y + br;
    REAL sy = m10 * (REAL)x + m11 * (REAL)y + bi;
    size_t o = (size_t)y * (size_t)W + (size_t)x;
    float fsx = floor((float)sx);
    float fsy = floor((float)sy);
    if (!(fsx >= -16.0f && fsx <= 1.0e9f && fsy >= -16.0f && fsy <= 1.0e9f)) { out[o] = NAN; return; }
    int ix = (int)fsx;
    int iy = (int)fsy;
    if (ix - 1 < 0 || iy - 1 < 0 || ix + 2 >= W || iy + 2 >= H) { out[o] = NAN; return; }
    float fx = (float)(sx - (REAL)ix);
    float fy = (float)(sy - (REAL)iy);
    float cw0 = CubicWeight(-1.0f - fx), cw1 = CubicWeight(-fx), cw2 = CubicWeight(1.0f - fx),
          cw3 = CubicWeight(2.0f - fx);
    float value = 0.0f;
    for (int i = -1; i <= 2; ++i) {
        __global const float* row = src + (size_t)(iy + i) * (size_t)W + (size_t)(ix - 1);
        float s = cw0 * row[0];
        s += cw1 * row[1];
        s += cw2 * row[2];
        s += cw3 * row[3];
        value += CubicWeight((float)i - fy) * s;
    }
    out[o] = value;
}

__kernel void ShareGaps3PlanesKernel(__global float* p0, __global float* p1, __global float* p2, int n) {
    int i = (int)get_global_id(0);
    if (i >= n) return;
    if (isnan(p0[i] + p1[i] + p2[i])) { p0[i] = NAN; p1[i] = NAN; p2[i] = NAN; }
}

__kernel void ComputeLuminanceKernel(__global const float* r, __global const float* g, __global const float* b,
        __global float* l, int n) {
    int i = (int)get_global_id(0);
    if (i >= n) return;
    l[i] = (r[i] + 2.0f * g[i] + b[i]) * 0.25f;
}

__kernel void RansacScoreHypothesesKernel(__global const float4* hyp, __global const float2* frame,
        __global const float2* ref, __global int* scores, int H, int m, int r, float r2) {
    int h = (int)get_global_id(0);
    if (h >= H) return;
    float4 t = hyp[h];
    int score = 0;
    for (int i = 0; i < m; ++i) {
        float2 p = frame[i];
        float xp = t.x * p.x - t.y * p.y + t.z;
        float yp = t.y * p.x + t.x * p.y + t.w;
        for (int j = 0; j < r; ++j) {
            float dx = xp - ref[j].x;
            float dy = yp - ref[j].y;
            if (dx * dx + dy * dy <= r2) { ++score; break; }
        }
    }
    scores[h] = score;
}
)CLC";
}

// Doubles records how Program was compiled; the host reads it to pass transform arguments as
// cl_double or cl_float.
struct Built {
    cl::Program Program;
    bool Doubles = false;
};

std::mutex& BuildMutex() {
    static std::mutex m;
    return m;
}

// Programs per context, for the life of the process (contexts live as long).
std::map<const GpuDeviceContext*, Built>& Programs() {
    // A std::map keeps its elements in place when others are inserted, and nothing here erases
    // one, so a reference handed out by ProgramOf stays valid after the lock is released.
    static std::map<const GpuDeviceContext*, Built> programs;
    return programs;
}

// Looks the program up by the context's address and builds it on a miss. The lock is held through
// the build, so a second thread asking for the same context waits and then finds the finished
// entry. A failed build throws before anything is stored, so the next call tries again.
const Built& ProgramOf(GpuDeviceContext& context) {
    if (context.IsProcessor()) throw GpuRuntimeError("The processor fallback has no kernel program.");
    std::lock_guard lock(BuildMutex());
    auto it = Programs().find(&context);
    if (it != Programs().end()) return it->second;
    Built built;
    const cl::Device& device = context.ClDevice();
    std::string options = "-cl-std=CL1.2";
    cl::Program program(context.ClContext(), std::string(Stage3Source()));
    try {
        const std::string extensions = device.getInfo<CL_DEVICE_EXTENSIONS>();
        // The extension decides both the macro and the stored flag, which keeps the kernel's
        // argument types and the host's in step.
        built.Doubles = extensions.find("cl_khr_fp64") != std::string::npos;
        if (built.Doubles) options += " -DHAS_FP64";
        program.build({device}, options.c_str());
    } catch (const cl::Error& e) {
        std::string log;
        // Fetching the log can fail too; that error is swallowed so that the build status is still
        // reported, with an empty log.
        try {
            log = program.getBuildInfo<CL_PROGRAM_BUILD_LOG>(device);
        } catch (...) {
        }
        throw GpuRuntimeError("The accelerator could not build the registration kernels (status " +
                              std::to_string(e.err()) + "): " + log);
    }
    built.Program = program;
    return Programs().emplace(&context, std::move(built)).first->second;
}

}  // namespace

// Creates a new kernel object on each call, so two holders of the same kernel name do not
// overwrite each other's arguments. On the processor fallback this throws, and callers test
// IsProcessor first.
cl::Kernel Stage3Kernel(GpuDeviceContext& context, const char* name) {
    const Built& built = ProgramOf(context);
    try {
        return cl::Kernel(built.Program, name);
    } catch (const cl::Error& e) {
        ThrowRuntime(e);
    }
}

// The processor is tested first because ProgramOf throws for it; its warps compute positions in
// double. On an accelerator the first call may build the program.
bool Stage3UsesDoubles(GpuDeviceContext& context) { return context.IsProcessor() || ProgramOf(context).Doubles; }

namespace reference {

namespace {

// Cubic convolution weight for a tap at distance u: 1 at 0, 0 at 1 and from 2 outwards, slightly
// negative in between. At 0.5 it is 0.1875 − 0.625 + 1 = 0.5625, at 1.5 it is −0.0625, so the four
// taps of a half-pixel shift add up to 1.
float CubicWeight(float u) {
    const float t = std::fabs(u);
    if (t <= 1.0f) return 1.5f * t * t * t - 2.5f * t * t + 1.0f;
    if (t < 2.0f) return -0.5f * t * t * t + 2.5f * t * t - 4.0f * t + 2.0f;
    return 0.0f;
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();

}  // namespace

// `table` holds rows of six weights, 1025 of them, as the warper's table builder lays them out;
// `src` and `out` need at least W × H values and must not overlap.
void Lanczos3Warp(std::span<const float> src, std::span<const float> table, std::span<float> out, int32_t W,
                  int32_t H, const SimilarityTransform& t, float limit) {
    const double m00 = t.M00(), m01 = t.M01(), m10 = t.M10(), m11 = t.M11();
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            const double sx = m00 * double(x) + m01 * double(y) + t.Br;
            const double sy = m10 * double(x) + m11 * double(y) + t.Bi;
            float& o = out[size_t(y) * size_t(W) + size_t(x)];
            if (std::isnan(sx) || std::isnan(sy)) {
                o = kNaN;
                continue;
            }
            const float fsx = std::floor(float(sx));
            const float fsy = std::floor(float(sy));
            // Bounding the floor before the cast keeps the conversion to int32_t defined, since
            // infinite or huge positions have no integer value. The small negative margin is
            // harmless because the footprint test below rejects those pixels.
            if (!(fsx >= -16.0f && fsx <= 1.0e9f && fsy >= -16.0f && fsy <= 1.0e9f)) {
                o = kNaN;
                continue;
            }
            const int32_t ix = int32_t(fsx), iy = int32_t(fsy);
            // Taps reach from ix − 2 to ix + 3. With W = 100, ix may run from 2 to 96, and a plane
            // under six pixels wide or high gives nothing but NaN.
            if (ix - 2 < 0 || iy - 2 < 0 || ix + 3 >= W || iy + 3 >= H) {
                o = kNaN;
                continue;
            }
            // Rounds the fraction to the nearest table row: 0.25 gives row 256, and 0.9999 gives
            // 1023.9, hence row 1024, the extra last one. The floor was taken after rounding to
            // float, so a position just below 10 can yield ix = 10 and a tiny negative fraction;
            // the clamp holds that at row 0.
            const int px = int(std::clamp(std::nearbyint((sx - double(ix)) * 1024.0), 0.0, 1024.0));
            const int py = int(std::clamp(std::nearbyint((sy - double(iy)) * 1024.0), 0.0, 1024.0));
            const float* wx = table.data() + 6 * px;
            const float* wy = table.data() + 6 * py;
            float value = 0.0f;
            // Six horizontal sums are combined by the vertical weights. A NaN among the 36 pixels
            // makes the result NaN even where its weight is 0, so source gaps widen by the
            // footprint.
            for (int i = 0; i < 6; ++i) {
                const float* row = src.data() + size_t(iy - 2 + i) * size_t(W) + size_t(ix - 2);
                float s = 0.0f;
                for (int j = 0; j < 6; ++j) s += wx[j] * row[j];
                value += wy[i] * s;
            }
            const size_t c = size_t(iy) * size_t(W) + size_t(ix);
            const float a = src[c], b = src[c + 1], cc = src[c + size_t(W)], d = src[c + size_t(W) + 1];
            const float floorValue = value + limit;
            // When all four surrounding pixels lie more than `limit` above the result, the
            // negative lobes have pulled it too low and a bilinear blend replaces it. With
            // neighbours 100, 102, 98, 104 and limit 5, a value of 90 is replaced (all exceed 95),
            // while 94 stays (98 does not exceed 99). A NaN value fails the comparisons and stays
            // NaN.
            if (a > floorValue && b > floorValue && cc > floorValue && d > floorValue) {
                // The blend uses the unrounded fraction, not the table phase.
                const float fx = float(sx - double(ix));
                const float fy = float(sy - double(iy));
                const float top = a + (b - a) * fx;
                const float bottom = cc + (d - cc) * fx;
                value = top + (bottom - top) * fy;
            }
            o = value;
        }
}

void BicubicWarp(std::span<const float> src, std::span<float> out, int32_t W, int32_t H,
                 const SimilarityTransform& t) {
    const double m00 = t.M00(), m01 = t.M01(), m10 = t.M10(), m11 = t.M11();
    for (int32_t y = 0; y < H; ++y)
        for (int32_t x = 0; x < W; ++x) {
            const double sx = m00 * double(x) + m01 * double(y) + t.Br;
            const double sy = m10 * double(x) + m11 * double(y) + t.Bi;
            float& o = out[size_t(y) * size_t(W) + size_t(x)];
            const float fsx = std::floor(float(sx));
            const float fsy = std::floor(float(sy));
            // Written as a negated test so that a NaN position, for which each comparison is
            // false, also lands here; this function has no separate NaN check.
            if (!(fsx >= -16.0f && fsx <= 1.0e9f && fsy >= -16.0f && fsy <= 1.0e9f)) {
                o = kNaN;
                continue;
            }
            const int32_t ix = int32_t(fsx), iy = int32_t(fsy);
            // Four taps per axis, from ix − 1 to ix + 2: with W = 100, ix may run from 1 to 97.
            if (ix - 1 < 0 || iy - 1 < 0 || ix + 2 >= W || iy + 2 >= H) {
                o = kNaN;
                continue;
            }
            const float fx = float(sx - double(ix));
            const float fy = float(sy - double(iy));
            // The arguments are tap position minus sample position. For fx = 0.25 the weights are
            // about −0.070, 0.867, 0.227 and −0.023, which add up to 1, so no normalising step
            // follows.
            const float cw0 = CubicWeight(-1.0f - fx), cw1 = CubicWeight(-fx), cw2 = CubicWeight(1.0f - fx),
                        cw3 = CubicWeight(2.0f - fx);
            float value = 0.0f;
            for (int i = -1; i <= 2; ++i) {
                const float* row = src.data() + size_t(iy + i) * size_t(W) + size_t(ix - 1);
                float s = cw0 * row[0];
                s += cw1 * row[1];
                s += cw2 * row[2];
                s += cw3 * row[3];
                value += CubicWeight(float(i) - fy) * s;
            }
            o = value;
        }
}

void ShareGaps3Planes(std::span<float> p0, std::span<float> p1, std::span<float> p2, int32_t n) {
    // NaN carries through addition, so one test on the sum covers the three planes.
    for (int32_t i = 0; i < n; ++i)
        if (std::isnan(p0[size_t(i)] + p1[size_t(i)] + p2[size_t(i)])) p0[size_t(i)] = p1[size_t(i)] = p2[size_t(i)] = kNaN;
}

void ComputeLuminance(std::span<const float> r, std::span<const float> g, std::span<const float> b,
                      std::span<float> l, int32_t n) {
    // Green counts twice: 10, 20, 30 gives (10 + 40 + 30) / 4 = 20. A gap in one channel becomes a
    // gap in the luminance.
    for (int32_t i = 0; i < n; ++i)
        l[size_t(i)] = (r[size_t(i)] + 2.0f * g[size_t(i)] + b[size_t(i)]) * 0.25f;
}

// For each hypothesis, counts the frame points that land within the radius of some reference
// point, by trying the pairs one after another. `r2` is the squared radius, which avoids a square
// root, and a point exactly on the radius counts.
void RansacScoreHypotheses(std::span<const float> hyp, std::span<const FloatPoint2D> frame,
                           std::span<const FloatPoint2D> ref, std::span<int32_t> scores, int32_t H, int32_t m,
                           int32_t r, float r2) {
    for (int32_t h = 0; h < H; ++h) {
        const float ar = hyp[size_t(4 * h)], ai = hyp[size_t(4 * h + 1)], br = hyp[size_t(4 * h + 2)],
                    bi = hyp[size_t(4 * h + 3)];
        int32_t score = 0;
        for (int32_t i = 0; i < m; ++i) {
            const FloatPoint2D p = frame[size_t(i)];
            // Rotation and scale act as a complex factor ar + i·ai, followed by the shift. With
            // (0, 1, 5, 0) the point (2, 1) goes to (4, 2).
            const float xp = ar * p.X - ai * p.Y + br;
            const float yp = ai * p.X + ar * p.Y + bi;
            for (int32_t j = 0; j < r; ++j) {
                const float dx = xp - ref[size_t(j)].X;
                const float dy = yp - ref[size_t(j)].Y;
                if (dx * dx + dy * dy <= r2) {
                    // Leaving at the first hit counts a frame point at most once; a reference
                    // point may still serve several frame points.
                    ++score;
                    break;
                }
            }
        }
        scores[size_t(h)] = score;
    }
}

}  // namespace reference
}  // namespace halvora::engine::gpu

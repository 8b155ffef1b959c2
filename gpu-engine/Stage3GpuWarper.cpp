/*
 * Resamples a source plane through a transform that gives, for an output pixel, the source
 * position to read, and blanks pixels that are missing in one of three colour planes. The
 * constructor builds the weight table and, on an accelerator, fetches the kernels. After that a
 * call checks its planes, then either runs the C++ twin on host memory or sets the kernel's
 * arguments and launches it. The cl::Kernel members keep their arguments between calls, so two
 * threads must not set and launch the same one at once.
 */
#include "gpu-engine/Stage3GpuWarper.h"

#include <cmath>
#include <numbers>

#include "gpu-engine/Stage3Kernels.h"

namespace halvora::engine::gpu {

// Samples the kernel at 1024 steps per pixel from −3 to 3, then picks six samples one pixel apart
// for a phase: tap k sits at x = p/1024 + 2 − k. For p = 512, tap 2 reads index 512 − 2048 + 5120
// = 3584, which is x = 0.5.
std::vector<float> Stage3GpuWarper::BuildNormalizedLanczos3Table() {
    constexpr int samples = 6 * kPhases + 1;
    std::vector<float> kernel(samples);
    for (int i = 0; i < samples; ++i) {
        const double x = double(i) / kPhases - 3.0;
        double v;
        // The formula below divides by px squared, so the centre needs its limit value written
        // out.
        if (x == 0) v = 1.0;
        else if (std::fabs(x) >= 3.0) v = 0.0;
        else {
            const double px = std::numbers::pi * x;
            v = 3.0 * std::sin(px) * std::sin(px / 3.0) / (px * px);
        }
        kernel[size_t(i)] = float(v);
    }
    std::vector<float> table(size_t(kPhases + 1) * 6);
    for (int p = 0; p <= kPhases; ++p) {
        double sum = 0;
        // Six samples rarely add up to exactly 1; without the division a flat area would change
        // brightness with the sub-pixel phase.
        for (int k = 0; k < 6; ++k) sum += kernel[size_t(p - kPhases * k + 5 * kPhases)];
        for (int k = 0; k < 6; ++k)
            table[size_t(6 * p + k)] = float(double(kernel[size_t(p - kPhases * k + 5 * kPhases)]) / sum);
    }
    return table;
}

Stage3GpuWarper::Stage3GpuWarper(GpuDeviceContext& context)
    : context_(context), table_(context, size_t(kPhases + 1) * 6), hostTable_(BuildNormalizedLanczos3Table()) {
    table_.Upload(context.Stream(0), hostTable_);
    if (!context.IsProcessor()) {
        doubles_ = Stage3UsesDoubles(context);
        lanczos_ = Stage3Kernel(context, "Lanczos3WarpKernel");
        bicubic_ = Stage3Kernel(context, "BicubicWarpKernel");
        gaps_ = Stage3Kernel(context, "ShareGaps3PlanesKernel");
    }
}

void Stage3GpuWarper::CheckPlanes(const DeviceFloats& source, const DeviceFloats& output, int32_t width,
                                  int32_t height) const {
    if (width <= 0 || height <= 0) throw ArgumentError("A plane to warp needs at least one pixel.");
    const size_t n = size_t(width) * size_t(height);
    if (source.Length() < n || output.Length() < n)
        throw ArgumentError("The planes to warp hold fewer pixels than their size says.");
    // Output is written while neighbouring source pixels are still to be read, so an in-place warp
    // would mix old and new values.
    if (&source == &output) throw ArgumentError("A plane cannot be warped onto itself.");
}

// Fills six consecutive arguments starting at `first`. OpenCL checks a scalar argument's size
// against the kernel's declaration, so doubles_ has to agree with how REAL was compiled.
void Stage3GpuWarper::SetTransform(cl::Kernel& kernel, int first, const SimilarityTransform& t) {
    const double v[6] = {t.M00(), t.M01(), t.M10(), t.M11(), t.Br, t.Bi};
    for (int k = 0; k < 6; ++k) {
        if (doubles_) kernel.setArg(cl_uint(first + k), cl_double(v[k]));
        else kernel.setArg(cl_uint(first + k), cl_float(float(v[k])));
    }
}

void Stage3GpuWarper::WarpLanczos3(GpuStream& stream, const DeviceFloats& source, DeviceFloats& output,
                                   int32_t width, int32_t height, const SimilarityTransform& t, float limit) {
    CheckPlanes(source, output, width, height);
    if (context_.IsProcessor()) {
        reference::Lanczos3Warp({source.Host(), source.Length()}, hostTable_, output.HostSpan(), width, height, t,
                                limit);
        return;
    }
    try {
        lanczos_.setArg(0, source.Cl());
        lanczos_.setArg(1, table_.Cl());
        lanczos_.setArg(2, output.Cl());
        lanczos_.setArg(3, cl_int(width));
        lanczos_.setArg(4, cl_int(height));
        // Takes arguments 5 to 10, which puts the limit at 11.
        SetTransform(lanczos_, 5, t);
        lanczos_.setArg(11, cl_float(limit));
    } catch (const cl::Error& e) {
        ThrowRuntime(e);
    }
    Launch(stream, lanczos_, cl::NDRange(size_t(width), size_t(height)));
}

void Stage3GpuWarper::WarpBicubic(GpuStream& stream, const DeviceFloats& source, DeviceFloats& output,
                                  int32_t width, int32_t height, const SimilarityTransform& t) {
    CheckPlanes(source, output, width, height);
    if (context_.IsProcessor()) {
        reference::BicubicWarp({source.Host(), source.Length()}, output.HostSpan(), width, height, t);
        return;
    }
    try {
        bicubic_.setArg(0, source.Cl());
        bicubic_.setArg(1, output.Cl());
        bicubic_.setArg(2, cl_int(width));
        bicubic_.setArg(3, cl_int(height));
        SetTransform(bicubic_, 4, t);
    } catch (const cl::Error& e) {
        ThrowRuntime(e);
    }
    Launch(stream, bicubic_, cl::NDRange(size_t(width), size_t(height)));
}

void Stage3GpuWarper::ShareGaps3Planes(GpuStream& stream, DeviceFloats& p0, DeviceFloats& p1, DeviceFloats& p2,
                                       int32_t n) {
    if (n <= 0) return;
    if (p0.Length() < size_t(n) || p1.Length() < size_t(n) || p2.Length() < size_t(n))
        throw ArgumentError("The colour planes hold fewer pixels than the count given.");
    if (context_.IsProcessor()) {
        reference::ShareGaps3Planes(p0.HostSpan(), p1.HostSpan(), p2.HostSpan(), n);
        return;
    }
    try {
        gaps_.setArg(0, p0.Cl());
        gaps_.setArg(1, p1.Cl());
        gaps_.setArg(2, p2.Cl());
        gaps_.setArg(3, cl_int(n));
    } catch (const cl::Error& e) {
        ThrowRuntime(e);
    }
    Launch(stream, gaps_, cl::NDRange(size_t(n)));
}

}  // namespace halvora::engine::gpu

// Every kernel on PoCL against its C++ twin (run through the same stage call on the processor
// context): within 2 ULP for arithmetic, exactly for sorts, masks and counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <random>
#include <unistd.h>

#include "GpuTestSupport.h"
#include "gpu-engine/GpuCalibrationMasters.h"
#include "gpu-engine/KernelReference.h"
#include "gpu-engine/Stage1GpuCalibrator.h"
#include "gpu-engine/Stage2StarDetector.h"
#include "gpu-engine/Stage4BackgroundAndWeighting.h"
#include "engine/stacking/FitsWriter.h"
#include "engine/stacking/FrameStacker.h"

namespace halvora::engine::gpu {
namespace {

using testing::AddEdgeValues;
using testing::FromDevice;
using testing::MaxUlp;
using testing::RandomPlane;
using testing::ToDevice;

// Plane dimensions in pixels. Planes are row-major with no padding between rows, so pixel (x, y)
// lies at x + w * y and a plane holds w * h floats.
struct Size {
    int32_t w, h;
};
// Odd sizes, sizes below one group and sizes that are not multiples of the group edge.
const Size kSizes[] = {{16, 16}, {37, 23}, {5, 3}, {64, 48}, {101, 67}};

// std::sort supplies the expected order and the results are compared for exact equality. No NaN
// goes in: std::sort needs a strict ordering, and a NaN would also make the vector comparison
// fail.
TEST(Kernels, Sort8MatchesSortedOrderAndBitonicSortsExactly) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> d(-100, 100);
    for (int round = 0; round < 2000; ++round) {
        float q[8];
        // Each fifth round draws whole numbers from -2 to 2, so eight values taken from five
        // possible ones must contain ties. The other rounds use ordinary random floats.
        for (float& v : q) v = round % 5 == 0 ? float(int(d(rng)) % 3) : d(rng);
        std::vector<float> expected(q, q + 8);
        std::sort(expected.begin(), expected.end());
        reference::Sort8(q);
        ASSERT_EQ(std::vector<float>(q, q + 8), expected);
    }
    // BitonicSort256 takes no length, so the array has to hold exactly as many values as its name
    // says.
    float s[256];
    for (float& v : s) v = d(rng);
    std::vector<float> expected(s, s + 256);
    std::sort(expected.begin(), expected.end());
    reference::BitonicSort256(s);
    EXPECT_EQ(std::vector<float>(s, s + 256), expected);
}

// Runs the same debayer on both contexts.
std::array<std::vector<float>, 4> Debayer(GpuDeviceContext& c, const std::vector<float>& mosaic, int32_t w,
                                          int32_t h, const BayerLayout& layout, int mode) {
    // Masters built from the dimensions alone carry no calibration frames; they are here because
    // the stage cannot be built without them. The stage refuses an odd pixel count, so w * h must
    // be even.
    GpuCalibrationMasters masters(c, w, h);
    Stage1GpuCalibrator stage(c, masters);
    // Mode 0 gives one output pixel for each 2 x 2 cell; the other modes keep full resolution but
    // drop an odd last column or row. For 37 x 24, mode 0 gives 18 * 12 = 216 pixels and the
    // others 36 * 24 = 864.
    const size_t outN = mode == 0 ? size_t(w / 2) * size_t(h / 2) : size_t(2 * (w / 2)) * size_t(2 * (h / 2));
    DeviceFloats in = ToDevice(c, mosaic), r(c, outN), g(c, outN), b(c, outN), l(c, outN);
    stage.LaunchDebayer(c.Stream(0), in, r, g, b, l, layout, mode);
    // FromDevice synchronises stream 0 before it downloads, and that is the stream the debayer was
    // launched on, so the planes are complete when read. They come back in the order red, green,
    // blue, luminance.
    return {FromDevice(c, r), FromDevice(c, g), FromDevice(c, b), FromDevice(c, l)};
}

TEST(Kernels, DebayerMatchesReference) {
    REQUIRE_POCL();
    // The first pair of numbers places red in the 2 x 2 cell and the second pair places blue,
    // diagonally opposite. Together the four layouts put red on every corner of the cell.
    const BayerLayout layouts[] = {{0, 0, 1, 1}, {0, 1, 1, 0}, {1, 0, 0, 1}, {1, 1, 0, 0}};
    // The stage throws on an odd pixel count, so kSizes cannot be used here: 37 x 23 is 851
    // pixels, while 37 x 24 is 888. Odd widths stay in the list to exercise the dropped last
    // column.
    const Size sizes[] = {{16, 16}, {37, 24}, {4, 6}, {101, 68}, {31, 2}};
    for (const Size& s : sizes)
        for (const BayerLayout& layout : layouts)
            for (int mode : {0, 1, 2, 7}) {
                SCOPED_TRACE(std::to_string(s.w) + "x" + std::to_string(s.h) + " mode " + std::to_string(mode));
                std::vector<float> mosaic = RandomPlane(size_t(s.w) * size_t(s.h), uint32_t(s.w * 31 + mode));
                // How many kinds of edge value appear depends on the plane size: 4 x 6 has 24
                // pixels, so it gets a NaN at 7 and a saturated pixel at 13 but no infinity, whose
                // first place is 29.
                AddEdgeValues(mosaic);
                const auto gpu = Debayer(*testing::Pocl(), mosaic, s.w, s.h, layout, mode);
                const auto cpu = Debayer(testing::Processor(), mosaic, s.w, s.h, layout, mode);
                // MaxUlp counts a pair of NaNs as distance 0 and a NaN against a number as
                // INT64_MAX. The limit of 2 therefore also demands that both contexts produce NaN
                // at the same pixels.
                for (int p = 0; p < 4; ++p) EXPECT_LE(MaxUlp(gpu[p], cpu[p]), 2) << "plane " << p;
            }
}

TEST(Kernels, DebayerKnownValues) {
    // An 8 × 8 RGGB mosaic whose every red is 10, green 20, blue 30: super-pixel and bilinear
    // reproduce them everywhere (mirrored edges keep the colour parity), Malvar-He-Cutler away from
    // its replicated edges.
    const int32_t w = 8, h = 8;
    std::vector<float> mosaic(size_t(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) mosaic[size_t(x + w * y)] = (y % 2 == 0 && x % 2 == 0) ? 10.0f
                                                               : (y % 2 == 1 && x % 2 == 1) ? 30.0f
                                                                                            : 20.0f;
    for (int mode : {0, 1, 2}) {
        const auto out = Debayer(testing::Processor(), mosaic, w, h, {0, 0, 1, 1}, mode);
        // The output has its own width: the 8 x 8 mosaic becomes 4 x 4 in mode 0 and stays 8 x 8
        // otherwise, so the index below must use ow and not w. The margin of 2 leaves a 4 x 4
        // interior to check in mode 2.
        const int32_t ow = mode == 0 ? w / 2 : w, oh = mode == 0 ? h / 2 : h, margin = mode == 2 ? 2 : 0;
        for (int y = margin; y < oh - margin; ++y)
            for (int x = margin; x < ow - margin; ++x) {
                const size_t i = size_t(x + ow * y);
                EXPECT_FLOAT_EQ(out[0][i], 10) << mode;
                EXPECT_FLOAT_EQ(out[1][i], 20) << mode;
                EXPECT_FLOAT_EQ(out[2][i], 30) << mode;
                EXPECT_FLOAT_EQ(out[3][i], 20) << mode;  // (10 + 40 + 30) / 4
            }
    }
    // Bilinear at x = 0 takes its left neighbour from x = 1.
    std::vector<float> ramp(size_t(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ramp[size_t(x + w * y)] = float(x);
    const auto bil = Debayer(testing::Processor(), ramp, w, h, {0, 0, 1, 1}, 1);
    // Red site (0, 0): green = (up + down + left + right) / 4 with left mirrored to x = 1, not
    // clamped to x = 0.
    EXPECT_FLOAT_EQ(bil[1][0], 0.5f);
}

struct Calibrated {
    std::vector<float> plane;
};

// FITS stores its samples with the high byte first. Going through uint16_t keeps the bit pattern
// of a negative sample: -32768 becomes 0x80, 0x00 and -1 becomes 0xff, 0xff.
std::vector<uint8_t> BigEndian16(const std::vector<int16_t>& v) {
    std::vector<uint8_t> b;
    for (int16_t s : v) {
        b.push_back(uint8_t(uint16_t(s) >> 8));
        b.push_back(uint8_t(uint16_t(s) & 0xff));
    }
    return b;
}
// Writes the IEEE bit pattern from the top byte down, so 1.0f (0x3f800000) becomes 3f 80 00 00.
// Nothing is converted as a number, which lets NaN and infinity pass through unchanged.
std::vector<uint8_t> BigEndian32(const std::vector<float>& v) {
    std::vector<uint8_t> b;
    for (float f : v) {
        const uint32_t u = std::bit_cast<uint32_t>(f);
        for (int sh = 24; sh >= 0; sh -= 8) b.push_back(uint8_t(u >> sh));
    }
    return b;
}

TEST(Kernels, FusedCalibrationMatchesReference) {
    REQUIRE_POCL();
    for (const Size& s : {Size{16, 16}, Size{37, 24}, Size{3, 2}}) {
        const size_t n = size_t(s.w) * size_t(s.h);
        std::mt19937 rng(static_cast<uint32_t>(n));
        std::uniform_int_distribution<int> d(-32768, 32767);
        std::vector<int16_t> raw16(n);
        for (int16_t& v : raw16) v = int16_t(d(rng));
        // Pins both ends of the 16-bit range, which random draws may miss. With the BSCALE 1.5 and
        // BZERO 32768 written below they become -16384 and 81918.5, so the first pixel also
        // exercises clamping. The smallest size has six pixels, so both indices exist.
        raw16[0] = -32768;
        raw16[1] = 32767;
        std::vector<float> raw32 = RandomPlane(n, 3, -500, 70000);
        AddEdgeValues(raw32);
        const std::vector<float> bias = RandomPlane(n, 4, 0, 100), dark = RandomPlane(n, 5, 0, 20);
        // The flat is kept between 0.5 and 1.5 because calibration divides by it; a value near
        // zero would blow up the result and make the comparison meaningless.
        std::vector<float> flat = RandomPlane(n, 6, 0.5f, 1.5f);
        for (int bitpix : {16, -32})
            for (bool clamp : {false, true}) {
                std::vector<float> results[2];
                int which = 0;
                // The order of this list fixes the meaning of the results: index 0 is PoCL and
                // index 1 the processor. The final check against hand-computed values relies on
                // that.
                for (GpuDeviceContext* c : {testing::Pocl(), &testing::Processor()}) {
                    const std::vector<uint8_t> payload = bitpix == 16 ? BigEndian16(raw16) : BigEndian32(raw32);
                    // A new copy for each context, so that both start from the same flat whatever
                    // the call does with the plane it is given.
                    std::vector<float> flatCopy = flat;
                    GpuCalibrationMasters masters = GpuCalibrationMasters::FromPreNormalized(
                        *c, s.w, s.h, false, &dark, &flatCopy, nullptr, true, true, nullptr, false);
                    (void)bias;
                    Stage1GpuCalibrator stage(*c, masters);
                    // Put the payload straight into the slot through a temporary file.
                    const std::filesystem::path file = std::filesystem::temp_directory_path() /
                                                       ("gpu-cal-" + std::to_string(::getpid()) + ".fits");
                    {
                        std::string header;
                        // Builds one 80-byte header card: the keyword padded to 8 columns, then "=
                        // " and the value, then spaces. The fixed width matters because a FITS
                        // reader finds cards by position and not by line breaks.
                        auto card = [&](const std::string& k, const std::string& v) {
                            std::string line = k;
                            line.resize(8, ' ');
                            line += "= " + v;
                            line.resize(80, ' ');
                            header += line;
                        };
                        card("SIMPLE", "T");
                        card("BITPIX", std::to_string(bitpix));
                        card("NAXIS", "2");
                        card("NAXIS1", std::to_string(s.w));
                        card("NAXIS2", std::to_string(s.h));
                        card("BZERO", bitpix == 16 ? "32768" : "0");
                        card("BSCALE", "1.5");
                        // END carries no value and so no "= ", which is why it does not go through
                        // the card helper. It still takes a full 80 bytes.
                        std::string end = "END";
                        end.resize(80, ' ');
                        header += end;
                        // FITS data start on a 2880-byte boundary. The seven cards and END take 8
                        // * 80 = 640 bytes, and the rest is filled with spaces so that the payload
                        // begins exactly at the second block.
                        header.resize(2880, ' ');
                        FILE* f = std::fopen(file.c_str(), "wb");
                        std::fwrite(header.data(), 1, header.size(), f);
                        std::fwrite(payload.data(), 1, payload.size(), f);
                        std::fclose(f);
                    }
                    // Reads the payload into slot 1. The calibration below must name the same slot
                    // and use this metadata; it no longer needs the file, which is why the file
                    // can be removed in between.
                    const FitsMetadata meta = stage.PreloadRawFitsPayload(file, 1);
                    std::filesystem::remove(file);
                    DeviceFloats out(*c, n);
                    // The dark is multiplied by 1.25 before it is subtracted, and 7.5 is added
                    // after the flat. The null pointer and the closing 0 stand where
                    // CalibrateAndClean passes its scratch plane and cosmetic k.
                    stage.CalibratePreloadedSlotOnGpu(meta, 1, out, &c->Stream(0), 1.25f, clamp, nullptr, 7.5f, 0.0f);
                    results[which++] = FromDevice(*c, out);
                }
                EXPECT_LE(MaxUlp(results[0], results[1]), 2) << bitpix << " " << clamp;
                if (bitpix == 16) {
                    // Independent check of the byte order and BSCALE/BZERO for the first pixels.
                    const float expect0 = ((-32768.0f * 1.5f + 32768.0f - dark[0] * 1.25f) * (1.0f / flat[0])) + 7.5f;
                    // The first sample scales to -16384 before dark and flat, so expect0 is well
                    // below zero: the clamped run has to give 0 and the other has to keep the
                    // negative value. The processor's result is checked here; the ULP test above
                    // ties PoCL to it.
                    EXPECT_NEAR(results[1][0], clamp && expect0 <= 0 ? 0.0f : expect0, 1e-2f);
                }
            }
    }
}

// A FITS file of the given cards (BITPIX, NAXIS…) and raw data bytes.
std::filesystem::path IngestFile(const std::string& name, const std::vector<std::pair<std::string, std::string>>& cards,
                                 const std::vector<uint8_t>& data) {
    // Cards are written in the caller's order and nothing but END is added, so the caller must
    // supply every keyword the reader needs. The caller also has to delete the returned file.
    std::string header;
    for (const auto& [k, v] : cards) {
        std::string line = k;
        line.resize(8, ' ');
        line += "= " + v;
        line.resize(80, ' ');
        header += line;
    }
    std::string end = "END";
    end.resize(80, ' ');
    header += end;
    // One header block holds 36 cards of 80 bytes, END included. This call pads a shorter header,
    // but it would cut a longer one, so the list may have at most 35 entries.
    header.resize(2880, ' ');
    // The process id and the caller's name both go into the file name, so test processes running
    // side by side, and different cases within one process, do not overwrite each other's files.
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("gpu-ingest-" + std::to_string(::getpid()) + "-" + name + ".fits");
    FILE* f = std::fopen(file.c_str(), "wb");
    std::fwrite(header.data(), 1, header.size(), f);
    std::fwrite(data.data(), 1, data.size(), f);
    std::fclose(f);
    return file;
}

TEST(Stage1, IngestionRefusalsAndTheDarkScale) {
    GpuDeviceContext& c = testing::Processor();
    // An odd pixel count cannot be moved two pixels a thread.
    const GpuCalibrationMasters odd = GpuCalibrationMasters::FromPreNormalized(c, 3, 3, false, nullptr, nullptr,
                                                                               nullptr, false, false, nullptr, false);
    // A try block is used where EXPECT_THROW would do for the type, because the message is
    // compared as well. ADD_FAILURE catches the case where nothing is thrown and lets the rest of
    // the test run.
    try {
        Stage1GpuCalibrator stage(c, odd);
        ADD_FAILURE() << "an odd pixel count was taken";
    } catch (const ArgumentError& e) {
        EXPECT_STREQ(e.what(), "Total pixel count must be even for uint32/float2 vectorization.");
    }

    // 4 x 2 is 8 pixels, and a slot has room for 4 bytes a pixel, the widest sample the
    // calibration tests feed in. The cases below are sized against those 32 bytes.
    GpuCalibrationMasters none(c, 4, 2);
    Stage1GpuCalibrator stage(c, none);
    DeviceFloats out(c, 8);
    // BZERO must stay the last card: the sample test further down replaces cards.back() to change
    // the zero point. A third axis is therefore inserted before it and not appended.
    const auto card = [](int bitpix, int width, int height, int depth) {
        std::vector<std::pair<std::string, std::string>> cards = {
            {"SIMPLE", "T"}, {"BITPIX", std::to_string(bitpix)}, {"NAXIS", depth > 1 ? "3" : "2"},
            {"NAXIS1", std::to_string(width)}, {"NAXIS2", std::to_string(height)}};
        if (depth > 1) cards.emplace_back("NAXIS3", std::to_string(depth));
        cards.emplace_back("BZERO", "32768");
        return cards;
    };
    // A null error means that the read ahead itself must throw. Any other text is the message
    // expected from the calibration call, with {path} standing for the file's path, which is known
    // only at run time.
    struct Case {
        const char* name;
        int bitpix, width, height, depth;
        const char* error;  // what the calibration (or the read ahead, for the slot) says
    };
    const Case cases[] = {
        {"other size", 16, 4, 4, 1, "FITS frame {path} is 4x4, expected 4x2."},
        {"8-bit", 8, 4, 2, 1, "Unsupported BITPIX=8 for direct GPU ingestion."},
        {"three planes", 16, 4, 2, 3, nullptr},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // The 4 x 4 case has 4 * 4 * 1 * 2 = 32 bytes, which just fits the slot, so its wrong
        // shape is caught by the calibration and not by the read ahead. Three planes of 4 x 2 need
        // 48 bytes.
        const size_t bytes = size_t(k.width) * k.height * k.depth * size_t(std::abs(k.bitpix) / 8);
        const auto file = IngestFile(k.name, card(k.bitpix, k.width, k.height, k.depth), std::vector<uint8_t>(bytes, 1));
        if (!k.error) {
            // 48 bytes of data do not fit the 32-byte slot: refused before anything is read.
            EXPECT_THROW(stage.PreloadRawFitsPayload(file, 0), ArgumentOutOfRangeError);
            std::filesystem::remove(file);
            continue;
        }
        const FitsMetadata meta = stage.PreloadRawFitsPayload(file, 0);
        std::filesystem::remove(file);
        try {
            stage.CalibratePreloadedSlotOnGpu(meta, 0, out, &c.Stream(0), std::nullopt, false, nullptr, 0.0f, 0.0f);
            ADD_FAILURE() << "calibrated";
        } catch (const Error& e) {
            std::string expected = k.error;
            if (const size_t at = expected.find("{path}"); at != std::string::npos)
                expected.replace(at, 6, meta.Path);
            EXPECT_EQ(e.what(), expected);
            // The two refusals differ in kind as well as in text: an unsupported sample type is
            // "not supported", while a frame of the wrong dimensions is "invalid data".
            EXPECT_EQ(std::string(e.KindName()), k.bitpix == 8 ? "NotSupportedException" : "InvalidDataException");
        }
    }

    // A 16-bit sample stored as 0x80 0x00 is 0 with BZERO 32768 (and -32768 with BZERO 0).
    std::vector<uint8_t> words(16, 0);
    words[0] = 0x80;
    for (const auto& [zero, expected] : {std::pair{"32768", 0.0f}, std::pair{"0", -32768.0f}}) {
        auto cards = card(16, 4, 2, 1);
        // Overwrites BZERO, which the card helper puts last. The data bytes stay the same in both
        // rounds, so the difference in the result comes from the zero point alone.
        cards.back().second = zero;
        const auto file = IngestFile(std::string("zero") + zero, cards, words);
        const FitsMetadata meta = stage.PreloadRawFitsPayload(file, 1);
        std::filesystem::remove(file);
        stage.CalibratePreloadedSlotOnGpu(meta, 1, out, &c.Stream(0), std::nullopt, false, nullptr, 0.0f, 0.0f);
        // Exact equality is right here, because -32768, 32768 and their sum 0 are all represented
        // exactly as floats.
        EXPECT_EQ(FromDevice(c, out)[0], expected) << zero;
    }

    // The dark is scaled by the exposure ratio only with an offset frame and a known dark exposure.
    const std::vector<float> bias(8, 100.0f), dark(8, 50.0f);
    // These masters differ in one ingredient at a time: the first has an offset frame, a dark and
    // a dark exposure of 30; the second lacks the offset frame and the third lacks the exposure.
    GpuCalibrationMasters scaled(c, 4, 2, &bias, &dark, nullptr, false, 30.0, false, nullptr, nullptr);
    GpuCalibrationMasters noBias(c, 4, 2, nullptr, &dark, nullptr, false, 30.0, false, nullptr, nullptr);
    GpuCalibrationMasters noExposure(c, 4, 2, &bias, &dark, nullptr, false, std::nullopt, false, nullptr, nullptr);
    const GpuCalibrationMasters prepared = GpuCalibrationMasters::FromPreNormalized(
        c, 4, 2, false, &dark, nullptr, nullptr, true, true, nullptr, false);
    struct Scale {
        const GpuCalibrationMasters* masters;
        double frame;
        float expected;
    };
    // A frame exposure of 60 against a dark of 30 gives 60 / 30 = 2. An exposure of 0 falls back
    // to 1; the plain ratio would be 0 and would cancel the dark altogether. Masters made from
    // prepared frames give 1 too.
    for (const Scale& k : {Scale{&scaled, 60, 2.0f}, Scale{&scaled, 0, 1.0f}, Scale{&noBias, 60, 1.0f},
                           Scale{&noExposure, 60, 1.0f}, Scale{&prepared, 60, 1.0f}})
        EXPECT_EQ(Stage1GpuCalibrator(c, *k.masters).ComputeDarkScale(k.frame), k.expected) << k.frame;
}

std::vector<float> Cosmetic(GpuDeviceContext& c, const std::vector<float>& plane, const std::vector<uint8_t>& defects,
                            int32_t w, int32_t h, int32_t stride, float k) {
    // The defect map, one byte a pixel with nonzero meaning marked, reaches the kernel through the
    // masters. Stride 2 means a mosaic, so the masters are told about it here and the launch gets
    // the stride itself; the two have to agree.
    GpuCalibrationMasters masters =
        GpuCalibrationMasters::FromPreNormalized(c, w, h, stride == 2, nullptr, nullptr, &defects, false, false,
                                                 nullptr, false);
    Stage1GpuCalibrator stage(c, masters);
    // Input and output are separate planes, so a pixel's neighbours are read as they were before
    // any replacement and the result does not depend on the order in which pixels are processed.
    DeviceFloats in = ToDevice(c, plane), out(c, plane.size());
    stage.LaunchCosmeticCorrection(c.Stream(0), in, out, stride, k);
    return FromDevice(c, out);
}

TEST(Kernels, CosmeticMatchesReferenceExactly) {
    REQUIRE_POCL();
    for (const Size& s : {Size{16, 16}, Size{37, 24}, Size{5, 4}, Size{64, 50}})
        for (int32_t stride : {1, 2})
            for (float k : {0.0f, 6.0f, 2.0f}) {
                const size_t n = size_t(s.w) * size_t(s.h);
                std::vector<float> plane = RandomPlane(n, uint32_t(n + stride), 900, 1100);
                for (size_t i = 3; i < n; i += 41) plane[i] = 60000;  // lone hot pixels
                for (size_t i = 11; i < n; i += 53) plane[i] = 10;    // cold ones
                // Applied after the hot and cold pixels, so an edge value wins where the strides
                // meet. Even the 5 x 4 plane then holds a hot pixel at 3, a marked one at 5, a NaN
                // at 7, a cold one at 11 and a saturated one at 13.
                AddEdgeValues(plane);
                std::vector<uint8_t> defects(n, 0);
                for (size_t i = 5; i < n; i += 17) defects[i] = 1;
                const auto gpu = Cosmetic(*testing::Pocl(), plane, defects, s.w, s.h, stride, k);
                const auto cpu = Cosmetic(testing::Processor(), plane, defects, s.w, s.h, stride, k);
                EXPECT_EQ(MaxUlp(gpu, cpu), 0) << s.w << "x" << s.h << " stride " << stride << " k " << k;
            }
}

TEST(Kernels, CosmeticKeepsStarCoresAndReplacesLoneSpikes) {
    const int32_t w = 24, h = 24;
    std::vector<float> plane(size_t(w * h), 1000.0f);
    // Adds 0 to 4, so the background lies between 1000 and 1004 and neighbourhoods are not
    // perfectly flat. A replaced spike must land in that range, which the limit of 1010 below
    // allows for.
    for (size_t i = 0; i < plane.size(); ++i) plane[i] += float((i * 7) % 5);  // a little texture
    plane[5 + w * 5] = 9000;                                                      // lone spike
    for (int y = 0; y < h; ++y)  // a star core: a Gaussian of sigma 1.5 peaking at 9000
        for (int x = 0; x < w; ++x)
            plane[size_t(x + w * y)] += float(8000 * std::exp(-((x - 16) * (x - 16) + (y - 16) * (y - 16)) / 4.5));
    const std::vector<uint8_t> none(plane.size(), 0);
    const auto out = Cosmetic(testing::Processor(), plane, none, w, h, 1, 6.0f);
    EXPECT_LT(out[5 + w * 5], 1010.0f);
    // The core is as bright as the lone spike but must survive untouched, because its neighbours
    // are bright as well: about 7400 beside it and 6100 on the diagonals, against roughly 1000
    // around the spike.
    EXPECT_EQ(out[16 + w * 16], plane[16 + w * 16]);
    // k = 0: only marked pixels change, to the median of their eight neighbours.
    std::vector<uint8_t> marked(plane.size(), 0);
    marked[16 + w * 16] = 1;
    const auto onlyMarked = Cosmetic(testing::Processor(), plane, marked, w, h, 1, 0.0f);
    // Exact equality holds although the star was added to the whole plane: at this distance its
    // contribution is far below the rounding step of a float at 9000.
    EXPECT_EQ(onlyMarked[5 + w * 5], 9000.0f);
    // A marked pixel is replaced even in a star core. The median of the eight neighbours lies
    // between about 6100 and 7400, so it is more than 1000 below the peak of 9000.
    EXPECT_LT(onlyMarked[16 + w * 16], plane[16 + w * 16] - 1000);
    // Stride 2: a hot red pixel of a mosaic is judged against red neighbours only.
    std::vector<float> mosaic(size_t(w * h));
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) mosaic[size_t(x + w * y)] = (x % 2 == 0 && y % 2 == 0) ? 100.0f : 5000.0f;
    mosaic[size_t(10 + w * 10)] = 3000.0f;  // far above the reds, below the greens
    const auto cleaned = Cosmetic(testing::Processor(), mosaic, none, w, h, 2, 6.0f);
    // With stride 2 the eight neighbours lie two pixels away and are all reds of 100, so the
    // replacement is exactly 100.
    EXPECT_EQ(cleaned[size_t(10 + w * 10)], 100.0f);
    // With stride 1 the greens around it make it look cold instead.
    EXPECT_EQ(Cosmetic(testing::Processor(), mosaic, none, w, h, 1, 6.0f)[size_t(10 + w * 10)], 5000.0f);
}

// A frame file calibrated (identity masters) and put through the cosmetic pass at k 6, as the
// stacking run does it.
std::vector<float> CalibrateAndClean(GpuDeviceContext& c, const std::filesystem::path& file, int32_t w, int32_t h) {
    GpuCalibrationMasters masters(c, w, h);
    Stage1GpuCalibrator stage(c, masters);
    // The slot number must be the same here and in the calibration call. No stride is passed
    // anywhere in this helper, so whether the frame is treated as a mosaic can only follow from
    // the file, through its BAYERPAT card.
    const FitsMetadata meta = stage.PreloadRawFitsPayload(file, 0);
    DeviceFloats out(c, size_t(w) * size_t(h)), scratch(c, size_t(w) * size_t(h));
    stage.CalibratePreloadedSlotOnGpu(meta, 0, out, &c.Stream(0), std::nullopt, false, &scratch, 0.0f, 6.0f);
    c.Stream(0).Synchronize();
    return FromDevice(c, out);
}

TEST(Kernels, CosmeticCleansAsTheProcessorPathDoes) {
    // On a frame of whole-number noise of sigma 20 both paths judge each pixel on its eight
    // neighbours alone, sigma floored at 1, and replace the same pixels: the real defects and the
    // ordinary pixels whose neighbours spread far less than the noise.
    REQUIRE_POCL();
    namespace st = halvora::engine::stacking;
    const int32_t w = 256, h = 192;
    const size_t n = size_t(w) * size_t(h);
    struct Defect {
        int32_t x, y;
        float value;
        bool replaced;
    };
    for (bool mosaic : {false, true})
        for (bool withDefects : {false, true}) {
            SCOPED_TRACE(std::string(mosaic ? "mosaic" : "mono") + (withDefects ? " with defects" : ""));
            // Distance between neighbours of the same colour. The defect pairs and triples below
            // are spaced by it, so that their members count as each other's neighbours in a mosaic
            // as they do in a mono frame.
            const int32_t s = mosaic ? 2 : 1;
            std::mt19937 rng(mosaic ? 7 : 8);
            std::normal_distribution<double> sky(500, 20);
            std::vector<float> plane(n);
            for (float& v : plane) v = float(std::round(sky(rng)));
            // With sky 500 and sigma 20, the values 800 and 200 are 15 sigma away on either side.
            // Both pixels of a close pair are replaced, but of three in a row the middle one, with
            // two equally bright neighbours, is expected to stay.
            const Defect defects[] = {{30, 30, 5000, true},     {60, 50, 800, true},        {90, 70, 200, true},
                                      {120, 90, 0, true},       {150, 110, 5000, true},     {150 + s, 110, 5000, true},
                                      {180, 130, 5000, true},   {180 + s, 130, 5000, false}, {180 + 2 * s, 130, 5000, true}};
            if (withDefects)
                for (const Defect& d : defects) plane[size_t(d.x) + size_t(w) * size_t(d.y)] = d.value;
            const std::filesystem::path file =
                std::filesystem::temp_directory_path() / ("gpu-cosmetic-" + std::to_string(::getpid()) + ".fits");
            std::vector<st::FitsWriter::CardValue> cards;
            if (mosaic) cards.emplace_back("BAYERPAT", "RGGB");
            st::FitsWriter::WritePlanes(file, std::vector<std::vector<float>>{plane}, w, h, cards,
                                        halvora::engine::core::Durability::Scratch);
            const auto gpu = CalibrateAndClean(*testing::Pocl(), file, w, h);
            const auto processor = CalibrateAndClean(testing::Processor(), file, w, h);
            // The third reader of the same file: this is the processor stacking path, independent
            // of the stage code used by the two calls above. The file may be removed only after it
            // has been opened here.
            st::FrameStacker::Opened opened = st::FrameStacker::Open(file, false);
            std::filesystem::remove(file);
            ASSERT_EQ(opened.Mosaic, mosaic);
            std::optional<halvora::engine::BayerLayout> layout;
            auto loaded = st::FrameStacker::Prepare(opened.Image, mosaic, nullptr, layout, nullptr, false);
            // Refers to a plane owned by opened or by loaded, so both have to live until the
            // comparison below is done. A mosaic is compared before debayering, a mono frame by
            // its detection plane.
            const std::vector<float>& scanned = mosaic ? *opened.Image.RawMosaic : loaded.Detect.Pixels;
            ASSERT_EQ(scanned.size(), n);

            EXPECT_EQ(MaxUlp(gpu, processor), 0);
            // changed counts pixels that differ from the input frame, and differ counts those
            // where the stage and the processor stacking path disagree.
            size_t changed = 0, differ = 0;
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x) {
                    const size_t i = size_t(x) + size_t(w) * size_t(y);
                    if (gpu[i] != plane[i]) ++changed;
                    // The processor scan leaves the frame's outer `s` rows and columns alone.
                    if (x >= s && y >= s && x < w - s && y < h - s && gpu[i] != scanned[i]) ++differ;
                }
            EXPECT_EQ(differ, 0u);
            size_t expected = 0;
            if (withDefects)
                for (const Defect& d : defects) {
                    const float v = gpu[size_t(d.x) + size_t(w) * size_t(d.y)];
                    if (d.replaced) {
                        ++expected;
                        // A replaced pixel takes its value from its sky neighbours, so it should
                        // fall within three sigma, 60, of the level 500.
                        EXPECT_NEAR(v, 500, 60) << d.x << "," << d.y;
                    } else {
                        EXPECT_EQ(v, d.value) << d.x << "," << d.y;
                    }
                }
            // More pixels change than the planted defects alone, since ordinary noise pixels are
            // replaced too. Without defects, expected is 0 and the check still demands at least
            // one change.
            EXPECT_GT(changed, expected);
        }
}

TEST(Kernels, GaussianPassesMatchReference) {
    REQUIRE_POCL();
    // This stage has no rule about even pixel counts, so the odd 37 x 23 can be used. 5 x 3 is
    // smaller than the seven-tap kernel in both directions, so the filter runs over opposite edges
    // at once.
    for (const Size& s : kSizes)
        for (float fwhm : {1.0f, 3.5f, 6.0f}) {
            const size_t n = size_t(s.w) * size_t(s.h);
            std::vector<float> plane = RandomPlane(n, uint32_t(n), -10, 3000);
            for (size_t i = 9; i < n; i += 97) plane[i] = std::numeric_limits<float>::quiet_NaN();
            for (size_t i = 13; i < n; i += 211) plane[i] = 65535;
            std::vector<float> out[2];
            int which = 0;
            for (GpuDeviceContext* c : {testing::Pocl(), &testing::Processor()}) {
                Stage2StarDetector det(*c, fwhm);
                DeviceFloats in = ToDevice(*c, plane), s1(*c, n), s2(*c, n);
                // s1 takes the intermediate plane and s2 the finished one, so s2 is the plane to
                // read back.
                det.Smooth(c->Stream(0), in, s.w, s.h, s1, s2);
                out[which++] = FromDevice(*c, s2);
            }
            EXPECT_LE(MaxUlp(out[0], out[1]), 2) << s.w << "x" << s.h;
        }
}

TEST(Kernels, GaussianWeights) {
    const auto w = Stage2StarDetector::BuildGaussianKernel7(1.0f);  // sigma floored at 0.8
    float sum = 0;
    for (float v : w) sum += v;
    EXPECT_NEAR(sum, 1.0f, 1e-6f);
    // Dividing a weight by its neighbour cancels the normalisation and leaves the Gaussian itself:
    // exp(-1 / (2 * 0.8 * 0.8)) is about 0.458. Without the floor, an FWHM of 1 would give a sigma
    // near 0.42 and a much smaller ratio.
    EXPECT_NEAR(w[2] / w[3], std::exp(-1.0f / (2 * 0.64f)), 1e-6f);
    EXPECT_EQ(w[0], w[6]);
}

GpuTileBackground Tiles(GpuDeviceContext& c, const std::vector<float>& plane, int32_t w, int32_t h, int32_t t) {
    Stage4BackgroundAndWeighting stage(c);
    DeviceFloats in = ToDevice(c, plane);
    return stage.ComputeTileBackground(c.Stream(0), in, w, h, t);
}

TEST(Kernels, TileStatisticsMatchReferenceExactly) {
    REQUIRE_POCL();
    for (const Size& s : {Size{100, 100}, Size{37, 23}, Size{5, 3}, Size{200, 130}})
        for (int32_t t : {64, 16, 128}) {
            const size_t n = size_t(s.w) * size_t(s.h);
            std::vector<float> plane = RandomPlane(n, uint32_t(n + t), 100, 200);
            AddEdgeValues(plane);
            // Puts a negative infinity into the first tile as well, which AddEdgeValues does not
            // supply; every size in the list has more than one pixel.
            plane[1] = -std::numeric_limits<float>::infinity();
            const GpuTileBackground gpu = Tiles(*testing::Pocl(), plane, s.w, s.h, t);
            const GpuTileBackground cpu = Tiles(testing::Processor(), plane, s.w, s.h, t);
            // Medians can be NaN where a tile sampled one, and comparing the vectors with
            // EXPECT_EQ would then fail even on identical results. MaxUlp treats two NaNs as
            // equal. The sky and noise levels leave such tiles out, so plain equality works for
            // them.
            EXPECT_EQ(MaxUlp(gpu.HostMedians, cpu.HostMedians), 0);
            EXPECT_EQ(MaxUlp(gpu.HostNoise, cpu.HostNoise), 0);
            EXPECT_EQ(gpu.SkyLevel, cpu.SkyLevel);
            EXPECT_EQ(gpu.NoiseLevel, cpu.NoiseLevel);
        }
}

TEST(Kernels, TileStatisticsCases) {
    GpuDeviceContext& c = testing::Processor();
    // 100 × 100 with T = 64: 2 × 2 tiles.
    std::vector<float> plane(100 * 100, 0.0f);
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x) plane[size_t(x + 100 * y)] = float(x);
    GpuTileBackground bg = Tiles(c, plane, 100, 100, 64);
    // 100 / 64 is rounded up, so the second row and column of tiles cover just the remaining 36
    // pixels.
    EXPECT_EQ(bg.Rows, 2);
    EXPECT_EQ(bg.Cols, 2);
    // The right tiles sample columns 64 + 36 j / 16: medians of those columns.
    std::vector<float> right;
    // Integer arithmetic, with the product taken first: j = 7 gives 64 + 252 / 16 = 79 and j = 8
    // gives 64 + 288 / 16 = 82, so the expected median is 80.5. Values depend on the column alone,
    // so sampling several rows repeats these sixteen and leaves the median unchanged.
    for (int j = 0; j < 16; ++j) right.push_back(float(64 + 36 * j / 16));
    std::sort(right.begin(), right.end());
    EXPECT_FLOAT_EQ(bg.HostMedians[1], (right[7] + right[8]) / 2);
    // One NaN in a tile's samples: median NaN, noise raised to the floor, left out of the sky.
    plane[0] = std::numeric_limits<float>::quiet_NaN();
    // The NaN sits at the corner of the first tile, which is the first point sampled, so this
    // single pixel is certain to reach the statistics.
    bg = Tiles(c, plane, 100, 100, 64);
    EXPECT_TRUE(std::isnan(bg.HostMedians[0]));
    EXPECT_GT(bg.HostNoise[0], 0.0f);
    // A flat plane: every noise 0, median noise defaults to 1, floor 0.5, noise level 1.
    const std::vector<float> flat(64 * 64, 7.0f);
    bg = Tiles(c, flat, 64, 64, 16);
    EXPECT_EQ(bg.SkyLevel, 7.0f);
    EXPECT_EQ(bg.NoiseLevel, 1.0f);
    for (float n : bg.HostNoise) EXPECT_EQ(n, 0.5f);
    // No finite tile: sky 0, noise 1.
    const std::vector<float> empty(32 * 32, std::numeric_limits<float>::quiet_NaN());
    bg = Tiles(c, empty, 32, 32, 16);
    EXPECT_EQ(bg.SkyLevel, 0.0f);
    EXPECT_EQ(bg.NoiseLevel, 1.0f);
    EXPECT_THROW(Tiles(c, flat, 64, 64, 0), ArgumentError);
}

TEST(Kernels, NormaliseAndGradientMatchReference) {
    REQUIRE_POCL();
    for (const Size& s : kSizes) {
        const size_t n = size_t(s.w) * size_t(s.h);
        std::vector<float> plane = RandomPlane(n, uint32_t(n), -100, 5000);
        AddEdgeValues(plane);
        // Zero supplies the geometry for this plane size; the coefficients are then set to
        // non-zero values of both signs, so that each term takes part in the comparison.
        SkyPolynomial2D poly = SkyPolynomial2D::Zero(s.w, s.h);
        poly.C0 = 5.5f, poly.C1 = -3.25f, poly.C2 = 1.125f, poly.C3 = 0.75f, poly.C4 = -0.5f, poly.C5 = 0.1f;
        std::vector<float> out[2];
        int which = 0;
        for (GpuDeviceContext* c : {testing::Pocl(), &testing::Processor()}) {
            Stage4BackgroundAndWeighting stage(*c);
            DeviceFloats d = ToDevice(*c, plane);
            // Both operations change the same device plane, one after the other, so the limit of 2
            // ULP below covers the normalisation and the sky subtraction together.
            stage.NormalizePlaneInPlace(c->Stream(0), d, int32_t(n), 123.5f, 1.37f);
            stage.SubtractSkyPolynomialInPlace(c->Stream(0), d, s.w, s.h, poly);
            out[which++] = FromDevice(*c, d);
        }
        EXPECT_LE(MaxUlp(out[0], out[1]), 2);
        // These are the places where AddEdgeValues puts NaN. Neither operation may turn a missing
        // pixel into a number.
        for (size_t i = 7; i < n; i += 97) EXPECT_TRUE(std::isnan(out[1][i]));
    }
}

TEST(Kernels, ConstantSkyDifferenceIsRemoved) {
    // A frame whose sky differs by a constant 5 gives C0 = 5; subtracting it lowers every pixel by 5.
    std::vector<float> frame(24 * 1, 0.0f), ref(24, 0.0f);
    // The comma makes the two assignments run in order, so ref[i] is already set when frame[i] is
    // computed from it.
    for (size_t i = 0; i < frame.size(); ++i) ref[i] = float(100 + i), frame[i] = ref[i] + 5.0f;
    // The 24 values are the tile medians of a 768 x 512 plane cut into tiles of 128: 4 rows by 6
    // columns. The number of values has to match that grid.
    const SkyPolynomial2D poly =
        Stage4BackgroundAndWeighting::FitDifferentialSkyPolynomial(frame, ref, 4, 6, 128, 768, 512);
    EXPECT_NEAR(poly.C0, 5.0f, 1e-4f);
    GpuDeviceContext& c = testing::Processor();
    Stage4BackgroundAndWeighting stage(c);
    std::vector<float> plane(16 * 8, 50.0f);
    plane[3] = std::numeric_limits<float>::quiet_NaN();
    DeviceFloats d = ToDevice(c, plane);
    SkyPolynomial2D onPlane = poly;
    // Moves the fitted polynomial onto the small 16 x 8 plane. The scales are 2 / (size - 1), so a
    // whole row or column still spans 2 units: 15 * 2 / 15. The constant term does not depend on
    // the geometry, so 50 still drops to 45.
    onPlane.Width = 16, onPlane.Height = 8, onPlane.ScaleX = 2.0f / 15, onPlane.ScaleY = 2.0f / 7;
    stage.SubtractSkyPolynomialInPlace(c.Stream(0), d, 16, 8, onPlane);
    const auto out = FromDevice(c, d);
    EXPECT_NEAR(out[0], 45.0f, 1e-3f);
    EXPECT_TRUE(std::isnan(out[3]));
}

std::vector<GpuStar> Detect(GpuDeviceContext& c, const std::vector<float>& plane, int32_t w, int32_t h,
                            float sat = 59000, float k = 5.0f) {
    Stage4BackgroundAndWeighting s4(c);
    Stage2StarDetector s2(c, 3.5f);
    DeviceFloats in = ToDevice(c, plane), a(c, plane.size()), b(c, plane.size());
    // The background is measured on the unsmoothed plane and must exist before detection, which
    // uses its tile medians and noise.
    const GpuTileBackground bg = s4.ComputeTileBackground(c.Stream(0), in, w, h, 64);
    // Two tests below rebuild these steps by hand and repeat the values 8 and 4, the FWHM of 3.5
    // and the tile edge of 64. Change them together, or the candidates found there no longer
    // correspond to this call.
    return s2.DetectStars(c.Stream(0), in, w, h, bg, a, b, k, sat, 8.0f, 4);
}

// A noisy sky with Gaussian stars at known places.
struct StarField {
    std::vector<float> plane;
    std::vector<std::array<double, 3>> truth;  // x, y, amplitude
};

StarField MakeField(int32_t w, int32_t h, int count, uint32_t seed, double sky = 1000, double noise = 10,
                    double sigma = 1.5, double ampLo = 30, double ampHi = 3000) {
    std::mt19937 rng(seed);
    std::normal_distribution<double> gauss(0, noise);
    // The 16-pixel margin keeps the 17 x 17 stamp drawn below inside the plane, so the writes need
    // no bounds check; w and h must exceed 32. The amplitude is drawn on a logarithmic scale, so
    // half of the stars fall below sqrt(30 * 3000) = 300 with the defaults.
    std::uniform_real_distribution<double> ux(16, w - 16), uy(16, h - 16), amp(std::log(ampLo), std::log(ampHi));
    StarField f;
    f.plane.resize(size_t(w) * size_t(h));
    for (float& v : f.plane) v = float(sky + gauss(rng));
    for (int i = 0; i < count; ++i) {
        const double x = ux(rng), y = uy(rng), a = std::exp(amp(rng));
        bool crowded = false;
        for (const auto& t : f.truth) crowded |= std::hypot(t[0] - x, t[1] - y) < 12;
        // Stars closer than 12 pixels to an earlier one are skipped and not redrawn, so the field
        // may hold fewer than count. The spacing also ensures that one detection cannot match two
        // true stars.
        if (crowded) continue;
        f.truth.push_back({x, y, a});
        // The stamp is cut off 8 pixels from the centre, more than five sigma at the default 1.5.
        // What is lost there is about a millionth of the amplitude, far below the noise.
        for (int yy = int(y) - 8; yy <= int(y) + 8; ++yy)
            for (int xx = int(x) - 8; xx <= int(x) + 8; ++xx)
                f.plane[size_t(xx) + size_t(w) * size_t(yy)] +=
                    float(a * std::exp(-((xx - x) * (xx - x) + (yy - y) * (yy - y)) / (2 * sigma * sigma)));
    }
    return f;
}

TEST(Kernels, DetectionMatchesReference) {
    REQUIRE_POCL();
    for (const Size& s : {Size{160, 120}, Size{203, 97}}) {
        StarField f = MakeField(s.w, s.h, 40, uint32_t(s.w));
        // A few NaN and saturated pixels; a NaN inside a star's radius makes its aperture flux NaN.
        for (size_t i = 1500; i < f.plane.size(); i += 4001) f.plane[i] = std::numeric_limits<float>::quiet_NaN();
        for (size_t i = 700; i < f.plane.size(); i += 3001) f.plane[i] = 65535.0f;
        const auto gpu = Detect(*testing::Pocl(), f.plane, s.w, s.h, 4000);
        const auto cpu = Detect(testing::Processor(), f.plane, s.w, s.h, 4000);
        // This has to stop the test on failure, since the loop below indexes both lists. The next
        // line keeps an empty field from passing unnoticed.
        ASSERT_EQ(gpu.size(), cpu.size());
        ASSERT_GT(cpu.size(), 5u);
        // Comparing by index works because DetectStars returns the stars sorted by falling flux.
        // The order in which a device finds its candidates may vary and must not show here.
        for (size_t i = 0; i < cpu.size(); ++i) {
            const double a[] = {gpu[i].X, gpu[i].Y, gpu[i].Flux, gpu[i].SigmaMajor, gpu[i].SigmaMinor,
                                gpu[i].Fwhm, gpu[i].Hfr, gpu[i].Background, gpu[i].ApertureFlux};
            const double b[] = {cpu[i].X, cpu[i].Y, cpu[i].Flux, cpu[i].SigmaMajor, cpu[i].SigmaMinor,
                                cpu[i].Fwhm, cpu[i].Hfr, cpu[i].Background, cpu[i].ApertureFlux};
            for (int j = 0; j < 9; ++j) EXPECT_LE(testing::UlpDistance(float(a[j]), float(b[j])), 2) << i << " " << j;
            EXPECT_EQ(gpu[i].Saturated, cpu[i].Saturated);
        }
    }
}

TEST(Kernels, DetectionFindsBrightStars) {
    // Uses PoCL where there is a driver and the processor otherwise, so unlike the comparison
    // tests this one is never skipped.
    GpuDeviceContext& c = testing::Pocl() ? *testing::Pocl() : testing::Processor();
    const int32_t w = 512, h = 384;
    const double noise = 10, sigma = 1.5;
    const StarField f = MakeField(w, h, 160, 11, 1000, noise, sigma);
    const auto stars = Detect(c, f.plane, w, h);
    // SNR of a star measured in an aperture of radius 2 sigma (about 86 % of its flux).
    int bright = 0, found = 0;
    for (const auto& t : f.truth) {
        const double flux = 2 * M_PI * sigma * sigma * t[2];
        const double pixels = M_PI * 4 * sigma * sigma;
        // With sigma 1.5 and noise 10, a star of amplitude 100 has flux 1414, of which 1216 falls
        // in the 28 pixels of the aperture: 1216 / sqrt(2827 + 1216) is about 19, just below the
        // limit of 20. Only stars somewhat brighter are required to be found.
        const double snr = 0.86 * flux / std::sqrt(pixels * noise * noise + 0.86 * flux / 1.0);
        if (snr <= 20) continue;
        ++bright;
        for (const GpuStar& s : stars)
            if (std::hypot(s.X - t[0], s.Y - t[1]) < 1.0) {
                ++found;
                break;
            }
    }
    ASSERT_GT(bright, 50);
    // Rounds up, so the share found never falls below 95 %: of 70 bright stars, 66.5 becomes 67.
    EXPECT_GE(found, int(std::ceil(0.95 * bright))) << found << " of " << bright;
    // Brightest first, circular stars.
    for (size_t i = 1; i < stars.size(); ++i) EXPECT_GE(stars[i - 1].Flux, stars[i].Flux);
    EXPECT_LT(stars[0].Ellipticity, 0.15);
}

TEST(Kernels, DetectionEdgeCases) {
    GpuDeviceContext& c = testing::Processor();
    const int32_t w = 64, h = 64;
    std::vector<float> plane(size_t(w * h), 100.0f);
    // A fixed pattern from -3 to 3 stands in for noise. It gives the tiles a real spread to
    // measure while keeping the test fully repeatable.
    for (size_t i = 0; i < plane.size(); ++i) plane[i] += float((i * 37) % 7) - 3.0f;
    auto put = [&](double x, double y, double a, double sx, double sy) {
        for (int yy = 0; yy < h; ++yy)
            for (int xx = 0; xx < w; ++xx)
                plane[size_t(xx + w * yy)] +=
                    float(a * std::exp(-(xx - x) * (xx - x) / (2 * sx * sx) - (yy - y) * (yy - y) / (2 * sy * sy)));
    };
    put(5, 30, 500, 1.5, 1.5);       // within 10 pixels of the edge: never found
    put(30, 30, 500, 3.0, 1.5);      // 2:1 elongated
    plane[size_t(45 + w * 45)] += 800;  // lone hot pixel: one pixel of support
    const auto stars = Detect(c, plane, w, h, 59000, 5.0f);
    ASSERT_EQ(stars.size(), 1u);
    EXPECT_NEAR(stars[0].X, 30, 0.1);
    // Ellipticity is one minus the ratio of the minor to the major axis: 1 - 1.5 / 3.0 = 0.5. The
    // tolerance leaves room for the pattern and the limited measuring window.
    EXPECT_NEAR(stars[0].Ellipticity, 0.5, 0.08);
    EXPECT_EQ(stars[0].Saturated, 0);
    // Saturation flag when the peak exceeds the level.
    const auto saturated = Detect(c, plane, w, h, 300.0f, 5.0f);
    ASSERT_EQ(saturated.size(), 1u);
    EXPECT_EQ(saturated[0].Saturated, 1);
}

// A streak-like candidate more elongated than 0.65 is measured by the kernel and dropped by the
// host; a round star beside it stays.
TEST(Kernels, DetectionDropsCandidatesMoreElongatedThanTheLimit) {
    const int32_t w = 96, h = 64;
    std::vector<float> plane(size_t(w * h), 100.0f);
    for (size_t i = 0; i < plane.size(); ++i) plane[i] += float((i * 37) % 7) - 3.0f;
    auto put = [&](double x, double y, double a, double sx, double sy) {
        for (int yy = 0; yy < h; ++yy)
            for (int xx = 0; xx < w; ++xx)
                plane[size_t(xx + w * yy)] +=
                    float(a * std::exp(-(xx - x) * (xx - x) / (2 * sx * sx) - (yy - y) * (yy - y) / (2 * sy * sy)));
    };
    put(25, 32, 600, 1.5, 1.5);
    // 1 - 1.2 / 6.0 = 0.8, well over the limit of 0.65, while the round star at x = 25 is close to
    // 0.
    put(65, 32, 600, 6.0, 1.2);
    GpuDeviceContext& c = testing::Processor();
    Stage4BackgroundAndWeighting s4(c);
    Stage2StarDetector s2(c, 3.5f);
    DeviceFloats in = ToDevice(c, plane), a(c, plane.size()), b(c, plane.size());
    const GpuTileBackground bg = s4.ComputeTileBackground(c.Stream(0), in, w, h, 64);
    // Must run before the extraction below, which reads the smoothed plane from b. These steps
    // repeat Detect by hand to get at the kernel's records before the host filters them.
    s2.Smooth(c.Stream(0), in, w, h, a, b);
    const reference::DetectionParams p{5.0f, 59000.0f, 8.0f, w, h, bg.Cols, bg.Rows * bg.Cols, bg.TileSize, 4};
    const size_t n = plane.size(), tiles = size_t(bg.Rows * bg.Cols);
    const auto all = reference::DetectAndExtractStars({in.Host(), n}, {b.Host(), n}, {bg.MedianBuffer.Host(), tiles},
                                                      {bg.NoiseBuffer.Host(), tiles}, p);
    // In a star record, element 0 is x, 1 is y, 2 is the flux and 5 is the ellipticity.
    const bool streakMeasured = std::any_of(all.begin(), all.end(), [](const reference::StarRecord& r) {
        return std::abs(r[0] - 65) < 1.5 && r[5] > 0.65f;
    });
    // Proves that the kernel did measure the streak. Otherwise its absence from the final list
    // could mean that it was never detected, and the host's limit would go untested.
    ASSERT_TRUE(streakMeasured);
    const auto stars = Detect(c, plane, w, h);
    ASSERT_EQ(stars.size(), 1u);
    EXPECT_NEAR(stars[0].X, 25, 0.1);
}

// A crowded field with more candidates than the star buffer holds, the stars brighter down the
// plane. The buffer keeps the candidates that reached its counter first, not the brightest: on
// the processor the first 8192 in row order, on a device any 8192 of them.
TEST(Kernels, DetectionKeepsTheCandidatesTheBufferHolds) {
    const int32_t w = 1024, h = 1024;
    std::vector<float> plane(size_t(w) * size_t(h));
    for (size_t i = 0; i < plane.size(); ++i) plane[i] = 1000.0f + float((i * 37) % 7) - 3.0f;
    const double sigma = 1.2;
    // A grid with 9 pixels between centres: 111 positions each way, 12321 stars in all. The stamps
    // reach 4 pixels out, so neighbouring ones do not overlap.
    for (int cy = 14; cy < h - 14; cy += 9)
        for (int cx = 14; cx < w - 14; cx += 9) {
            // Runs from 456 at the top row to 4416 at the bottom. Keeping the brightest would
            // favour the bottom rows and keeping the first favours the top ones, so the result
            // tells the two rules apart.
            const double a = 400 + 4.0 * cy;
            for (int yy = cy - 4; yy <= cy + 4; ++yy)
                for (int xx = cx - 4; xx <= cx + 4; ++xx)
                    plane[size_t(xx) + size_t(w) * size_t(yy)] +=
                        float(a * std::exp(-((xx - cx) * (xx - cx) + (yy - cy) * (yy - cy)) / (2 * sigma * sigma)));
        }
    // Every candidate, in row order, from the C++ twin of the kernels.
    GpuDeviceContext& processor = testing::Processor();
    Stage4BackgroundAndWeighting s4(processor);
    Stage2StarDetector s2(processor, 3.5f);
    DeviceFloats in = ToDevice(processor, plane), a(processor, plane.size()), b(processor, plane.size());
    const GpuTileBackground bg = s4.ComputeTileBackground(processor.Stream(0), in, w, h, 64);
    s2.Smooth(processor.Stream(0), in, w, h, a, b);
    const reference::DetectionParams p{5.0f, 59000.0f, 8.0f, w, h, bg.Cols, bg.Rows * bg.Cols, bg.TileSize, 4};
    const size_t n = plane.size(), tiles = size_t(bg.Rows * bg.Cols);
    const auto all = reference::DetectAndExtractStars({in.Host(), n}, {b.Host(), n}, {bg.MedianBuffer.Host(), tiles},
                                                      {bg.NoiseBuffer.Host(), tiles}, p);
    ASSERT_GT(all.size(), size_t(Stage2StarDetector::kCapacity) + 2000);
    // Mirrors the host's filter: positive flux and an ellipticity of at most 0.65. Dropped records
    // still take up room in the buffer, so the final list may be shorter than the capacity.
    auto kept = [](const reference::StarRecord& r) { return r[2] > 0.0f && r[5] <= 0.65f; };
    size_t firstKept = 0;
    float lastRow = 0;  // the lowest row the buffer reaches
    for (size_t i = 0; i < size_t(Stage2StarDetector::kCapacity); ++i) {
        if (kept(all[i])) ++firstKept;
        lastRow = std::max(lastRow, all[i][1]);
    }
    // With 111 stars a row the buffer is full after about 74 rows of the grid, near y = 671. This
    // makes sure that a large part of the plane lies beyond its reach, without which the check on
    // star.Y would prove nothing.
    ASSERT_LT(lastRow, float(h) - 200);

    const auto cpu = Detect(processor, plane, w, h);
    ASSERT_EQ(cpu.size(), firstKept);
    for (const GpuStar& star : cpu) EXPECT_LE(star.Y, lastRow + 0.5);
    for (size_t i = 1; i < cpu.size(); ++i) EXPECT_GE(cpu[i - 1].Flux, cpu[i].Flux);

    // Returns and does not skip, because the processor half of the test has already been checked
    // and should count.
    if (!testing::Pocl()) return;
    const auto gpu = Detect(*testing::Pocl(), plane, w, h);
    EXPECT_LE(gpu.size(), size_t(Stage2StarDetector::kCapacity));
    // The exact number depends on which candidates the device kept and how many of them the host
    // dropped, so only nine tenths of the capacity, 7372, has to be exceeded.
    EXPECT_GT(gpu.size(), size_t(Stage2StarDetector::kCapacity) * 9 / 10);
    for (const GpuStar& star : gpu) {
        const bool candidate = std::any_of(all.begin(), all.end(), [&](const reference::StarRecord& r) {
            return std::abs(r[0] - star.X) < 0.01 && std::abs(r[1] - star.Y) < 0.01;
        });
        EXPECT_TRUE(candidate) << star.X << "," << star.Y;
        // One stray star is enough to fail; stopping here avoids thousands of messages, and each
        // further star would mean another pass over all candidates.
        if (!candidate) break;
    }
}

TEST(Kernels, PsfQuality) {
    std::vector<GpuStar> stars;
    for (int i = 0; i < 4; ++i) stars.push_back(GpuStar{.Ellipticity = 0.1, .Fwhm = 3.0});
    // Four stars are too few, and the result is three zeros instead of an error, so a caller must
    // be ready for a zero FWHM.
    EXPECT_EQ(Stage4BackgroundAndWeighting::MeasureFramePsfQuality(stars), std::make_tuple(0.0, 0.0, 0.0));
    stars.push_back(GpuStar{.Fwhm = 1.0});  // the smallest FWHM is not used
    EXPECT_EQ(Stage4BackgroundAndWeighting::MeasureFramePsfQuality(stars), std::make_tuple(0.0, 0.0, 0.0));
    stars.push_back(GpuStar{.Ellipticity = 0.2, .Fwhm = 5.0});
    // Six stars less the one with the smallest FWHM leave five, which is enough for a result. The
    // values are medians: the FWHMs 3, 3, 3, 3, 5 give 3, where a mean would give 3.4, and the
    // ellipticities give 0.1.
    const auto [f, e, eff] = Stage4BackgroundAndWeighting::MeasureFramePsfQuality(stars);
    EXPECT_DOUBLE_EQ(f, 3.0);
    EXPECT_NEAR(e, 0.1, 1e-6);
    EXPECT_NEAR(eff, 3.0 / 0.95, 1e-6);
}

}  // namespace
}  // namespace halvora::engine::gpu

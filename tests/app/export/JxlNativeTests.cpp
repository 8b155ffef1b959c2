// JPEG XL: the real libjxl of the system (read back with libjxl's decoder) and stand-in libraries
// given to the lookup and the encoder as tables.
#include <gtest/gtest.h>

#include <jxl/decode.h>
#include <jxl/version.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>

#include "core/Error.h"
#include "export/JxlNative.h"
#include "export/StackImageWriter.h"

namespace fs = std::filesystem;
using halvora::app::JxlApi;
using halvora::app::JxlLoader;
using halvora::app::JxlNative;
using halvora::app::StackImageWriter;
using halvora::engine::stacking::StretchedImage;

namespace {

// The process id in the name keeps test programs running at the same time out of each other's
// files.
fs::path RunDir() { return fs::temp_directory_path() / ("orvella-jxl-" + std::to_string(::getpid())); }

// Removes the whole folder once, after the last test. With the error code, a folder that is absent
// or cannot be removed does not throw.
struct RemoveRunDir : ::testing::Environment {
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(RunDir(), ec);
    }
};
// The registration happens while globals are initialized, before the tests run. GoogleTest takes
// ownership of the object, so it must not be deleted here; the variable exists only to make the
// call.
const auto* const kCleanup = ::testing::AddGlobalTestEnvironment(new RemoveRunDir);

// Always hands back an empty folder. Using the same name twice in a run wipes what the first use
// left there.
fs::path TempDir(const std::string& name) {
    const fs::path dir = RunDir() / name;
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

struct JxlFacts {
    JxlBasicInfo Info{};
    JxlColorEncoding Colour{};
    std::vector<uint16_t> Pixels;
};

// Reads a finished stream by answering the decoder's events until it reports success. The basic
// info comes before the request for an output buffer, which is what makes the buffer's size
// computable. Nothing returns early, so the decoder is always destroyed.
JxlFacts DecodeJxl(const std::vector<uint8_t>& stream, uint32_t channels) {
    JxlFacts facts;
    JxlDecoder* dec = JxlDecoderCreate(nullptr);
    EXPECT_EQ(JxlDecoderSubscribeEvents(dec, JXL_DEC_BASIC_INFO | JXL_DEC_COLOR_ENCODING | JXL_DEC_FULL_IMAGE),
              JXL_DEC_SUCCESS);
    JxlDecoderSetInput(dec, stream.data(), stream.size());
    // The whole stream is handed over at once. If the decoder still asks for more, as with a
    // cut-off stream, that status lands in the last branch and fails the test.
    JxlDecoderCloseInput(dec);
    const JxlPixelFormat format{channels, JXL_TYPE_UINT16, JXL_NATIVE_ENDIAN, 0};
    for (;;) {
        const JxlDecoderStatus s = JxlDecoderProcessInput(dec);
        if (s == JXL_DEC_BASIC_INFO) {
            JxlDecoderGetBasicInfo(dec, &facts.Info);
        } else if (s == JXL_DEC_COLOR_ENCODING) {
#if JPEGXL_MAJOR_VERSION == 0 && JPEGXL_MINOR_VERSION < 9
            // Older versions of the library take one more pointer in this call, so the two forms
            // have to be chosen at compile time.
            JxlDecoderGetColorAsEncodedProfile(dec, nullptr, JXL_COLOR_PROFILE_TARGET_ORIGINAL, &facts.Colour);
#else
            JxlDecoderGetColorAsEncodedProfile(dec, JXL_COLOR_PROFILE_TARGET_ORIGINAL, &facts.Colour);
#endif
        } else if (s == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
            // For 256 × 256 pixels in 3 channels this makes 196608 samples. The next call wants
            // bytes, hence the factor of 2, giving 393216. The vector must not be resized
            // afterwards, since the decoder writes into its memory.
            facts.Pixels.resize(size_t(facts.Info.xsize) * facts.Info.ysize * channels);
            JxlDecoderSetImageOutBuffer(dec, &format, facts.Pixels.data(), facts.Pixels.size() * 2);
        } else if (s == JXL_DEC_FULL_IMAGE || s == JXL_DEC_SUCCESS) {
            // A finished image is not the end of the stream; the loop goes on until the decoder
            // reports success.
            if (s == JXL_DEC_SUCCESS) break;
        } else {
            ADD_FAILURE() << "decoder status " << s;
            break;
        }
    }
    JxlDecoderDestroy(dec);
    return facts;
}

// ---- a stand-in library: plain functions steered by one global script ----
struct Script {
    uint32_t Version = 11001;
    int32_t BitsDefault = 8, OrientationDefault = 1, ChannelsDefault = 3;
    const char* FailAt = "";  // the step whose call returns status 1
    bool NoSettings = false;
    size_t StreamBytes = 100;
    int Destroyed = 0, RunnersDestroyed = 0, RunnerAttached = 0;
    std::vector<uint8_t> BasicInfo, Colour;
    uint32_t PixelChannels = 0;
    int32_t PixelType = 0;
    size_t PixelBytes = 0;
    size_t Produced = 0;
};
// The lambdas in the table capture nothing, so this global is their only way to the script.
Script g;
int g_encoder, g_runner, g_settings;
// Gives 1, a refusal, for the step named in FailAt and 0 for the others.
int StatusOf(const char* step) { return std::strcmp(g.FailAt, step) == 0 ? 1 : 0; }

JxlApi FakeApi(bool threads = true) {
    JxlApi api;
    api.EncoderVersion = [] { return g.Version; };
    // strcmp gives 0 on a match, so the handle is returned for every script except the one that
    // fails at "create".
    api.EncoderCreate = [](const void*) -> void* { return std::strcmp(g.FailAt, "create") ? &g_encoder : nullptr; };
    api.EncoderDestroy = [](void*) { ++g.Destroyed; };
    api.EncoderSetParallelRunner = [](void*, void*, void*) {
        ++g.RunnerAttached;
        return StatusOf("threads");
    };
    // Writes just three fields at their byte offsets: bits per sample at 12, orientation at 48 and
    // color channels at 52. The rest of the block stays as the encoder handed it in.
    api.EncoderInitBasicInfo = [](void* info) {
        auto* b = static_cast<uint8_t*>(info);
        std::memcpy(b + 12, &g.BitsDefault, 4);
        std::memcpy(b + 48, &g.OrientationDefault, 4);
        std::memcpy(b + 52, &g.ChannelsDefault, 4);
    };
    api.EncoderSetBasicInfo = [](void*, const void* info) {
        // Copies the bytes, since the encoder's block may be gone by the time a test looks at
        // them.
        g.BasicInfo.assign(static_cast<const uint8_t*>(info), static_cast<const uint8_t*>(info) + 64);
        return StatusOf("image description");
    };
    // Leaves a mark in the first byte, 2 for grey and 1 for color, which the test later finds in
    // g.Colour.
    api.ColorEncodingSetToSRGB = [](void* colour, int grey) { static_cast<uint8_t*>(colour)[0] = uint8_t(grey ? 2 : 1); };
    api.EncoderSetColorEncoding = [](void*, const void* colour) {
        g.Colour.assign(static_cast<const uint8_t*>(colour), static_cast<const uint8_t*>(colour) + 4);
        return StatusOf("color space");
    };
    api.EncoderFrameSettingsCreate = [](void*, const void*) -> void* { return g.NoSettings ? nullptr : &g_settings; };
    api.EncoderSetFrameDistance = [](void*, float) { return StatusOf("quality"); };
    api.EncoderAddImageFrame = [](const void*, const void* format, const void*, size_t size) {
        const auto* f = static_cast<const JxlNative::PixelFormat*>(format);
        g.PixelChannels = f->Channels;
        g.PixelType = f->DataType;
        g.PixelBytes = size;
        return StatusOf("image");
    };
    api.EncoderCloseInput = [](void*) {};
    // Writes a counting pattern, 0 to 255 over and over, and remembers its place in Produced
    // between calls. It returns 2 when the buffer is full with bytes still to come, 0 once
    // everything is out and 1 on failure. With 100 bytes and enough room, a single call is
    // sufficient.
    api.EncoderProcessOutput = [](void*, uint8_t** next, size_t* available) {
        if (std::strcmp(g.FailAt, "output") == 0) return 1;
        while (g.Produced < g.StreamBytes) {
            if (*available == 0) return 2;
            **next = uint8_t(g.Produced++ & 0xFF);
            ++*next;
            --*available;
        }
        return 0;
    };
    // Without these entries the table looks as it does when the thread library could not be
    // loaded.
    if (threads) {
        api.ThreadRunnerCreate = [](const void*, size_t) -> void* { return &g_runner; };
        api.ThreadRunnerDestroy = [](void*) { ++g.RunnersDestroyed; };
        api.ThreadRunnerDefaultNumWorkerThreads = []() -> size_t { return 4; };
        api.ThreadParallelRunner = &g_runner;
    }
    return api;
}

// Catches IoError alone; any other exception passes through and fails the test. The fallback text
// matches none of the expected messages, so a call that does not throw is noticed too.
std::string MessageOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const halvora::engine::IoError& e) {
        return e.what();
    }
    return "(no error)";
}

class JxlFake : public ::testing::Test {
protected:
    void SetUp() override { g = Script{}; }
    // Takes back any library override, so the tests that use the real libjxl are not affected by
    // the order of running.
    void TearDown() override { JxlNative::ResetForTesting(); }
};

TEST(JxlNativeReal, GreyStreamCarries16BitsAndGreyEncoding) {
    if (!JxlNative::Version()) GTEST_SKIP() << "no libjxl on this system";
    std::vector<uint16_t> samples(64 * 48);
    // The highest value is 3071 × 21 = 64491, so the ramp uses nearly the whole 16-bit range
    // without wrapping.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = uint16_t(i * 21);
    const auto stream = JxlNative::Encode(samples, 64, 48, 1, 0.1f);
    const JxlFacts facts = DecodeJxl(stream, 1);
    EXPECT_EQ(facts.Info.xsize, 64u);
    EXPECT_EQ(facts.Info.ysize, 48u);
    EXPECT_EQ(facts.Info.bits_per_sample, 16u);
    EXPECT_EQ(facts.Info.num_color_channels, 1u);
    EXPECT_EQ(facts.Colour.color_space, JXL_COLOR_SPACE_GRAY);
    EXPECT_EQ(facts.Colour.transfer_function, JXL_TRANSFER_FUNCTION_SRGB);
}

TEST(JxlNativeReal, ColourStreamLargerThanTheFirstBufferComesOutWhole) {
    if (!JxlNative::Version()) GTEST_SKIP() << "no libjxl on this system";
    // Noise barely compresses: the stream outgrows the first buffer (a quarter of the samples).
    const int w = 256, h = 256;
    std::vector<uint16_t> samples(size_t(w) * h * 3);
    // The fixed seed gives the same noise in every run, so the size of the stream does not vary by
    // chance.
    std::mt19937 rng(7);
    for (auto& s : samples) s = uint16_t(rng());
    const fs::path file = TempDir("real") / "noise.jxl";
    // Goes through the image writer and a file, unlike the grey test, which calls the encoder
    // directly.
    StackImageWriter::WriteJxl(StretchedImage(samples, w, h, 3), file);
    std::ifstream in(file, std::ios::binary);
    const std::vector<uint8_t> stream((std::istreambuf_iterator<char>(in)), {});
    EXPECT_GT(stream.size(), samples.size() / 4);
    const JxlFacts facts = DecodeJxl(stream, 3);
    EXPECT_EQ(facts.Info.num_color_channels, 3u);
    EXPECT_EQ(facts.Info.bits_per_sample, 16u);
    EXPECT_EQ(facts.Colour.color_space, JXL_COLOR_SPACE_RGB);
    // Compares the number of samples, 196608, and not their values.
    ASSERT_EQ(facts.Pixels.size(), samples.size());
}

TEST(JxlNativeReal, WithoutTheThreadLibraryEncodesOnTheCallingThread) {
    JxlLoader loader = JxlLoader::System();
    // The original function is copied first. A lambda that called loader.Open would end up calling
    // itself once it had been put in its place.
    auto open = loader.Open;
    loader.Open = [open](const std::string& name) -> void* {
        return name.find("jxl_threads") != std::string::npos ? nullptr : open(name);
    };
    // Loading has to succeed without the thread library; only a missing libjxl leaves this empty
    // and skips the test.
    const auto api = JxlNative::Load(loader);
    if (!api) GTEST_SKIP() << "no libjxl on this system";
    EXPECT_EQ(api->ThreadRunnerCreate, nullptr);
    EXPECT_EQ(api->ThreadParallelRunner, nullptr);
    const std::vector<uint16_t> samples(32 * 32 * 3, 30000);
    const auto stream = JxlNative::EncodeWith(&*api, samples, 32, 32, 3, 0.1f);
    EXPECT_EQ(DecodeJxl(stream, 3).Info.xsize, 32u);
}

TEST_F(JxlFake, NoLibraryGivesTheMessageAndNoFile) {
    // An empty override stands for a system without the library, whatever is installed on the
    // machine.
    JxlNative::OverrideForTesting(std::nullopt);
    EXPECT_FALSE(JxlNative::Version());
    const fs::path file = TempDir("none") / "x.jxl";
    EXPECT_EQ(MessageOf([&] { StackImageWriter::WriteJxl(StretchedImage({1, 2, 3, 4}, 2, 2, 1), file); }),
              "JPEG XL needs libjxl, which was not found beside the app or on this system.");
    // The refusal must come before the file is created, so that no empty picture is left behind.
    EXPECT_FALSE(fs::exists(file));
}

TEST_F(JxlFake, AnUnknownDescriptionLayoutIsRefusedNamingTheVersion) {
    // Each row departs from the accepted 8, 1, 3 in exactly one place, so each of the three checks
    // is shown to refuse on its own.
    const std::tuple<int32_t, int32_t, int32_t> defaults[] = {{8, 0, 3}, {16, 1, 3}, {8, 1, 4}};
    for (const auto& [bits, orientation, channels] : defaults) {
        g = Script{};
        // 6001 reads as 0.6.1: the thousands are the minor version and the remainder is the patch.
        g.Version = 6001;
        g.BitsDefault = bits;
        g.OrientationDefault = orientation;
        g.ChannelsDefault = channels;
        const JxlApi api = FakeApi();
        EXPECT_EQ(MessageOf([&] { JxlNative::EncodeWith(&api, {0}, 1, 1, 1, 0.1f); }),
                  "This libjxl (0.6.1) lays out its image description differently; JPEG XL is not available with it.");
        // The refusal comes after the encoder and the thread runner were made, so both have to be
        // released on the way out, each exactly once.
        EXPECT_EQ(g.Destroyed, 1);
        EXPECT_EQ(g.RunnersDestroyed, 1);
    }
}

TEST_F(JxlFake, EachRefusedStepIsNamed) {
    const std::pair<const char*, const char*> table[] = {
        {"create", "libjxl could not start an encoder."},
        {"threads", "libjxl refused the threads."},
        {"image description", "libjxl refused the image description."},
        {"color space", "libjxl refused the color space."},
        {"quality", "libjxl refused the quality."},
        {"image", "libjxl refused the image."},
        {"output", "libjxl could not encode the picture."}};
    for (const auto& [step, message] : table) {
        g = Script{};
        g.FailAt = step;
        const JxlApi api = FakeApi();
        EXPECT_EQ(MessageOf([&] { JxlNative::EncodeWith(&api, {0, 0, 0}, 1, 1, 3, 0.1f); }), message) << step;
        // When creation itself fails there is no encoder to destroy; for every later step it must
        // be destroyed once.
        EXPECT_EQ(g.Destroyed, std::strcmp(step, "create") == 0 ? 0 : 1) << step;
    }
    g = Script{};
    // This step reports failure with a null pointer instead of a status, so it has a switch of its
    // own and is not in the table.
    g.NoSettings = true;
    const JxlApi api = FakeApi();
    EXPECT_EQ(MessageOf([&] { JxlNative::EncodeWith(&api, {0}, 1, 1, 1, 0.1f); }),
              "libjxl could not make the frame settings.");
}

TEST_F(JxlFake, DescriptionPixelsAndOutputAreHandedOverAsLaidOut) {
    // Doubling 65536 gives 131072, 262144 and then 524288, so the buffer has to grow three times.
    g.StreamBytes = 300000;  // several doublings of the 64 KiB first buffer
    const JxlApi api = FakeApi();
    const std::vector<uint16_t> samples(5 * 3 * 3, 7);
    const auto stream = JxlNative::EncodeWith(&api, samples, 5, 3, 3, 0.1f);
    ASSERT_EQ(stream.size(), 300000u);
    // The counting pattern shows up bytes lost, repeated or moved when the buffer grows: byte
    // 65536, the first after the original buffer, must be 0 again.
    for (size_t i = 0; i < stream.size(); ++i) ASSERT_EQ(stream[i], uint8_t(i & 0xFF));
    // Reads one 32-bit field of the recorded description by byte offset, through memcpy because
    // the bytes have no type of their own.
    auto at = [](size_t offset) {
        int32_t v;
        std::memcpy(&v, g.BasicInfo.data() + offset, 4);
        return v;
    };
    // Width 5 and height 3 come first, then 16 bits per sample with no exponent bits, so integers.
    // Offset 36 is the flag for keeping the original profile, and 48 and 52 are orientation and
    // color channels.
    EXPECT_EQ(at(4), 5);
    EXPECT_EQ(at(8), 3);
    EXPECT_EQ(at(12), 16);
    EXPECT_EQ(at(16), 0);
    EXPECT_EQ(at(36), 0);
    EXPECT_EQ(at(48), 1);
    EXPECT_EQ(at(52), 3);
    EXPECT_EQ(g.Colour[0], 1);  // colour sRGB
    EXPECT_EQ(g.PixelChannels, 3u);
    // 3 is libjxl's number for unsigned 16-bit samples.
    EXPECT_EQ(g.PixelType, 3);
    // 5 × 3 × 3 makes 45 samples, so 90 bytes: the size is given in bytes, not samples.
    EXPECT_EQ(g.PixelBytes, samples.size() * 2);
    EXPECT_EQ(g.RunnerAttached, 1);
    EXPECT_EQ(g.RunnersDestroyed, 1);

    g = Script{};
    const JxlApi noThreads = FakeApi(false);
    JxlNative::EncodeWith(&noThreads, {1}, 1, 1, 1, 0.1f);
    EXPECT_EQ(g.RunnerAttached, 0);
    EXPECT_EQ(g.Colour[0], 2);  // grey sRGB
}

TEST_F(JxlFake, VersionTextAndMissingEntryPoint) {
    EXPECT_EQ(JxlNative::VersionText(11001), "0.11.1");
    EXPECT_EQ(JxlNative::VersionText(7000), "0.7.0");
    JxlApi api = FakeApi();
    // A table without the version function has to give no version instead of calling through null.
    api.EncoderVersion = nullptr;
    EXPECT_FALSE(JxlNative::VersionOf(&api));
}

TEST(JxlLookup, BesideTheProgramFirstThenVersionedSystemNames) {
    const fs::path dir = TempDir("beside");
    // The names are written out of order to show that the lookup sorts them. The thread library
    // shares the beginning of the name but must not be taken for a candidate for "jxl".
    for (const char* f : {"libjxl.so.0.11", "libjxl.so", "libjxl_threads.so", "libhwy.so.1", "libjxl.so.0.10.2"})
        std::ofstream(dir / f) << "x";
    std::vector<std::string> tried;
    JxlLoader loader;
    loader.AppFolder = dir;
    // Notes each name and refuses it, so the search has to run through its whole list.
    loader.Open = [&](const std::string& name) -> void* {
        tried.push_back(name);
        return nullptr;
    };
    loader.Symbol = [](void*, const char*) -> void* { return nullptr; };
    EXPECT_EQ(JxlNative::Resolve("jxl", loader), nullptr);
    const std::string d = dir.string() + "/";
    // The three files beside the program come in text order, where "0.10.2" is before "0.11", and
    // each follows its companion: six entries. Then come seven system names, newest first and
    // without companions, thirteen in all.
    const std::vector<std::string> expected = {
        // Companions are tried before every candidate; only hwy lies beside.
        d + "libhwy.so.1", d + "libjxl.so", d + "libhwy.so.1", d + "libjxl.so.0.10.2", d + "libhwy.so.1",
        d + "libjxl.so.0.11", "libjxl.so.0.12", "libjxl.so.0.11", "libjxl.so.0.10", "libjxl.so.0.9", "libjxl.so.0.8",
        "libjxl.so.0.7", "libjxl.so"};
    EXPECT_EQ(tried, expected);

    tried.clear();
    // No such file lies beside the program, and for this name no system names are tried either, so
    // nothing is opened at all.
    EXPECT_EQ(JxlNative::Resolve("brotlienc", loader), nullptr);
    EXPECT_TRUE(tried.empty());

    // The first candidate that loads is taken.
    tried.clear();
    int handle = 0;
    loader.Open = [&](const std::string& name) -> void* {
        tried.push_back(name);
        return name == d + "libjxl.so.0.10.2" ? &handle : nullptr;
    };
    EXPECT_EQ(JxlNative::Resolve("jxl", loader), &handle);
    // The search stops at the first success: "libjxl.so.0.11" and the system names are not tried
    // any more.
    EXPECT_EQ(tried.back(), d + "libjxl.so.0.10.2");
    // The loader is filled in place, in the order open, symbol, folder. It shows that the thread
    // library is found beside the program under its own name.
    EXPECT_EQ(JxlNative::Resolve("jxl_threads", {[&](const std::string& n) -> void* {
                                                     return n == d + "libjxl_threads.so" ? &handle : nullptr;
                                                 },
                                                 loader.Symbol, dir}),
              &handle);
}

}  // namespace

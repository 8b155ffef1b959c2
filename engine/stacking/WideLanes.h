#pragma once
// Eight-lane (AVX2) copies of the stacking run's per-pixel loops, taken when the processor has
// them. They do the same IEEE float and double operations in the same order as the baseline code
// (no fused multiply-add, no reassociation), so they give the same bits, only sooner.
#if defined(__x86_64__) && defined(__GNUC__)
#define HALVORA_WIDE_LANES 1
#define HALVORA_WIDE __attribute__((target("avx2")))
#endif

#include <atomic>

namespace halvora::engine::stacking {

// Whether the eight-lane loops run: the processor's answer, unless a test switched them off to
// compare both.
class WideLanes {
public:
    static bool Active() {
#ifdef HALVORA_WIDE_LANES
        static const bool present = __builtin_cpu_supports("avx2");
        return present && !Off().load(std::memory_order_relaxed);
#else
        return false;
#endif
    }
    static void SwitchOff(bool off) { Off().store(off); }

private:
    static std::atomic<bool>& Off() {
        static std::atomic<bool> off{false};
        return off;
    }
};

}  // namespace halvora::engine::stacking

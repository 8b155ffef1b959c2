#pragma once
// Shared pieces of the stack views: the caches of stack measurements and alignments that worker
// tasks fill (keyed by a stored stack's file version, so a stack made again is measured again),
// the tips of the statistics rows and the recent-stack cards' order.
#include <algorithm>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "measure/FrameResult.h"
#include "engine/stacking/StackMeasure.h"
#include "stores/StackStore.h"
#include "app/stacking/StoredStacks.h"

namespace halvora::app {

// A map whose value is made on first request, safe from any thread. Two callers may make the
// same value at once; the first one stored wins and both get it. Values are made outside the
// lock, so a slow measurement never blocks other keys.
template <typename T>
class FirstValueCache {
public:
    std::shared_ptr<const T> Get(const std::string& key, const std::function<T()>& make) {
        {
            std::lock_guard lock(mutex_);
            if (auto it = values_.find(key); it != values_.end()) return it->second;
        }
        auto made = std::make_shared<const T>(make());
        std::lock_guard lock(mutex_);
        return values_.try_emplace(key, std::move(made)).first->second;
    }
    void Forget(const std::string& key) {
        std::lock_guard lock(mutex_);
        values_.erase(key);
    }
    size_t Size() const {
        std::lock_guard lock(mutex_);
        return values_.size();
    }

private:
    mutable std::mutex mutex_;
    std::unordered_map<std::string, std::shared_ptr<const T>> values_;
};

// The stack pictures last shown, by stored-stack key, most recent last: at most 2 at full
// resolution, else 4 (a full-resolution colour stack is large).
template <typename Picture>
class StackPictureCache {
public:
    void Put(const std::string& key, Picture picture, bool fullResolution) {
        std::erase(order_, key);
        order_.push_back(key);
        pictures_.insert_or_assign(key, std::move(picture));
        const size_t keep = fullResolution ? 2 : 4;
        while (order_.size() > keep) {
            pictures_.erase(order_.front());
            order_.erase(order_.begin());
        }
    }
    const Picture* Find(const std::string& key) const {
        auto it = pictures_.find(key);
        return it == pictures_.end() ? nullptr : &it->second;
    }
    void Forget(const std::string& key) {
        std::erase(order_, key);
        pictures_.erase(key);
    }
    const std::vector<std::string>& Order() const { return order_; }

private:
    std::unordered_map<std::string, Picture> pictures_;
    std::vector<std::string> order_;
};

// Stack files measured like frames, each version once per program run.
struct StackMeasureCaches {
    FirstValueCache<engine::FrameResult> Analyses;
    FirstValueCache<engine::stacking::StackMeasurement> Measurements;
};
// The stack file analysed as a frame (no network scorer). Safe from any thread.
std::shared_ptr<const engine::FrameResult> AnalysisOf(StackMeasureCaches& caches, const StackEntry& entry);
// The stack measured under its set's measurement label and its frame count. Safe from any thread.
engine::stacking::StackMeasurement MeasureStack(StackMeasureCaches& caches, const StackEntry& entry, int set);

// The sky level of a plane for previews: every 997th value from the first, NaN skipped, the
// middle one after sorting (count / 2); 0 when nothing was sampled.
float MedianOf(const std::vector<float>& plane);

// Where kept stacks of a session go: "Stacks" next to the session's first frame ("." without
// frames).
std::string KeptDirectory(const SessionGroup& session);
// The dialog's line under "keep": where the stack will be saved, or that it is temporary.
std::string StackKeepText(bool keep, const SessionGroup* session);

// The tip of a statistics row by its metric name; empty for names without one.
std::string StatHint(const std::string& metric);

// The recent-stack cards: the store's newest entries whose files exist (asking for three times
// as many as shown, at least 24), colour pictures first, then newest first, the first `kept`.
struct RecentStack {
    StackEntry Entry;
    StackEntryFacts Facts;
};
std::vector<RecentStack> RecentStacks(StackStore& store, int kept);

}  // namespace halvora::app

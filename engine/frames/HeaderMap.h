#pragma once
// A frame header as keyword → value text. FITS, TIFF and XISF maps compare keys without regard to
// case; camera-raw and picture maps compare them exactly. Iteration is in key order.
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/Text.h"

namespace halvora::engine {

class HeaderMap {
public:
    enum class Keys { IgnoreCase, Exact };

    explicit HeaderMap(Keys keys = Keys::IgnoreCase) : map_(KeyLess{keys == Keys::IgnoreCase}) {}

    bool IgnoresCase() const { return map_.key_comp().ignoreCase; }
    // Later values replace earlier ones, as a later header card wins.
    void Set(std::string_view key, std::string value) { map_.insert_or_assign(std::string(key), std::move(value)); }
    bool Contains(std::string_view key) const { return map_.find(key) != map_.end(); }
    const std::string* Find(std::string_view key) const {
        auto it = map_.find(key);
        return it == map_.end() ? nullptr : &it->second;
    }
    // The value, or "" when absent.
    std::string ValueOr(std::string_view key, std::string_view fallback = "") const {
        const std::string* v = Find(key);
        return v ? *v : std::string(fallback);
    }
    bool Remove(std::string_view key) {
        auto it = map_.find(key);
        if (it == map_.end()) return false;
        map_.erase(it);
        return true;
    }
    size_t Size() const { return map_.size(); }
    bool Empty() const { return map_.empty(); }
    auto begin() const { return map_.begin(); }
    auto end() const { return map_.end(); }

    bool operator==(const HeaderMap& other) const {
        if (map_.size() != other.map_.size()) return false;
        for (const auto& [key, value] : map_) {
            const std::string* v = other.Find(key);
            if (!v || *v != value) return false;
        }
        return true;
    }

private:
    struct KeyLess {
        using is_transparent = void;
        bool ignoreCase = true;
        bool operator()(std::string_view a, std::string_view b) const {
            return ignoreCase ? core::CompareIgnoreCase(a, b) < 0 : a < b;
        }
    };
    std::map<std::string, std::string, KeyLess> map_;
};

}  // namespace halvora::engine

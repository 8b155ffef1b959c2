#pragma once
// A small map that keeps its entries in the order they were first added: step inputs and outputs
// are walked in the order the recipe gave them, and stamps and pass-through rules depend on it.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace halvora::engine::workflow {

template <class V>
class OrderedMap {
public:
    using Entry = std::pair<std::string, V>;

    OrderedMap() = default;
    OrderedMap(std::initializer_list<Entry> entries) {
        for (const auto& entry : entries) Set(entry.first, entry.second);
    }

    // Adds the key at the end, or replaces its value where it stands.
    void Set(std::string_view key, V value) {
        if (V* found = Find(key)) {
            *found = std::move(value);
            return;
        }
        entries_.emplace_back(std::string(key), std::move(value));
    }
    V* Find(std::string_view key) {
        for (auto& entry : entries_)
            if (entry.first == key) return &entry.second;
        return nullptr;
    }
    const V* Find(std::string_view key) const {
        for (const auto& entry : entries_)
            if (entry.first == key) return &entry.second;
        return nullptr;
    }
    bool Contains(std::string_view key) const { return Find(key) != nullptr; }
    bool Erase(std::string_view key) {
        for (auto it = entries_.begin(); it != entries_.end(); ++it)
            if (it->first == key) {
                entries_.erase(it);
                return true;
            }
        return false;
    }

    size_t Size() const { return entries_.size(); }
    bool Empty() const { return entries_.empty(); }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    auto begin() { return entries_.begin(); }
    auto end() { return entries_.end(); }

    bool operator==(const OrderedMap&) const = default;

private:
    std::vector<Entry> entries_;
};

}  // namespace halvora::engine::workflow

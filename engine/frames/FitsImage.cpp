/*
 * Hands a frame's pooled array back through a one-shot callback, and looks up header values by
 * keywords in order of preference.
 */
#include "frames/FitsImage.h"

#include "core/Invariant.h"

namespace halvora::engine {

void FitsImage::Release() {
    auto action = std::move(ReleaseAction);
    // A moved-from std::function has an unspecified value, so it is cleared explicitly, and before
    // the call, so a nested Release finds nothing to run.
    ReleaseAction = nullptr;
    if (action) action(*this);
}

std::optional<std::string> FitsImage::Get(std::initializer_list<std::string_view> keywords) const {
    for (std::string_view keyword : keywords) {
        const std::string* value = Header.Find(keyword);
        if (value && !value->empty()) return *value;
    }
    return std::nullopt;
}

std::optional<double> FitsImage::GetDouble(std::initializer_list<std::string_view> keywords) const {
    const auto text = Get(keywords);
    if (!text) return std::nullopt;
    return core::ParseDouble(*text);
}

std::string HeaderCard::Describe() const {
    return "HeaderCard { Keyword = " + Keyword + ", Value = " + Value + ", Comment = " + Comment + " }";
}

}  // namespace halvora::engine

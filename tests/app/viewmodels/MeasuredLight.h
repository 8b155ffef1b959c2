#pragma once
// A measured light frame with a hundred stars and nothing else: the row the view-model tests start from.
#include <memory>
#include <string>

#include "measure/FrameResult.h"
#include "measure/SessionRules.h"

namespace halvora::app::testing_rows {

inline engine::FramePtr MeasuredLight(const std::string& path) {
    auto r = std::make_shared<engine::FrameResult>();
    r->Path = path;
    r->Measured = true;
    r->NStars = 100;
    return r;
}

}  // namespace halvora::app::testing_rows

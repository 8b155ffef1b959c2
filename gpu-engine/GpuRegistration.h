#pragma once
// The engine's registration records. The transform and the registration result have the same
// fields and meaning as the processor's, so the GPU engine shares those definitions.
#include "stacking/SimilarityTransform.h"
#include "stacking/StarRegistration.h"

namespace halvora::engine::gpu {

using SimilarityTransform = stacking::SimilarityTransform;
using RegistrationResult = stacking::RegistrationResult;

}  // namespace halvora::engine::gpu

// The test programs' shared headers: the common set and the test framework.
#pragma once
#include "Common.h"
#include <gmock/gmock.h>
#include <gtest/gtest.h>

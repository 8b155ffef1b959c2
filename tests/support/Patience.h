#pragma once
// How long a test waits for background work. Sanitizer builds on a busy machine run many times
// slower than a normal build, so such runs set ORVELLA_TEST_PATIENCE to a factor (e.g. 10)
// rather than every wait being sized for the slowest run.
#include <algorithm>
#include <cstdlib>

inline int Patience(int milliseconds)
{
    const char* factor = std::getenv("ORVELLA_TEST_PATIENCE");
    const int scale = factor ? std::clamp(std::atoi(factor), 1, 100) : 1;
    return milliseconds * scale;
}

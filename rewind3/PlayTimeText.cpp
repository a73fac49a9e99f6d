/*
 * Turns two second counts into one text, taking negative values as 0. The larger count picks the
 * form for both, so 65 of 3900 seconds gives "0:01:05/1:05:00".
 */
#include "rewind3/PlayTimeText.h"

#include <algorithm>
#include <cstdio>

namespace rewind3 {

std::string FormatPaneTimes(int currentSeconds, int totalSeconds)
{
    const int current = std::max(currentSeconds, 0);
    const int total = std::max(totalSeconds, 0);
    char text[64];
    if (std::max(current, total) >= 3600)
        std::snprintf(text, sizeof text, "%d:%02d:%02d/%d:%02d:%02d", current / 3600, current / 60 % 60, current % 60,
                      total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%02d:%02d/%02d:%02d", current / 60, current % 60, total / 60, total % 60);
    return text;
}

}  // namespace rewind3

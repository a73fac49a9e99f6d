#pragma once
// The time text of the pop-up playback pane, current time and total time of
// the file: "mm:ss/mm:ss" while both lie below one hour, "h:mm:ss/h:mm:ss"
// from one hour on (a file of 1 h 5 min shows its total as "1:05:00", not
// as five minutes).

#include <string>

namespace rewind3 {

std::string FormatPaneTimes(int currentSeconds, int totalSeconds);

}  // namespace rewind3

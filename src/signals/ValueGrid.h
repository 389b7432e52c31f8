#pragma once
#include <array>
#include <string>
#include <vector>

class TSignalModel;
class TSignalValues;

// The rows of a two-column value grid: a header, the frame's time, then each
// signal's name and value. Empty when no signal is configured.
using TValueGridRows = std::vector<std::array<std::string, 2>>;
TValueGridRows FillValueGrid(const TSignalValues& frame, const TSignalModel& model);

// The ways end-to-end tests cut every reply of the simulated printer:
// (segments, ms between them), as the parameters of a test suite.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vtest {

inline const std::vector<std::pair<int, int>> kReplySplits = {{2, 0}, {2, 2}, {2, 10}, {2, 50}, {2, 150},
                                                              {3, 0}, {3, 2}, {3, 10}, {3, 50}, {3, 150}};

// "2Segments10MsApart".
inline std::string ReplySplitName(const testing::TestParamInfo<std::pair<int, int>>& info) {
  return std::to_string(info.param.first) + "Segments" + std::to_string(info.param.second) + "MsApart";
}

}  // namespace vtest

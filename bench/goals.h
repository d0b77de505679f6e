// Speed goals: a benchmark records a figure against its limit, and the
// program ends with one line per goal, "goal NAME: VALUE (at most LIMIT):
// PASS" or FAIL. The last run of a benchmark counts.
#pragma once
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace vbench {

class GoalBook {
 public:
  void Record(const std::string& name, double value, double limit) { goals_[name] = {value, limit}; }
  ~GoalBook() {
    for (const auto& [name, g] : goals_)
      std::printf("goal %s: %.2f (at most %.2f): %s\n", name.c_str(), g.value, g.limit,
                  g.value <= g.limit ? "PASS" : "FAIL");
    std::fflush(stdout);
  }

 private:
  struct Goal {
    double value, limit;
  };
  std::map<std::string, Goal> goals_;
};

inline GoalBook goalBook;

// Shows the figure as a counter too; the goal is named "WHAT COUNTER".
inline void Goal(benchmark::State& state, const std::string& what, const std::string& counter, double value,
                 double limit) {
  state.counters[counter] = value;
  goalBook.Record(what + " " + counter, value, limit);
}

}  // namespace vbench

// The goals a benchmark measures, printed as its last lines so that a
// regression shows the day it lands: one line per goal with the figure, the
// bound and "met" or "MISSED".
//
//   BenchGoals goals;
//   goals.AtLeast("large read, container / directory", cfs / dir, 0.7);
//   goals.Print();   // last thing main() writes
//
// prints
//
//   goal  large read, container / directory        0.731  >= 0.70  met
//
// `./hf bench --check` fails the run when any of these lines says MISSED. A
// goal whose figure could not be measured (a peer that is not installed, a
// case that failed, a filter that left it out) has a figure that is not a
// number and counts as MISSED: an unmeasured goal is not a met one.
#pragma once

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace hf::bench {

class BenchGoals {
 public:
  // figure >= bound.
  void AtLeast(std::string name, double figure, double bound) {
    goals_.push_back({std::move(name), figure, bound, true});
  }
  // figure <= bound.
  void AtMost(std::string name, double figure, double bound) {
    goals_.push_back({std::move(name), figure, bound, false});
  }

  void Print() const {
    std::printf("\n");
    for (const Goal& g : goals_) {
      if (std::isnan(g.figure))
        std::printf("goal  %-52s %8s  %s %.2f  MISSED (not measured)\n", g.name.c_str(), "-",
                    g.atLeast ? ">=" : "<=", g.bound);
      else
        std::printf("goal  %-52s %8.3f  %s %.2f  %s\n", g.name.c_str(), g.figure,
                    g.atLeast ? ">=" : "<=", g.bound, g.Met() ? "met" : "MISSED");
    }
    std::fflush(stdout);
  }

 private:
  struct Goal {
    std::string name;
    double figure;
    double bound;
    bool atLeast;
    bool Met() const {
      if (std::isnan(figure)) return false;
      return atLeast ? figure >= bound : figure <= bound;
    }
  };
  std::vector<Goal> goals_;
};

}  // namespace hf::bench

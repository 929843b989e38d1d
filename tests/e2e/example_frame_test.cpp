// The example shed's results are those of statics: each bar's end forces in equilibrium with
// the loads on it, each joint in equilibrium, no moment at a hinge. The frame and its loads
// are those scripts/example-frame works the results out from; the check here is apart from
// it, on the shipped CSV files, in exact rational arithmetic.
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <numeric>
#include <sstream>

#include "e2e/case_runner.h"
#include "e2e/reference.h"

namespace e2e {
namespace {

struct Q {  // a rational number
  long long n = 0, d = 1;
  Q(long long num = 0, long long den = 1) : n(num), d(den) {
    if (d < 0) n = -n, d = -d;
    const long long g = std::gcd(n < 0 ? -n : n, d);
    if (g > 1) n /= g, d /= g;
  }
  friend Q operator+(Q a, Q b) { return Q(a.n * b.d + b.n * a.d, a.d * b.d); }
  friend Q operator-(Q a, Q b) { return Q(a.n * b.d - b.n * a.d, a.d * b.d); }
  friend Q operator*(Q a, Q b) { return Q(a.n * b.n, a.d * b.d); }
  friend bool operator==(Q a, Q b) { return a.n == b.n && a.d == b.d; }
  friend std::ostream& operator<<(std::ostream& o, Q q) { return o << q.n << "/" << q.d; }
};

/// "-12.375" exactly.
Q Decimal(const std::string& text) {
  long long n = 0, d = 1;
  bool negative = false, fraction = false;
  for (char c : text) {
    if (c == '-') negative = true;
    else if (c == '.') fraction = true;
    else {
      n = n * 10 + (c - '0');
      if (fraction) d *= 10;
    }
  }
  return Q(negative ? -n : n, d);
}

struct Point { Q x, y; };
const std::map<int, Point> kJoints = {{1, {0, 0}}, {2, {0, 5}}, {3, {4, 8}},
                                      {4, {8, 5}}, {5, {8, 0}}, {6, {-2, 5}}};
const std::map<int, std::pair<int, int>> kBars = {{1, {1, 2}}, {2, {2, 3}}, {3, {3, 4}},
                                                  {4, {4, 5}}, {5, {2, 6}}};
const std::map<int, Q> kLengths = {{1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 2}};

/// A uniform load on a bar, kN/m in the global axes, per metre of bar or of plan.
struct Load { int bar; Q wx, wy; bool plan; };
const std::map<std::string, std::vector<std::vector<Load>>> kCases = {
    {"PORT1",
     {{{2, 0, -2, false}, {3, 0, -2, false}, {1, 0, -1, false}, {4, 0, -1, false}, {5, 0, -1, false}},
      {{2, 0, Q(-3, 2), true}, {3, 0, Q(-3, 2), true}, {5, 0, -1, true}},
      {{1, Q(4, 5), 0, false}, {4, Q(2, 5), 0, false}, {2, 0, 1, true}, {3, 0, 1, true},
       {5, 0, 1, true}}}},
    {"PORT2", {{}, {}}},
};

struct Axes { Q c, s; };  // the bar's x axis in the global ones
Axes AxesOf(int bar) {
  const Point a = kJoints.at(kBars.at(bar).first), b = kJoints.at(kBars.at(bar).second);
  const Q l = kLengths.at(bar);
  const Q inverse(l.d, l.n);
  const Q dx = b.x - a.x, dy = b.y - a.y;
  EXPECT_EQ(dx * dx + dy * dy, l * l) << "bar " << bar;
  return {dx * inverse, dy * inverse};
}

TEST(ExampleFrame, EveryBarAndJointIsInEquilibrium) {
  for (const auto& [name, cases] : kCases) {
    const std::string csv = ReadFileBytes(SourceDir() + "/examples/work/" + name + ".csv").value_or("");
    std::istringstream in(csv);
    std::string line;
    std::getline(in, line);
    // (bar, case) -> Fx1 Fy1 Mz1 Fx2 Fy2 Mz2 in the bar's axes, forces on the bar.
    std::map<std::pair<int, int>, std::array<Q, 6>> forces;
    while (std::getline(in, line)) {
      std::vector<std::string> w;
      std::istringstream fields(line);
      for (std::string f; std::getline(fields, f, ',');) w.push_back(f);
      ASSERT_EQ(w.size(), 8u) << line;
      std::array<Q, 6> v;
      for (std::size_t k = 0; k < 6; ++k) v[k] = Decimal(w[k + 2]);
      forces[{std::stoi(w[0]), std::stoi(w[1])}] = v;
    }
    ASSERT_EQ(forces.size(), 5 * cases.size()) << name;
    for (std::size_t c = 0; c < cases.size(); ++c) {
      const int loadCase = static_cast<int>(c + 1);
      SCOPED_TRACE(name + " load case " + std::to_string(loadCase));
      // Global forces on each bar at each joint: joint -> sum of (Fx, Fy, Mz).
      std::map<int, std::array<Q, 3>> atJoint;
      for (const auto& [bar, ends] : kBars) {
        const auto& f = forces[{bar, loadCase}];
        const Axes a = AxesOf(bar);
        const Q l = kLengths.at(bar);
        // The loads' resultant and its moment about end 1 (at the bar's middle).
        Q rx, ry, m;
        for (const Load& load : cases[c]) {
          if (load.bar != bar) continue;
          const Q extent = load.plan ? l * (a.c.n < 0 ? Q(-1) * a.c : a.c) : l;
          const Q px = load.wx * extent, py = load.wy * extent;
          rx = rx + px;
          ry = ry + py;
          m = m + Q(1, 2) * l * a.c * py - Q(1, 2) * l * a.s * px;
        }
        Q gx[2], gy[2];
        for (int e = 0; e < 2; ++e) {
          gx[e] = f[3 * e] * a.c - f[3 * e + 1] * a.s;
          gy[e] = f[3 * e] * a.s + f[3 * e + 1] * a.c;
          auto& sum = atJoint[e == 0 ? ends.first : ends.second];
          sum[0] = sum[0] + gx[e];
          sum[1] = sum[1] + gy[e];
          sum[2] = sum[2] + f[3 * e + 2];
        }
        EXPECT_EQ(gx[0] + gx[1] + rx, Q(0)) << "bar " << bar << ": forces along X";
        EXPECT_EQ(gy[0] + gy[1] + ry, Q(0)) << "bar " << bar << ": forces along Y";
        EXPECT_EQ(f[2] + f[5] + m + l * a.c * gy[1] - l * a.s * gx[1], Q(0))
            << "bar " << bar << ": moments about end 1";
      }
      // Joints 2, 3, 4 and 6 carry no load: what the bars get there sums to nothing. The
      // pins 1 and 5 take no moment; the ridge hinge gives none to either rafter.
      for (int joint : {2, 3, 4, 6})
        for (int k = 0; k < 3; ++k) EXPECT_EQ(atJoint[joint][k], Q(0)) << "joint " << joint;
      EXPECT_EQ(atJoint[1][2], Q(0));
      EXPECT_EQ(atJoint[5][2], Q(0));
      EXPECT_EQ((forces[{2, loadCase}][5]), Q(0)) << "the hinge, bar 2";
      EXPECT_EQ((forces[{3, loadCase}][2]), Q(0)) << "the hinge, bar 3";
    }
  }
}

}  // namespace
}  // namespace e2e

// Throughput of the six-byte real operations that dominate a run: the multiply-add of the
// combining step and the writing of forces with 4 decimals in the listing.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <memory>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "formats/bar_combination.h"
#include "runtime/number_text.h"
#include "runtime/real6.h"
#include "runtime/real6_sums.h"

namespace {

using vortan::real6;

/// Forces as the analysis programs leave them: a few units to some hundred thousand, both
/// signs, with decimals; factors as typed in the dialog (1.4, -0.9, 1.5, ...).
struct Sample {
  std::vector<real6> forces;
  std::vector<real6> factors;
};

real6 FromText(const std::string& text) {
  real6 r;
  if (!vortan::TextToReal6(text, r)) std::abort();
  return r;
}

const Sample& TheSample() {
  static const Sample sample = [] {
    Sample s;
    std::mt19937 rng(42);
    char text[40];
    for (int i = 0; i < 1024; ++i) {
      const auto magnitude = rng() % 6;  // 10^0 .. 10^5
      unsigned long long scale = 1;
      for (std::uint32_t k = 0; k < magnitude; ++k) scale *= 10;
      std::snprintf(text, sizeof text, "%s%llu.%04u", (rng() & 1) ? "-" : "",
                    static_cast<unsigned long long>(rng() % scale),
                    static_cast<unsigned>(rng() % 10000));
      s.forces.push_back(FromText(text));
    }
    const char* factors[] = {"1.4", "1.5", "-0.9", "1.0", "0.75", "1.35", "-1.2", "0.5"};
    for (std::size_t i = 0; i < s.forces.size(); ++i) s.factors.push_back(FromText(factors[i % 8]));
    return s;
  }();
  return sample;
}

// acc = acc + factor x force, one factor per force as the load cases pair them.
void BM_CombineMultiplyAdd(benchmark::State& state) {
  const Sample& s = TheSample();
  const std::size_t n = s.forces.size();
  for (auto _ : state) {
    real6 acc{};
    for (std::size_t i = 0; i < n; ++i) {
      acc = vortan::Real6Add(acc, vortan::Real6Multiply(s.factors[i], s.forces[i]));
    }
    benchmark::DoNotOptimize(acc);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * n));
}
BENCHMARK(BM_CombineMultiplyAdd);

void BM_Real6ToTextFourDecimals(benchmark::State& state) {
  const Sample& s = TheSample();
  std::size_t i = 0;
  for (auto _ : state) {
    std::string text = vortan::Real6ToText(s.forces[i], 4);
    benchmark::DoNotOptimize(text.data());
    i = (i + 1) % s.forces.size();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_Real6ToTextFourDecimals);

// The listing's form: width 18, 4 decimals, into a line being built. Combined forces as the
// combining leaves them, more of them than a branch predictor could learn.
const std::vector<real6>& CombinedForces() {
  static const std::vector<real6> combined = [] {
    const Sample& s = TheSample();
    std::vector<real6> v;
    std::mt19937 rng(7);
    for (int i = 0; i < 65536; ++i) {
      real6 sum{};
      for (int t = 0; t < 16; ++t)
        sum = vortan::Real6Add(sum, vortan::Real6Multiply(s.factors[rng() % s.factors.size()],
                                                          s.forces[rng() % s.forces.size()]));
      v.push_back(sum);
    }
    return v;
  }();
  return combined;
}

void BM_FormatRealWidth18(benchmark::State& state) {
  const std::vector<real6>& combined = CombinedForces();
  char line[4 * vortan::kMaxReal6TextLength];
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(vortan::FormatRealTo(combined[i], 18, 4, line));
    benchmark::ClobberMemory();
    i = (i + 1) % combined.size();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_FormatRealWidth18);

// As the bar forces section makes them: a bar's 300 fields at once.
void BM_FormatRealsWidth18(benchmark::State& state) {
  const std::vector<real6>& combined = CombinedForces();
  static std::vector<char> slots(300 * vortan::kMaxReal6TextLength);
  std::uint8_t lengths[300];
  std::size_t i = 0;
  for (auto _ : state) {
    vortan::FormatRealsTo(&combined[i], 300, 18, 4, slots.data(), lengths);
    benchmark::ClobberMemory();
    i = (i + 300) % (combined.size() - 300);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 300));
}
BENCHMARK(BM_FormatRealsWidth18);

// The combining step's form: one value times a row of 50 factors, 16 terms, as one bar's group.
void BM_SumsOfProductsRow(benchmark::State& state) {
  const Sample& s = TheSample();
  vortan::Real6FactorColumns columns;
  for (int t = 0; t < 16; ++t)
    for (int lane = 0; lane < 50; ++lane)
      columns.Set(t, lane, s.factors[static_cast<std::size_t>(t * 50 + lane) % s.factors.size()]);
  real6 sums[50];
  std::size_t i = 0;
  for (auto _ : state) {
    vortan::Real6SumsOfProducts(columns, &s.forces[i], 16, sums, 50);
    benchmark::DoNotOptimize(sums);
    i = (i + 16) % (s.forces.size() - 16);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * 16 * 50));
  state.SetLabel(vortan::Real6FloatingSumsInUse() ? "floating form in use" : "no floating form");
}
BENCHMARK(BM_SumsOfProductsRow);

// The same in the integer vector form (chains out of the floating form's range), and in the
// portable form, as where the processor has no vector instructions for it.
void BM_SumsOfProductsRowVectorIntegers(benchmark::State& state) {
  vortan::Real6UseSumsFormForTesting(vortan::Real6SumsForm::VectorIntegers);
  BM_SumsOfProductsRow(state);
  vortan::Real6UseSumsFormForTesting(vortan::Real6SumsForm::Automatic);
}
BENCHMARK(BM_SumsOfProductsRowVectorIntegers);

void BM_SumsOfProductsRowPortable(benchmark::State& state) {
  vortan::Real6UseSumsFormForTesting(vortan::Real6SumsForm::Portable);
  BM_SumsOfProductsRow(state);
  vortan::Real6UseSumsFormForTesting(vortan::Real6SumsForm::Automatic);
}
BENCHMARK(BM_SumsOfProductsRowPortable);

/// One bar's combined record group by group, each group's sums over all combinations at
/// once: the combining's sums as it formed them before CombineBars, for comparison.
bool CombineBar(const vortan::formats::ResultRecord* const records[vortan::formats::kMaxFrames],
                const vortan::formats::CombinationFactors& factors,
                vortan::formats::CombinedRecord& combined) {
  real6 values[vortan::Real6FactorColumns::kMaxTerms];
  for (int group = 0; group < vortan::formats::kRecordGroups; ++group) {
    for (int t = 0; t < factors.termCount; ++t) {
      const vortan::formats::CombinationFactors::Term& term = factors.terms[t];
      values[t] = records[term.frame - 1]->value[group][term.loadCase - 1];
    }
    if (!vortan::Real6TrySumsOfProducts(factors.columns, values, factors.termCount,
                                        combined.value[group].data(), factors.combinations))
      return false;
  }
  return true;
}

// The combining's sums of a block of 32 bars (two frames of 8 load cases, 6 groups) at few
// combinations, each iteration timing the same block at 50 combinations beside it: time per
// multiply-add, and its ratio to the time at 50 pair by pair (the goal: at most 2); and the
// same block bar by bar and group by group (CombineBar), as the combining formed it before.
struct FewCombinations {
  std::vector<double> ns, at50, ratio, barByBar;
};
std::map<int, FewCombinations> g_few;

void BM_CombineBarsFewCombinations(benchmark::State& state) {
  using Clock = std::chrono::steady_clock;
  const int combinations = static_cast<int>(state.range(0));
  const Sample& s = TheSample();
  constexpr int kBars = 32;
  // One record more than the bars: the sums read two bytes past a frame's last record.
  std::vector<vortan::formats::ResultRecord> frame1(kBars + 1), frame2(kBars + 1);
  std::size_t next = 0;
  for (auto* frame : {&frame1, &frame2})
    for (auto& record : *frame)
      for (auto& group : record.value)
        for (auto& value : group) value = s.forces[next++ % s.forces.size()];
  auto factorsFor = [&](int count) {
    auto f = std::make_unique<vortan::formats::CombinationFactors>();
    f->combinations = count;
    for (int frame = 1; frame <= 2; ++frame)
      for (int loadCase = 1; loadCase <= 8; ++loadCase) {
        for (int c = 0; c < count; ++c)
          f->columns.Set(f->termCount, c,
                         s.factors[static_cast<std::size_t>(f->termCount * 7 + c) % s.factors.size()]);
        f->terms[f->termCount++] = {frame, loadCase};
      }
    return f;
  };
  const auto few = factorsFor(combinations), fifty = factorsFor(50);
  std::vector<vortan::formats::CombinedRecord> out(kBars);
  const vortan::formats::ResultRecord* const frames[2] = {frame1.data(), frame2.data()};
  // Enough blocks a measurement to take some milliseconds whatever the count.
  const int repeats = std::max(20, 2000 / combinations);
  auto nsPerMultiplyAdd = [&](const vortan::formats::CombinationFactors& f, int count, int times,
                              bool barByBar = false) {
    const auto start = Clock::now();
    for (int r = 0; r < times; ++r) {
      if (barByBar) {
        for (int bar = 0; bar < kBars; ++bar) {
          const vortan::formats::ResultRecord* const records[2] = {&frame1[bar], &frame2[bar]};
          if (!CombineBar(records, f, out[static_cast<std::size_t>(bar)])) std::abort();
        }
      } else if (vortan::formats::CombineBars(frames, kBars, f, out.data()) != kBars) {
        std::abort();
      }
      benchmark::DoNotOptimize(out.data());
    }
    const double ns = std::chrono::duration<double, std::nano>(Clock::now() - start).count();
    return ns / (static_cast<double>(times) * kBars * 6 * 16 * count);
  };
  FewCombinations& figures = g_few[combinations];
  for (auto _ : state) {
    const double ns = nsPerMultiplyAdd(*few, combinations, repeats);
    const double at50 = nsPerMultiplyAdd(*fifty, 50, 40);
    state.SetIterationTime(ns * 1e-9 * kBars * 6 * 16 * combinations * repeats);
    figures.ns.push_back(ns);
    figures.at50.push_back(at50);
    figures.ratio.push_back(ns / at50);
    figures.barByBar.push_back(nsPerMultiplyAdd(*few, combinations, repeats, true));
  }
  std::vector<double> sorted = figures.ratio;
  std::sort(sorted.begin(), sorted.end());
  state.counters["ns_per_madd"] = figures.ns.back();
  state.counters["ratio_to_50"] = sorted[sorted.size() / 2];
}
BENCHMARK(BM_CombineBarsFewCombinations)
    ->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Arg(5)->Arg(6)->Arg(8)->Arg(10)->Arg(50)
    ->Iterations(15)->UseManualTime();

double MedianOf(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (!g_few.empty()) {
    std::ifstream load("/proc/loadavg");
    std::string one;
    load >> one;
    std::printf("\nThe combining's sums, a block of 32 bars, ns per multiply-add beside 50 "
                "combinations in the same iteration (medians; load average %s):\n",
                one.c_str());
    bool met = true;
    for (const auto& [combinations, f] : g_few) {
      const double ratio = MedianOf(f.ratio);
      if (combinations <= 10) met = met && ratio <= 2;
      std::printf("  %2d combinations: %6.3f ns; at 50 %6.3f ns; ratio pair by pair %5.2f; "
                  "bar by bar %6.3f ns\n",
                  combinations, MedianOf(f.ns), MedianOf(f.at50), ratio, MedianOf(f.barByBar));
    }
    std::printf("  goal 1 to 10 combinations within 2 x the time at 50: %s\n",
                met ? "met" : "NOT met");
  }
  return 0;
}

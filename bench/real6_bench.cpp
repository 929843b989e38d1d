// Throughput of the six-byte real operations that dominate a run: the multiply-add of the
// combining step and the writing of forces with 4 decimals in the listing.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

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

}  // namespace

BENCHMARK_MAIN();

// The per-sample pen path of the domain core: map a normalized iPad point onto the display,
// smooth it, reshape its pressure and pass it through the hover filter. Prints ns/sample and
// checks that the path allocates nothing per sample.

#include "AllocationCounter.hpp"
#include "PenSamplePath.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace slatewick::bench;

void runTrace(benchmark::State& state, const std::vector<Sample>& trace) {
    PenPath path;
    std::size_t allocations = 0;
    for (auto _ : state) {
        const std::size_t before = slatewick::bench::allocationCount();
        for (const Sample& s : trace) {
            benchmark::DoNotOptimize(path.step(s));
        }
        allocations += slatewick::bench::allocationCount() - before;
    }
    const auto samples = static_cast<double>(trace.size());
    state.counters["time_per_sample"] = benchmark::Counter(
        samples, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["allocs_per_sample"] = benchmark::Counter(
        static_cast<double>(allocations) / samples, benchmark::Counter::kAvgIterations);
    if (allocations != 0) {
        state.SkipWithError("the per-sample path allocated");
    }
}

// One unbroken 240 Hz stroke: map, smooth, pressure and stroke tracking on every sample.
void BM_Stroke(benchmark::State& state) {
    static const std::vector<Sample> trace = makeTrace(0, 0);
    runTrace(state, trace);
}
BENCHMARK(BM_Stroke)->Unit(benchmark::kMicrosecond);

// Short strokes with hover between them, so the post-stroke jump test runs on hover samples.
void BM_StrokesWithHover(benchmark::State& state) {
    static const std::vector<Sample> trace = makeTrace(60, 12);
    runTrace(state, trace);
}
BENCHMARK(BM_StrokesWithHover)->Unit(benchmark::kMicrosecond);

// Console output plus one plain line per benchmark with its ns/sample figure.
class PerSampleReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto found = run.counters.find("time_per_sample");
            if (found != run.counters.end() && !run.error_occurred) {
                char line[160];
                std::snprintf(line, sizeof line, "%s: %.1f ns/sample", run.benchmark_name().c_str(),
                              found->second.value * 1e9);
                lines_.emplace_back(line);
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& line : lines_) {
            std::printf("%s\n", line.c_str());
        }
        std::fflush(stdout);
    }

private:
    std::vector<std::string> lines_;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    PerSampleReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

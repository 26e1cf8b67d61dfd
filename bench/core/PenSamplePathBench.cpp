// The per-sample pen path of the domain core: map a normalized iPad point onto the display,
// smooth it, reshape its pressure and pass it through the hover filter. Prints ns/sample and
// allocations/sample (the path must allocate nothing), and for the path that builds its mapper
// per sample, as the coordinator does, the ratio to the same stroke with one prebuilt mapper.

#include "PenSamplePath.hpp"
#include "support/AllocationCounter.hpp"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace slatewick::bench;

void runTrace(benchmark::State& state, const std::vector<Sample>& trace,
              bool mapperPerSample = false) {
    PenPath path(mapperPerSample);
    std::size_t allocations = 0;
    for (auto _ : state) {
        const std::size_t before = slatewick::testsupport::allocationCount();
        for (const Sample& s : trace) {
            benchmark::DoNotOptimize(path.step(s));
        }
        allocations += slatewick::testsupport::allocationCount() - before;
    }
    const auto samples = static_cast<double>(trace.size());
    state.counters["time_per_sample"] = benchmark::Counter(
        samples, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    const double perSample =
        static_cast<double>(allocations) / samples / static_cast<double>(state.iterations());
    state.counters["allocs_per_sample"] = perSample;
    if (allocations != 0) {
        char message[80];
        std::snprintf(message, sizeof message, "the per-sample path allocated (%.2f/sample)",
                      perSample);
        state.SkipWithError(message);
    }
}

// One unbroken 240 Hz stroke: map, smooth, pressure and stroke tracking on every sample.
void BM_Stroke(benchmark::State& state) {
    static const std::vector<Sample> trace = makeTrace(0, 0);
    runTrace(state, trace);
}
BENCHMARK(BM_Stroke)->Unit(benchmark::kMicrosecond);

// The same stroke with the mapper built anew for every sample, as the coordinator does.
void BM_StrokeMapperPerSample(benchmark::State& state) {
    static const std::vector<Sample> trace = makeTrace(0, 0);
    runTrace(state, trace, true);
}
BENCHMARK(BM_StrokeMapperPerSample)->Unit(benchmark::kMicrosecond);

// Short strokes with hover between them, so the post-stroke jump test runs on hover samples.
void BM_StrokesWithHover(benchmark::State& state) {
    static const std::vector<Sample> trace = makeTrace(60, 12);
    runTrace(state, trace);
}
BENCHMARK(BM_StrokesWithHover)->Unit(benchmark::kMicrosecond);

// Console output plus one plain line per benchmark with its ns/sample and allocations/sample
// figures, and the ratio of a variant to its baseline measured in the same run.
class PerSampleReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto time = run.counters.find("time_per_sample");
            const auto allocations = run.counters.find("allocs_per_sample");
            // A spread (standard deviation, variation) is not a per-sample figure.
            const bool spread = run.aggregate_name == "stddev" || run.aggregate_name == "cv";
            if (time != run.counters.end() && allocations != run.counters.end() &&
                !run.error_occurred && !spread) {
                figures_.push_back({run.benchmark_name(), run.run_name.function_name,
                                    run.aggregate_name, time->second.value * 1e9,
                                    allocations->second.value});
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        for (const auto& figure : figures_) {
            std::printf("%s: %.1f ns/sample, %.2f allocations/sample", figure.name.c_str(),
                        figure.nsPerSample, figure.allocationsPerSample);
            if (const Figure* base = baselineOf(figure)) {
                std::printf(", ratio to %s %.2f", base->name.c_str(),
                            figure.nsPerSample / base->nsPerSample);
            }
            std::printf("\n");
        }
        std::fflush(stdout);
    }

private:
    struct Figure {
        std::string name;
        std::string function;
        std::string aggregate;
        double nsPerSample;
        double allocationsPerSample;
    };

    // The same statistic of the stroke with one prebuilt mapper.
    const Figure* baselineOf(const Figure& variant) const {
        if (variant.function != "BM_StrokeMapperPerSample") {
            return nullptr;
        }
        for (const auto& figure : figures_) {
            if (figure.function == "BM_Stroke" && figure.aggregate == variant.aggregate) {
                return &figure;
            }
        }
        return nullptr;
    }

    std::vector<Figure> figures_;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    PerSampleReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

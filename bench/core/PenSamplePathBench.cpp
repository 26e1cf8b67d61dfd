// The per-sample pen path of the domain core: map a normalized iPad point onto the display,
// smooth it, reshape its pressure and pass it through the hover filter. Prints ns/sample and
// checks that the path allocates nothing per sample.

#include "core/DisplayCoordinateMapper.hpp"
#include "core/HoverStabilityFilter.hpp"
#include "core/MirrorViewport.hpp"
#include "core/PressureCurve.hpp"
#include "core/StrokeSmoother.hpp"
#include "support/AllocationCounter.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace slatewick::core;

constexpr std::size_t sampleCount = 100'000;
constexpr std::uint64_t frameNs = 1'000'000'000 / 240;

struct Sample {
    double x;
    double y;
    double pressure;
    std::uint64_t timestampNs;
    bool touching;
};

// A looping 240 Hz trace over a 2266 x 1488 picture; every contactRun samples the pen lifts for
// hoverRun samples (0 means one unbroken stroke).
std::vector<Sample> makeTrace(std::size_t contactRun, std::size_t hoverRun) {
    std::vector<Sample> samples;
    samples.reserve(sampleCount);
    for (std::size_t i = 0; i < sampleCount; ++i) {
        const double t = static_cast<double>(i) / 240.0;
        const bool touching = hoverRun == 0 || i % (contactRun + hoverRun) < contactRun;
        samples.push_back({0.5 + 0.4 * std::sin(t * 1.3), 0.5 + 0.35 * std::sin(t * 2.1 + 0.7),
                           0.5 + 0.45 * std::sin(t * 5.0), 1'000'000'000 + i * frameNs, touching});
    }
    return samples;
}

// Holds what a session keeps per pen: the mapper of the current geometry, the smoother, the
// curve and the hover filter.
struct PenPath {
    DisplayCoordinateMapper mapper{
        {"5C1C2E90-0D0A-4C2B-9E4F-1A2B3C4D5E6F", {-1920, 0, 1920, 1080}, 2},
        MirrorViewport::aspectFitViewport(1920, 1080, 2266, 1488)};
    StrokeSmoother smoother{0.5};
    PressureCurve curve{PressureCurvePreset::standard};
    HoverStabilityFilter hover;
    bool wasTouching = false;
    DisplayPoint lastContact;

    // Returns something derived from every stage so the optimiser keeps them all.
    double step(const Sample& s) {
        const DisplayPoint mapped = mapper.mapToDisplay(s.x, s.y);
        if (s.touching) {
            if (!wasTouching) {
                smoother.reset();
                hover.strokeBegan(mapped);
            }
            const DisplayPoint smoothed = smoother.smooth(mapped, s.timestampNs);
            hover.strokeMoved(smoothed);
            wasTouching = true;
            lastContact = smoothed;
            return smoothed.x + smoothed.y + curve.evaluate(s.pressure);
        }
        if (wasTouching) {
            hover.strokeEnded(lastContact, s.timestampNs);
            smoother.reset();
            wasTouching = false;
        }
        const auto accepted = hover.filterHover(mapped, s.timestampNs);
        return accepted ? accepted->x : 0.0;
    }
};

void runTrace(benchmark::State& state, const std::vector<Sample>& trace) {
    PenPath path;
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

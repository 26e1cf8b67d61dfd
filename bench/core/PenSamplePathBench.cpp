// The per-sample pen path of the domain core: map a normalized iPad point onto the display,
// smooth it, reshape its pressure and pass it through the hover filter. Prints ns/sample and
// allocations/sample (the path must allocate nothing), and for the path that builds its mapper
// per sample, as the coordinator does, the ratio to the same stroke with one prebuilt mapper.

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

// Holds what a session keeps per pen: the active display and viewport (or a mapper built once
// from them), the smoother, the curve and the hover filter.
struct PenPath {
    explicit PenPath(bool mapperPerSample) : mapperPerSample(mapperPerSample) {}

    StableDisplayDescriptor display{
        "5C1C2E90-0D0A-4C2B-9E4F-1A2B3C4D5E6F", {-1920, 0, 1920, 1080}, 2};
    DisplayRect viewport = MirrorViewport::aspectFitViewport(1920, 1080, 2266, 1488);
    DisplayCoordinateMapper mapper{display, viewport};
    bool mapperPerSample;
    StrokeSmoother smoother{0.5};
    PressureCurve curve{PressureCurvePreset::standard};
    HoverStabilityFilter hover;
    bool wasTouching = false;
    DisplayPoint lastContact;

    // Returns something derived from every stage so the optimiser keeps them all.
    double step(const Sample& s) {
        const DisplayPoint mapped =
            mapperPerSample ? DisplayCoordinateMapper(display, viewport).mapToDisplay(s.x, s.y)
                            : mapper.mapToDisplay(s.x, s.y);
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

#pragma once

// The per-sample pen path of the domain core and a 240 Hz trace to drive it, shared by the
// benchmarks that measure it or measure against it.

#include "core/DisplayCoordinateMapper.hpp"
#include "core/HoverStabilityFilter.hpp"
#include "core/MirrorViewport.hpp"
#include "core/PressureCurve.hpp"
#include "core/StrokeSmoother.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace slatewick::bench {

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
inline std::vector<Sample> makeTrace(std::size_t contactRun, std::size_t hoverRun) {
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
    explicit PenPath(bool mapperPerSample = false) : mapperPerSample(mapperPerSample) {}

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

} // namespace slatewick::bench

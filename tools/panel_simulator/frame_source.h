#pragma once
// The one seam through which the simulated panel gets its pixels: synthetic frames (FrameBuilder) or
// recorded ones (FrameLoader) sit behind FrameGetter, so the server does not care where a frame comes from.
#include <cstdint>
#include <string>
#include <vector>

namespace ostrel::sim {

// What the panel is asked to read out.
enum class FrameKind {
    Exposure,  // the current scene at the requested signal
    Dark,      // no X-rays: offset, read noise and defects only
    Pattern,   // the readout memory's test pattern: exact, no sensor, no noise
};

enum class Scene { Flat, Phantom };

struct FrameRequest {
    std::uint64_t seed = 0;        // which panel: offsets, gains and defects follow from it
    std::uint64_t frameIndex = 0;  // which readout: the noise follows from it
    FrameKind kind = FrameKind::Exposure;
    Scene scene = Scene::Flat;
    // Mean signal above offset, in ADU, of an unattenuated pixel of average gain.
    double signalAdu = 8000.0;
    // How far each pixel departs from a linear response: its gain changes by nonLinearity x k per full scale of
    // signal about mid-scale, k a smooth map within +-1 across the panel plus a pixel spread of sigma 0.25.
    // 0 keeps every pixel linear, as the panel has always been simulated.
    double nonLinearity = 0.0;
    bool operator==(const FrameRequest&) const = default;
};

struct FrameResult {
    std::vector<std::uint16_t> pixels;  // kFramePixels values on success
    std::string error;                  // empty on success
    bool ok() const { return error.empty(); }
};

class FrameGetter {
public:
    virtual ~FrameGetter() = default;
    // Called from the server's client threads; implementations are thread-safe.
    virtual FrameResult getFrame(const FrameRequest& request) = 0;
};

}  // namespace ostrel::sim

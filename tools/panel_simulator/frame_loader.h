#pragma once
// Recorded frames fed to the simulated panel: raw files of exactly one RawFrame each (3072 x 3072 pixels,
// 16 bits low byte first, no header), served in turn by frame index.
#include <filesystem>
#include <vector>

#include "frame_source.h"

namespace ostrel::sim {

class FrameLoader final : public FrameGetter {
public:
    explicit FrameLoader(std::vector<std::filesystem::path> files);

    // Serves file (frameIndex mod file count), whatever the request's kind; the file is read at the time of
    // the request, so a file replaced between frames is picked up. A missing, unreadable or wrong-size file
    // gives an error, never a partial frame.
    FrameResult getFrame(const FrameRequest& request) override;

    const std::vector<std::filesystem::path>& files() const { return files_; }

private:
    std::vector<std::filesystem::path> files_;
};

}  // namespace ostrel::sim

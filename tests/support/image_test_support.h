#pragma once
// Frames and outside tools for the image file tests.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#ifdef OSTREL_TEST_OPENCV
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#endif

#include "image_file.h"

namespace ostrel::image_files::test {

// Not square, so swapped rows and columns show; both bytes of the pixels
// vary, so swapped bytes show; 0 and 65535 stand in known places.
inline constexpr FrameShape kSmallShape{96, 64};

inline std::vector<std::uint16_t> sampleFrame(const FrameShape& shape) {
    std::vector<std::uint16_t> frame(shape.pixels());
    for (int y = 0; y < shape.height; ++y) {
        for (int x = 0; x < shape.width; ++x) {
            const std::uint32_t ramp = static_cast<std::uint32_t>(x) * 65535u / static_cast<std::uint32_t>(shape.width);
            frame[static_cast<std::size_t>(y) * shape.width + x] =
                static_cast<std::uint16_t>(ramp + static_cast<std::uint32_t>(y) * 257u);
        }
    }
    frame.front() = 0;
    frame.back() = 65535;
    frame[static_cast<std::size_t>(shape.width) - 1] = 65535;
    frame[frame.size() - static_cast<std::size_t>(shape.width)] = 0;
    return frame;
}

// The program's path on PATH, or nullopt when it is not installed.
inline std::optional<std::filesystem::path> findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/bin:/bin";
    std::size_t start = 0;
    while (start <= folders.size()) {
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::filesystem::path candidate = std::filesystem::path(folders.substr(start, end - start)) / name;
        if (::access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
        start = end + 1;
    }
    return std::nullopt;
}

struct ToolRun {
    int exitCode = -1;
    std::string output;  // standard output and standard error together
};

// Runs a program without a shell and collects what it prints.
inline ToolRun runTool(const std::filesystem::path& program, const std::vector<std::string>& args) {
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        return {};
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::dup2(pipeFds[1], STDERR_FILENO);
        std::vector<char*> argv;
        std::string name = program.string();
        argv.push_back(name.data());
        std::vector<std::string> copies(args);
        for (std::string& a : copies) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    ToolRun run;
    char chunk[4096];
    ssize_t n;
    while ((n = ::read(pipeFds[0], chunk, sizeof chunk)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) {
            run.output.append(chunk, static_cast<std::size_t>(n));
        }
    }
    ::close(pipeFds[0]);
    int status = 0;
    if (child > 0 && ::waitpid(child, &status, 0) == child && WIFEXITED(status)) {
        run.exitCode = WEXITSTATUS(status);
    }
    return run;
}

inline std::vector<std::string> filesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    return names;
}

// The lines of dciodvfy's report on `file` that mention an error, plus a note
// when it did not take the file for a DX image; nullopt when the tool is not
// installed.
inline std::optional<std::string> dicomValidatorErrors(const std::filesystem::path& file) {
    const auto program = findProgram("dciodvfy");
    if (!program) {
        return std::nullopt;
    }
    const ToolRun run = runTool(*program, {file.string()});
    std::istringstream lines(run.output);
    std::string line, errors;
    while (std::getline(lines, line)) {
        if (line.find("Error") != std::string::npos) {
            errors += line + "\n";
        }
    }
    if (run.output.find("Digital X-Ray") == std::string::npos && run.output.find("DX") == std::string::npos) {
        errors += "dciodvfy did not recognise a DX image:\n" + run.output;
    }
    return errors;
}

#ifdef OSTREL_TEST_OPENCV
// The pixels OpenCV reads from a 16-bit greyscale image file, row-major;
// empty when it cannot read it or the image is of another type or size.
inline std::vector<std::uint16_t> openCvPixels(const std::filesystem::path& file, const FrameShape& shape) {
    const cv::Mat image = cv::imread(file.string(), cv::IMREAD_UNCHANGED);
    if (image.empty() || image.type() != CV_16UC1 || image.cols != shape.width || image.rows != shape.height) {
        return {};
    }
    std::vector<std::uint16_t> pixels;
    pixels.reserve(shape.pixels());
    for (int r = 0; r < image.rows; ++r) {
        const std::uint16_t* row = image.ptr<std::uint16_t>(r);
        pixels.insert(pixels.end(), row, row + image.cols);
    }
    return pixels;
}
#endif

}  // namespace ostrel::image_files::test

#pragma once
// Pixel buffers of one whole frame each, kept for reuse: a frame takes one when it arrives and gives it back when
// it has been handled, so back-to-back acquisitions allocate nothing. Safe to use from any thread.
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

#include "frame_geometry.h"

namespace ostrel {

class FramePool;

// One buffer of kFramePixels values, back in its pool when this goes.
class FramePixels {
public:
    FramePixels() = default;
    FramePixels(FramePixels&& other) noexcept
        : pool_(std::exchange(other.pool_, nullptr)), buffer_(std::move(other.buffer_)) {}
    FramePixels& operator=(FramePixels&& other) noexcept {
        if (this != &other) {
            release();
            pool_ = std::exchange(other.pool_, nullptr);
            buffer_ = std::move(other.buffer_);
        }
        return *this;
    }
    FramePixels(const FramePixels&) = delete;
    FramePixels& operator=(const FramePixels&) = delete;
    ~FramePixels() { release(); }

    std::span<std::uint16_t> pixels() {
        return buffer_ ? std::span<std::uint16_t>(*buffer_) : std::span<std::uint16_t>();
    }
    std::span<const std::uint16_t> pixels() const {
        return buffer_ ? std::span<const std::uint16_t>(*buffer_) : std::span<const std::uint16_t>();
    }
    // Trades pixels with a buffer of the same size without copying them; false (nothing traded) for another size.
    bool trade(std::vector<std::uint16_t>& other) {
        if (!buffer_ || buffer_->size() != other.size()) {
            return false;
        }
        buffer_->swap(other);
        return true;
    }

private:
    friend class FramePool;
    FramePixels(FramePool* pool, std::unique_ptr<std::vector<std::uint16_t>> buffer)
        : pool_(pool), buffer_(std::move(buffer)) {}
    inline void release();

    FramePool* pool_ = nullptr;
    std::unique_ptr<std::vector<std::uint16_t>> buffer_;
};

class FramePool {
public:
    // A buffer of one frame; its content is whatever the last user left in it.
    FramePixels acquire() {
        {
            std::lock_guard lock(mutex_);
            if (!idle_.empty()) {
                auto buffer = std::move(idle_.back());
                idle_.pop_back();
                return FramePixels(this, std::move(buffer));
            }
        }
        return FramePixels(this, std::make_unique<std::vector<std::uint16_t>>(kFramePixels));
    }

    // Buffers waiting for a frame (tests, and a check that nothing is kept twice).
    std::size_t idleCount() const {
        std::lock_guard lock(mutex_);
        return idle_.size();
    }

private:
    friend class FramePixels;
    void giveBack(std::unique_ptr<std::vector<std::uint16_t>> buffer) {
        std::lock_guard lock(mutex_);
        idle_.push_back(std::move(buffer));
    }

    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<std::vector<std::uint16_t>>> idle_;
};

void FramePixels::release() {
    if (pool_ != nullptr && buffer_) {
        pool_->giveBack(std::move(buffer_));
    }
    pool_ = nullptr;
    buffer_.reset();
}

}  // namespace ostrel

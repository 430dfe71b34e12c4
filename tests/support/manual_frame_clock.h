#pragma once
// A frame clock the test moves by hand: the frame time of the frames a
// FrameBuilder builds is whatever the test last set. Copies share the time.
#include <atomic>
#include <cstdint>
#include <memory>

#include "link/frame_builder.h"

namespace sondeck::test {

class ManualFrameClock {
public:
    FrameClock source() const
    {
        return [now = now_] { return now->load(); };
    }
    void tick(uint32_t tenMs = 1) { now_->fetch_add(tenMs); }
    uint32_t now() const { return now_->load(); }

private:
    std::shared_ptr<std::atomic<uint32_t>> now_ = std::make_shared<std::atomic<uint32_t>>(0);
};

}  // namespace sondeck::test

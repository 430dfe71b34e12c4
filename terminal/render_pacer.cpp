#include "terminal/render_pacer.h"

#include <algorithm>

namespace sondeck {

int RenderPacer::delayFor(qint64 now) const
{
    if (!passedOnce_)
        return kFirstDelayMs;
    // A clock that went back or a pass long ago give the bounds.
    const qint64 left = lastPass_ + kSpacingMs - now;
    return int(std::clamp<qint64>(left, kFirstDelayMs, kSpacingMs));
}

void RenderPacer::passed(qint64 now)
{
    passedOnce_ = true;
    lastPass_ = now;
}

}  // namespace sondeck

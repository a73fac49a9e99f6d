#pragma once
// Stretch blit between surfaces with libswscale: any surface format into a
// BGRA32 surface, converting and scaling. One owner thread; keeps its
// scaling context between calls of the same geometry.

#include "video/Surface.h"

struct SwsContext;

namespace video {

class Scaler {
public:
    enum class Filter { Fast,
                        Linear };

    Scaler() = default;
    ~Scaler();
    Scaler(const Scaler&) = delete;
    Scaler& operator=(const Scaler&) = delete;

    // Stretches all of src onto all of dst (BGRA32). False when the formats
    // are not supported or libswscale refuses.
    bool Blit(const Surface& src, Surface& dst, Filter filter = Filter::Fast);

private:
    SwsContext* m_context = nullptr;
};

}  // namespace video

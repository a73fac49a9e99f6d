#pragma once
// Keeps exceptions (std::bad_alloc from the containers) inside the library:
// the exported C functions run their body through NoThrow and answer
// `failure` when it throws.

namespace muxkit {

template <class Result, class Body>
Result NoThrow(Result failure, Body&& body) noexcept
{
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

}  // namespace muxkit

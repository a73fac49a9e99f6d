#pragma once
// Exports never let an exception cross the C interface: Guarded runs an
// export's body and, when the body throws (an allocation failure), gives the
// export's failure value instead.

#include <type_traits>

namespace devlink {

// The body's result, or `failure` when it throws.
template <typename F>
auto Guarded(std::invoke_result_t<F&> failure, F&& body) noexcept -> std::invoke_result_t<F&>
{
    try {
        return body();
    } catch (...) {
        return failure;
    }
}

// The same with the zero of the body's result type as the failure value; a
// body without result simply stops.
template <typename F>
auto Guarded(F&& body) noexcept -> std::invoke_result_t<F&>
{
    using Result = std::invoke_result_t<F&>;
    try {
        return body();
    } catch (...) {
        if constexpr (!std::is_void_v<Result>)
            return Result{};
    }
}

}  // namespace devlink

#pragma once
// Keeps exceptions out of Qt's event loop: a handler connected to a signal or an action runs
// inside an event handler, where an escaping exception would end the program.
#include "core/logger.h"

#include <exception>
#include <string>
#include <utility>

namespace markora::detail {

/// Wraps a handler so that an exception is logged instead of escaping. The call operator
/// takes part in overload resolution only for the arguments the handler takes, so actions
/// and signals see the handler's own arity.
template <typename F>
class Guarded
{
public:
    explicit Guarded(F f)
        : _f(std::move(f))
    {
    }

    template <typename... Args>
    auto operator()(Args&&... args) const -> decltype(std::declval<const F&>()(std::forward<Args>(args)...), void())
    {
        try {
            _f(std::forward<Args>(args)...);
        } catch (const std::exception& e) {
            LOG_ERROR(std::string("Command failed: ") + e.what());
        }
    }

private:
    F _f;
};

template <typename F>
Guarded<F> guarded(F f)
{
    return Guarded<F>(std::move(f));
}

} // namespace markora::detail

#pragma once
// Keeps exceptions out of Qt's event loop: a handler connected to a signal or an action runs
// inside an event handler, where an escaping exception would end the program.
#include "core/logger.h"

#include <exception>
#include <functional>
#include <string>
#include <utility>

namespace markora::detail {

/// Called with what a failed handler threw, after the log line is written.
using FailureReport = std::function<void(const std::exception&)>;

/// Wraps a handler so that an exception is logged and reported instead of escaping. The call
/// operator takes part in overload resolution only for the arguments the handler takes, so
/// actions and signals see the handler's own arity.
template <typename F> class Guarded
{
public:
    Guarded(F f, FailureReport report)
        : _f(std::move(f))
        , _report(std::move(report))
    {
    }

    template <typename... Args>
    auto operator()(Args&&... args) const -> decltype(std::declval<const F&>()(std::forward<Args>(args)...), void())
    {
        try {
            _f(std::forward<Args>(args)...);
        } catch (const std::exception& e) {
            LOG_ERROR(std::string("Command failed: ") + e.what());
            if (_report)
                _report(e);
        }
    }

private:
    F _f;
    FailureReport _report;
};

} // namespace markora::detail

#pragma once
// The error of a failed check in the dataset utilities.
#include <stdexcept>
#include <string>

namespace markora {

/// A check on the data failed. `what()` is the check's message (empty where the check has none);
/// `reason()` always says in words which condition was not met.
class CheckFailed : public std::runtime_error
{
public:
    explicit CheckFailed(const std::string& message, std::string reason = {})
        : std::runtime_error(message)
        , _reason(reason.empty() ? message : std::move(reason))
    {
    }

    const std::string& reason() const noexcept { return _reason; }

private:
    std::string _reason;
};

} // namespace markora

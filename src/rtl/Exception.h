#pragma once
// The one base of every error this system raises.
#include <stdexcept>
#include <string>

namespace kord {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

// An operation called in a state that does not allow it.
class EInvalidOperation : public Exception {
public:
    using Exception::Exception;
};

// An object is not of the class its user expects.
class EInvalidCast : public Exception {
public:
    using Exception::Exception;
};

} // namespace kord

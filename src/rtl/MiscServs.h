#pragma once
// Small system services.
#include <string>

namespace kord {

// This computer's host name.
std::string GetHostName();

} // namespace kord

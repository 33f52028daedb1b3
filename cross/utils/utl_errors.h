// Exceptions for failures of the platform's services.
#pragma once

#include <stdexcept>
#include <string>

namespace Zorv::Errors {

// A runtime error carrying `message` (built, not thrown).
std::runtime_error make_platform_error(const std::string& message);

}  // namespace Zorv::Errors

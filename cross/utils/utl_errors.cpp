#include "utils/utl_errors.h"

namespace Zorv::Errors {

std::runtime_error make_platform_error(const std::string& message) {
    return std::runtime_error(message);
}

}  // namespace Zorv::Errors

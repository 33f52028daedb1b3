// How a setter or a fired callback takes a value of type T: a number, flag or enumeration by
// value, anything else by const reference. No toolkit header: the controller's plain view of a
// window takes its arguments the same way.
#pragma once

#include <type_traits>

namespace Zorv::UI {

template <class T>
using SetterArg = std::conditional_t<std::is_scalar_v<T>, T, const T&>;

}  // namespace Zorv::UI

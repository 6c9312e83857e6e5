#pragma once

#include <functional>

namespace Halvek {

// A copyable function object: Functor<R, Args...> calls as R(Args...).
// Calling an empty one throws std::bad_function_call.
template <typename R, typename... Args>
class Functor : public std::function<R(Args...)> {
public:
   using Base = std::function<R(Args...)>;
   using Base::Base;
   Functor() noexcept = default;
   Functor(const Base& fn) : Base(fn) {}
   Functor(Base&& fn) noexcept : Base(std::move(fn)) {}

   bool IsEmpty() const noexcept { return !static_cast<bool>(*this); }
};

} // namespace Halvek

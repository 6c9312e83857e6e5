// Runs a function when the scope is left, normally or by an exception.
#pragma once

#include <functional>
#include <utility>

namespace Nerra {

class OnScopeExit {
public:
   explicit OnScopeExit(std::function<void()> run) : _run(std::move(run)) {}
   ~OnScopeExit() { _run(); }
   OnScopeExit(const OnScopeExit&) = delete;
   OnScopeExit& operator=(const OnScopeExit&) = delete;

private:
   std::function<void()> _run;
};

} // namespace Nerra

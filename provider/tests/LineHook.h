// A log sink that steps into the code that logs: tests hold a thread at a line, or act there.
#pragma once

#include "halvek/LogSink.h"

#include <atomic>
#include <functional>
#include <string>
#include <utility>

namespace QuarnTest {

// Runs `action` on the writing thread the first time a line holding `fragment` is logged,
// before the code that logged it goes on.
class LineHook : public Halvek::Service::LogSink {
public:
   LineHook(std::string fragment, std::function<void()> action)
      : _fragment(std::move(fragment)), _action(std::move(action)) {}
   void Write(const Halvek::Service::LogRecord& record) override {
      if (record.text.find(_fragment) != std::string::npos && !_fired.exchange(true)) {
         _action();
      }
   }

private:
   std::string _fragment;
   std::function<void()> _action;
   std::atomic<bool> _fired{false};
};

} // namespace QuarnTest

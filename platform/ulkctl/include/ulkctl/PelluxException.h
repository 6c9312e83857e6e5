// Base of every exception the host-control libraries throw.
#pragma once

#include <exception>
#include <string>

namespace Pellux {
namespace Lib {

class PelluxException : public std::exception {
 public:
  explicit PelluxException(std::string message);
  ~PelluxException() override;

  const std::string& GetMessage() const { return _message; }
  // The message with whatever a subclass knows beyond it.
  virtual std::string GetDetailedMessage() const;
  const char* what() const noexcept override { return _message.c_str(); }

 private:
  std::string _message;
};

}  // namespace Lib
}  // namespace Pellux

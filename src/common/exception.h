// The root of every error this program raises, and the conversion error.
//
// Errors are exceptions that carry the message text the user sees; the texts
// are part of the behaviour, so callers pass them exactly as they stand.
//
//   throw hf::EConvertError("'" + text + "' is not a valid date");
//   catch (const hf::Exception& e) { ShowMessage(e.Message()); }
#pragma once

#include <exception>
#include <string>

namespace hf {

class Exception : public std::exception {
 public:
  explicit Exception(std::string message) : message_(std::move(message)) {}

  const std::string& Message() const noexcept { return message_; }
  const char* what() const noexcept override { return message_.c_str(); }

 private:
  std::string message_;
};

// A value that cannot be represented or parsed in the requested form.
class EConvertError : public Exception {
 public:
  using Exception::Exception;
};

}  // namespace hf

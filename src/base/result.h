// Failures inside the core are values: a Result<T> holds either the value or an Error that
// names the file, what was being done and why it failed.
#pragma once

#include <cassert>
#include <string>
#include <utility>
#include <variant>

namespace lumetry {

// What the caller may want to do differently for a failure; most are plain kOther.
enum class ErrorKind {
  kOther,
  kBlankFilter,     // the file filter holds no pattern
  kBlankDirectory,  // the source directory is not set
  kUnknownFormat,   // no decoder accepts the file
  kTooLarge,        // the picture would need more memory than we allow
  kTooSlow,         // the decode used up its time budget: a file built to burn CPU
  kCancelled,
};

struct Error {
  std::string path;   // file or directory concerned; may be empty
  std::string what;   // what we tried, e.g. "cannot read"; may be empty
  std::string cause;  // why it failed, in the user's words
  ErrorKind kind = ErrorKind::kOther;

  // "path: what: cause", leaving out the empty pieces.
  std::string Message() const {
    std::string text;
    for (const std::string* piece : {&path, &what, &cause}) {
      if (piece->empty()) continue;
      if (!text.empty()) text += ": ";
      text += *piece;
    }
    return text;
  }
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & {
    assert(ok());
    return std::get<0>(state_);
  }
  const T& value() const& {
    assert(ok());
    return std::get<0>(state_);
  }
  T&& value() && {
    assert(ok());
    return std::get<0>(std::move(state_));
  }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const Error& error() const {
    assert(!ok());
    return std::get<1>(state_);
  }

 private:
  std::variant<T, Error> state_;
};

// Result of an operation that gives nothing back but may fail.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const {
    assert(failed_);
    return error_;
  }

 private:
  Error error_;
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace lumetry

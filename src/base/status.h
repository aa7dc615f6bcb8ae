// Failures as values. A Status is either OK or an error with a message and,
// optionally, a typed payload (for example an API error with its HTTP code)
// that callers can inspect without parsing text.
#ifndef ZELT_BASE_STATUS_H_
#define ZELT_BASE_STATUS_H_

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace base {

class [[nodiscard]] Status {
 public:
  // An OK status.
  Status() = default;

  static Status Error(std::string message) {
    return Status(std::make_shared<const State>(State{std::move(message), {}}));
  }

  // An error that carries a typed payload; `message` is its text form.
  template <typename Payload>
  static Status WithPayload(std::string message, Payload payload) {
    return Status(std::make_shared<const State>(
        State{std::move(message), std::any(std::move(payload))}));
  }

  bool ok() const { return state_ == nullptr; }
  explicit operator bool() const = delete;  // say ok() to avoid inverted checks

  // Empty for OK.
  const std::string& message() const {
    static const std::string kEmpty;
    return state_ ? state_->message : kEmpty;
  }

  // The payload if this error carries one of type T, else nullptr.
  template <typename T>
  const T* payload() const {
    return state_ ? std::any_cast<T>(&state_->payload) : nullptr;
  }

 private:
  struct State {
    std::string message;
    std::any payload;
  };
  explicit Status(std::shared_ptr<const State> state) : state_(std::move(state)) {}

  std::shared_ptr<const State> state_;  // immutable, so copies are cheap and thread-safe
};

// A value or the error that prevented it.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : data_(std::move(value)) {}  // NOLINT: implicit by design
  Result(Status error) : data_(std::move(error)) {}  // NOLINT: must not be OK

  bool ok() const { return std::holds_alternative<T>(data_); }
  const Status& status() const {
    static const Status kOk;
    return ok() ? kOk : std::get<Status>(data_);
  }
  T& value() & { return std::get<T>(data_); }
  const T& value() const& { return std::get<T>(data_); }
  T&& value() && { return std::get<T>(std::move(data_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

 private:
  std::variant<T, Status> data_;
};

}  // namespace base

#endif  // ZELT_BASE_STATUS_H_

// A cancellation context for API calls. Copies share one flag, so a caller
// can hand a copy to a call and cancel it from another thread:
//
//   apiclient::Context ctx;
//   std::thread t([&] { status = client->GetWithContext(&ctx, path, &out); });
//   ctx.Cancel();  // the call fails promptly with the transport's error
#ifndef ZELT_APICLIENT_CONTEXT_H_
#define ZELT_APICLIENT_CONTEXT_H_

#include <atomic>
#include <memory>

namespace apiclient {

class Context {
 public:
  // A fresh context that can be cancelled.
  Context() : cancelled_(std::make_shared<std::atomic<bool>>(false)) {}

  // The context of the plain calls: never cancelled.
  static const Context& Background() {
    static const Context background{nullptr};
    return background;
  }

  // Safe from any thread; no effect on Background().
  void Cancel() const {
    if (cancelled_) cancelled_->store(true, std::memory_order_release);
  }
  bool cancelled() const {
    return cancelled_ && cancelled_->load(std::memory_order_acquire);
  }

  // The flag a transport polls; null for a context that is never cancelled.
  std::shared_ptr<const std::atomic<bool>> flag() const { return cancelled_; }

 private:
  explicit Context(std::nullptr_t) {}
  std::shared_ptr<std::atomic<bool>> cancelled_;
};

}  // namespace apiclient

#endif  // ZELT_APICLIENT_CONTEXT_H_

/*
 * Implements the services around the provider and the one shutdown signal they share. The
 * controller and the end of the broker stream can raise the signal, the health check reports it,
 * and the stdio stream waits for it. Trigger also cancels registered calls, which frees a handler
 * blocked in a read.
 */
#include "framework/server/plugin_services.h"

#include "framework/log.h"

namespace framework {

void ShutdownSignal::Trigger(const std::string& reason) {
  std::lock_guard<std::mutex> lock(mu_);
  // Later calls do nothing, so the first reason is the one logged and streams are cancelled once.
  if (triggered_) return;
  triggered_ = true;
  Log("[DEBUG] plugin shutting down: " + reason);
  // Done under the lock, so Forget cannot return, and its call cannot end, while the context is in
  // use here.
  for (auto* stream : streams_) stream->TryCancel();
  cv_.notify_all();
}

bool ShutdownSignal::triggered() const {
  std::lock_guard<std::mutex> lock(mu_);
  return triggered_;
}

void ShutdownSignal::Wait() const {
  std::unique_lock<std::mutex> lock(mu_);
  cv_.wait(lock, [this] { return triggered_; });
}

bool ShutdownSignal::WaitFor(std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mu_);
  return cv_.wait_for(lock, timeout, [this] { return triggered_; });
}

void ShutdownSignal::CancelOnShutdown(grpc::ServerContextBase* context) {
  std::lock_guard<std::mutex> lock(mu_);
  // Trigger goes through the set once; a stream that arrives later must be cancelled here or it
  // would hold up shutdown.
  if (triggered_) {
    context->TryCancel();
  } else {
    streams_.insert(context);
  }
}

void ShutdownSignal::Forget(grpc::ServerContextBase* context) {
  std::lock_guard<std::mutex> lock(mu_);
  streams_.erase(context);
}

grpc::Status HealthService::Check(grpc::ServerContext*, const grpc::health::v1::HealthCheckRequest* request,
                                  grpc::health::v1::HealthCheckResponse* response) {
  using Response = grpc::health::v1::HealthCheckResponse;
  if (request->service() != "plugin" && !request->service().empty()) {
    return grpc::Status(grpc::StatusCode::NOT_FOUND, "unknown service");
  }
  response->set_status(shutdown_->triggered() ? Response::NOT_SERVING : Response::SERVING);
  return grpc::Status::OK;
}

grpc::Status ControllerService::Shutdown(grpc::ServerContext*, const plugin::Empty*, plugin::Empty*) {
  shutdown_->Trigger("the host asked to shut down");
  return grpc::Status::OK;
}

grpc::Status StdioService::StreamStdio(grpc::ServerContext* context, const plugin::Empty*,
                                       grpc::ServerWriter<plugin::StdioData>*) {
  // Nothing to forward: hold the stream until shutdown or until the host
  // lets go of it.
  while (!shutdown_->WaitFor(std::chrono::milliseconds(250))) {
    if (context->IsCancelled()) break;
  }
  return grpc::Status::OK;
}

grpc::Status BrokerService::StartStream(grpc::ServerContext* context,
                                        grpc::ServerReaderWriter<plugin::ConnInfo, plugin::ConnInfo>* stream) {
  shutdown_->CancelOnShutdown(context);
  plugin::ConnInfo info;
  // Read returns false when the host finishes its side or the call is cancelled, by shutdown
  // included.
  while (stream->Read(&info)) {
    // We never offer brokered connections; requests for them are ignored.
  }
  // Comes before Trigger and the return, so the signal neither cancels this ending call nor keeps
  // a pointer to its context.
  shutdown_->Forget(context);
  if (lifetime_ == HostLifetime::kEndsWithHost) shutdown_->Trigger("the host closed the broker stream");
  return grpc::Status::OK;
}

}  // namespace framework

// A live stream's frames written into an answer's body. A full body means the client
// stopped reading: the stream ends rather than waits.
#pragma once

#include <memory>
#include <string>

#include "api/http/body_stream.hpp"
#include "core/domain/spaces/space_events.hpp"

namespace rux::http {

class BodyFrameSink final : public FrameSink {
 public:
  explicit BodyFrameSink(std::shared_ptr<BodyStream> body) : body_(std::move(body)) {}
  Offer offer(std::string frame) override {
    switch (body_->try_push(std::move(frame))) {
      case BodyStream::Offer::Queued: return Offer::Queued;
      case BodyStream::Offer::Full: return Offer::Full;
      case BodyStream::Offer::Closed: break;
    }
    return Offer::Closed;
  }
  void finish() override { body_->finish(); }

 private:
  std::shared_ptr<BodyStream> body_;
};

}  // namespace rux::http

// Where a server-sent-event stream's frames go (the answer's body), and the comment
// frame a quiet stream sends to show it is alive. Kept apart from the feed machinery so
// that the handlers and sinks that only pass frames on include nothing more.
#pragma once

#include <string>
#include <string_view>

namespace rux {

inline constexpr std::string_view kHeartbeatFrame = ":\n\n";

// Never blocks: a sink that cannot take a frame now says so, and the stream ends.
class FrameSink {
 public:
  enum class Offer { Queued, Full, Closed };
  virtual ~FrameSink() = default;
  virtual Offer offer(std::string frame) = 0;
  virtual void finish() = 0;
};

}  // namespace rux

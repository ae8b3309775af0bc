// FakeModelServer: a stand-in for the model provider's Messages API on 127.0.0.1, for
// tests. It speaks HTTP/1.1 over plain sockets, checks the shape of every request (the
// path, the key, the API version, the content and accept types, the beta header, a JSON
// body asking for a stream), records what it was sent (never the key) and answers each
// call with the next scripted reply (GET /v1/models, the key check, answers the model
// list when nothing is scripted): an event stream, an error status, or a fault (lines
// split anywhere, a connection closed early, an answer that never comes).
//
// `hold(n)` stops the next reply before its piece n until `release()`, so a test can
// cancel a call or run out a time limit at an exact point without sleeping.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace rux::fake_model {

struct Reply {
  std::uint16_t status = 200;
  std::string content_type = "text/event-stream";
  std::vector<std::pair<std::string, std::string>> headers;  // sent after content-type
  // The body, each piece written by its own send.
  std::vector<std::string> pieces;
  // Read the request, then answer nothing until the server stops or is released.
  bool no_answer = false;
  // After the pieces, keep the connection open without writing, as above.
  bool stall_after = false;
};

struct RecordedRequest {
  std::string method;
  std::string target;
  // Lower-case names in the order sent; `x-api-key` is left out.
  std::vector<std::pair<std::string, std::string>> headers;
  bool key_matched = false;
  std::string body;

  [[nodiscard]] std::optional<std::string> header(std::string_view name) const;
};

class FakeModelServer {
 public:
  explicit FakeModelServer(std::string api_key);
  ~FakeModelServer();
  FakeModelServer(const FakeModelServer&) = delete;
  FakeModelServer& operator=(const FakeModelServer&) = delete;

  [[nodiscard]] std::uint16_t port() const { return port_; }
  [[nodiscard]] std::string base_url() const;

  // Replies are used in the order pushed; with none left, the default reply answers
  // (a 500 naming the missing script unless one was set).
  void push(Reply reply);
  void set_default(Reply reply);
  [[nodiscard]] std::vector<RecordedRequest> requests() const;

  // The next reply waits before writing piece `n` (0: before anything of the body is
  // written, after the status line and headers) until `release()`.
  void hold(std::size_t n);
  // Blocking: until a reply is waiting at its hold.
  void wait_held();
  void release();

 private:
  void accept_loop();
  void serve(int fd);
  void answer(int fd, const Reply& reply);
  bool wait_released();

  std::string api_key_;
  int listen_fd_ = -1;
  std::uint16_t port_ = 0;

  mutable std::mutex mu_;
  std::condition_variable changed_;
  std::deque<Reply> replies_;
  std::optional<Reply> default_reply_;
  std::vector<RecordedRequest> requests_;
  std::optional<std::size_t> hold_at_;
  bool held_ = false;
  bool released_ = false;
  bool stopping_ = false;
  std::vector<int> open_fds_;
  std::vector<std::thread> workers_;
  std::thread acceptor_;
};

// --- building replies ------------------------------------------------------------------

// One server-sent event: "event: <type>" from the JSON's "type", the data line, a blank
// line.
[[nodiscard]] std::string sse(std::string_view json);
// A whole answer: message_start, one text block streamed in the given pieces, a ping,
// message_delta with the stop reason and usage, message_stop.
[[nodiscard]] std::vector<std::string> text_events(const std::vector<std::string>& text_pieces,
                                                   std::string_view stop_reason = "end_turn");
[[nodiscard]] Reply text_reply(const std::vector<std::string>& text_pieces, std::string_view stop_reason = "end_turn");
// One scripted tool call of a reply: its id, its name and its input as streamed, in
// pieces of partial JSON (they need not join into valid JSON).
struct ToolCallScript {
  std::string id;
  std::string name;
  std::vector<std::string> input_pieces;
};
// A whole answer that calls tools: message_start, an optional text block, one tool_use
// block per call streamed as partial JSON, then stop reason "tool_use" and message_stop.
[[nodiscard]] std::vector<std::string> tool_call_events(const std::vector<ToolCallScript>& calls,
                                                        std::string_view text = {});
[[nodiscard]] Reply tool_call_reply(const std::vector<ToolCallScript>& calls, std::string_view text = {});
// An answer with every kind of block and delta: thinking with its signature, a tool call
// streamed as partial JSON, a compaction block, reasoning data, a delta and an event of
// types not known today, then the stop reason and usage.
[[nodiscard]] std::vector<std::string> every_event(std::string_view stop_reason);
// An error status with the provider's JSON error body.
[[nodiscard]] Reply error_reply(std::uint16_t status, std::string_view type, std::string_view message,
                                std::vector<std::pair<std::string, std::string>> headers = {});
// A body sent as it is, in one piece, with the given content type.
[[nodiscard]] Reply raw_reply(std::uint16_t status, std::string_view content_type, std::string body,
                              std::vector<std::pair<std::string, std::string>> headers = {});
// The events' bytes cut into pieces of `size` bytes (splitting lines and characters).
[[nodiscard]] std::vector<std::string> split_every(const std::vector<std::string>& events, std::size_t size);
// The events with every line feed written as carriage return and line feed.
[[nodiscard]] std::vector<std::string> with_crlf(const std::vector<std::string>& events);

}  // namespace rux::fake_model

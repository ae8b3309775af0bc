// SseReader: the server-sent event framing of a streamed model answer, fed one body
// chunk at a time. A line ends at a line feed (one carriage return before it is
// dropped; a carriage return alone ends nothing); a blank line dispatches the data lines
// collected so far, joined by line feeds; comment lines and every field but `data` are
// ignored (the JSON `type` of the data decides what an event is). An event whose blank
// line never comes is never dispatched.
//
// It keeps only the unfinished line and the current event's data. Both are bounded (a
// model answer's events are small; an endless line would otherwise hold the whole
// body): what passes the bound is dropped up to the next line feed, and reported once.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace rux {

class SseReader {
 public:
  static constexpr std::size_t kMaxLineBytes = std::size_t{1} << 20;

  struct Item {
    bool too_long = false;  // an oversized line or event was dropped
    std::string data;       // the event's data (valid UTF-8)
  };

  // Appends what the chunk completes, in order.
  void feed(std::string_view chunk, std::vector<Item>& out);

 private:
  void line(std::string_view bytes, std::vector<Item>& out);

  std::string partial_;  // the unfinished line
  std::string data_;     // the current event's data lines, joined by line feeds
  bool has_data_ = false;
  bool skipping_ = false;  // inside an oversized line, until its line feed
  bool event_too_long_ = false;
};

}  // namespace rux

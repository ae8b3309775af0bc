// Helpers for tests of stored records: what a read gives (the text written back, or
// the failure), failure texts with and without their position, and edits of a stored
// text. Test code only.
#pragma once

#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "base/record_codec.hpp"

namespace rux::testing {

// The record written back when it reads, else the failure text.
template <class T>
std::string outcome(const RecordResult<T>& r) {
  return r ? write_record(*r) : r.error().message;
}

// A failure text without its " at line L column C".
inline std::string without_position(std::string message) { return message.substr(0, message.find(" at line")); }

// The failure `message` placed just past the first `fragment` of `text`.
inline std::string failure_after(std::string_view text, std::string_view fragment, std::string_view message) {
  return std::string(message) + " at line 1 column " + std::to_string(text.find(fragment) + fragment.size());
}

// `text` with its first `from` replaced by `to`; `from` must be there.
inline std::string replace(std::string text, std::string_view from, std::string_view to) {
  const auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

}  // namespace rux::testing

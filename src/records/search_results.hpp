// The search service's answer to one query: a page of hits and whether more exist. The
// search client reads it and never writes it (the writer serves tests and fakes of the
// service). Unknown keys are ignored at every level; `HitKind` is also the vocabulary
// of a query's `kinds` list.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/record_codec.hpp"

namespace rux {

enum class HitKind : std::uint8_t { File, Folder, FileContent, Conversation, Message };
RUX_ENUM_SPELLINGS(HitKind, "file", "folder", "file_content", "conversation", "message")

// One highlighted range of a snippet's text, in the service's unit.
struct Highlight {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  friend bool operator==(const Highlight&, const Highlight&) = default;
};
constexpr auto describe(codec::Tag<Highlight>) {
  return codec::record("Highlight", codec::field("start", &Highlight::start), codec::field("end", &Highlight::end));
}

struct Snippet {
  std::string text;
  std::vector<Highlight> highlights;
  friend bool operator==(const Snippet&, const Snippet&) = default;
};
constexpr auto describe(codec::Tag<Snippet>) {
  return codec::record("Snippet", codec::field("text", &Snippet::text),
                       codec::field("highlights", &Snippet::highlights));
}

struct Hit {
  std::string id;  // the document id in the index
  HitKind kind = HitKind::File;
  std::string workspace_id;
  std::optional<std::string> entry_id;         // file kinds
  std::optional<std::string> conversation_id;  // conversation and message kinds
  std::optional<std::string> message_id;       // message hits
  std::string title;
  std::string path;
  std::optional<std::string> author;
  std::int64_t updated_at = 0;  // in the service's time unit
  std::uint64_t revision = 0;
  std::optional<std::int64_t> edited_at;
  std::optional<Snippet> snippet;
  float score = 0;  // any JSON number, kept as a 32-bit float
  friend bool operator==(const Hit&, const Hit&) = default;
};
constexpr auto describe(codec::Tag<Hit>) {
  using R = Hit;
  using codec::field;
  return codec::record("Hit", field("id", &R::id), field("kind", &R::kind), field("workspace_id", &R::workspace_id),
                       field("entry_id", &R::entry_id), field("conversation_id", &R::conversation_id),
                       field("message_id", &R::message_id), field("title", &R::title), field("path", &R::path),
                       field("author", &R::author), field("updated_at", &R::updated_at),
                       field("revision", &R::revision), field("edited_at", &R::edited_at),
                       field("snippet", &R::snippet), field("score", &R::score));
}

struct Results {
  std::vector<Hit> hits;  // in the service's order
  bool more = false;      // further hits exist beyond this page
  friend bool operator==(const Results&, const Results&) = default;
};
constexpr auto describe(codec::Tag<Results>) {
  return codec::record("Results", codec::field("hits", &Results::hits), codec::field("more", &Results::more));
}

namespace codec {
// A 32-bit float: read from any JSON number, written in the fewest digits that read
// back as the same float.
template <>
struct Codec<float> {
  static bool read(Reader& r, float& out);
  static void write(std::string& out, float v);
};
}  // namespace codec

}  // namespace rux

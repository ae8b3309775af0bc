// A member's notification level as channel members and conversation participants store
// it: the pair `notify` and `notify_new_posts`. The level `new_posts` is stored as
// `notify` "mentions" plus `notify_new_posts` true (so that readers that know only the
// older three levels still see mentions); every other level as its own text, with no
// `notify_new_posts` key. A record that carries the pair describes the two members as
//
//   codec::field("notify", &R::notify),
//   codec::field("notify_new_posts", &R::notify_new_posts).defaulted().omit_if_false()
//
// and converts with the functions below.
#pragma once

#include <optional>

#include "records/enums.hpp"

namespace rux {

struct NotifyFields {
  std::optional<NotifyLevel> notify;
  bool notify_new_posts = false;
  friend bool operator==(const NotifyFields&, const NotifyFields&) = default;
};

[[nodiscard]] constexpr NotifyFields notify_fields_of(std::optional<NotifyLevel> level) {
  if (level == NotifyLevel::NewPosts) return NotifyFields{NotifyLevel::Mentions, true};
  return NotifyFields{level, false};
}

// `notify_new_posts` true gives `new_posts` whatever `notify` says; otherwise `notify`
// gives the level, and no `notify` gives none.
[[nodiscard]] constexpr std::optional<NotifyLevel> notify_level_of(const NotifyFields& fields) {
  if (fields.notify_new_posts) return NotifyLevel::NewPosts;
  return fields.notify;
}

}  // namespace rux

#include "local/event_relay.hpp"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <set>

#include "core/app_state.hpp"
#include "core/domain/conversations/live_log.hpp"
#include "core/domain/files/local_events.hpp"
#include "core/domain/search/upkeep.hpp"
#include "proto/outbox_event.hpp"

namespace rux::local {

namespace {

constexpr std::int32_t kShards = 16;

}  // namespace

OutboxRelay::OutboxRelay(RelayInputs inputs) : in_(std::move(inputs)) {}

void OutboxRelay::pass(const std::stop_token& stop) {
  // Up to now inclusive: an event stamped in this very instant is listed too.
  const Timestamp before = in_.clock->now().plus_nanos(1);
  std::set<std::string, std::less<>> listed;
  bool complete = true;
  for (const auto& outbox : in_.outboxes) {
    for (std::int32_t shard = 0; shard < kShards; ++shard) {
      std::optional<std::string> after;
      bool shard_waits = false;
      while (!shard_waits) {
        if (stop.stop_requested()) return;
        auto page = outbox->list_unpublished_outbox(shard, before, after, in_.settings.page_size);
        if (!page) {  // the next pass tries this shard again
          complete = false;
          break;
        }
        for (const OutboxEvent& event : page->items) {
          if (stop.stop_requested()) return;
          listed.insert(event.id);
          // A waiting event holds back the rest of its shard, never another shard.
          if (!offer(*outbox, event)) {
            shard_waits = true;
            // What follows in the shard is not listed: it is not known to be gone.
            complete = false;
            break;
          }
        }
        if (shard_waits || !page->next_cursor) break;
        after = std::move(page->next_cursor);
      }
    }
  }
  // Forget events that are no longer waiting (published by another process, or purged).
  if (complete) std::erase_if(waiting_, [&](const auto& entry) { return !listed.contains(entry.first); });
}

bool OutboxRelay::offer(store::OutboxStore& outbox, const OutboxEvent& event) {
  const auto now = in_.sleeper->now();
  auto found = waiting_.find(event.id);
  Progress progress = found != waiting_.end() ? found->second : Progress{};
  if (found != waiting_.end() && progress.due > now) return false;  // waits for its retry

  while (progress.next < in_.consumers.size()) {
    events::OutboxConsumer& consumer = *in_.consumers[progress.next];
    auto consumed = consumer.consume(event);
    if (consumed) {
      ++progress.next;
      progress.failures = 0;
      continue;
    }
    ++progress.failures;
    if (progress.failures <= consumer.max_retries()) {
      progress.due = now + in_.settings.retry_delay * (1 << std::min(progress.failures - 1, 16));
      waiting_.insert_or_assign(event.id, progress);
      return false;
    }
    std::fprintf(stderr, "rux: the event relay gave up on event %s for %.*s: %s\n", event.id.c_str(),
                 static_cast<int>(consumer.name().size()), consumer.name().data(), consumed.error().c_str());
    ++progress.next;
    progress.failures = 0;
  }

  if (outbox.mark_outbox_published(event.id, in_.settings.retention)) {
    waiting_.erase(event.id);
    return true;
  }
  progress.due = now + in_.settings.retry_delay;  // the chain is done: only the mark is tried again
  waiting_.insert_or_assign(event.id, progress);
  return false;
}

std::chrono::steady_clock::time_point OutboxRelay::next_wake() const {
  const auto now = in_.sleeper->now();
  auto wake = now + in_.settings.period;
  // A due time already past belongs to an event the last pass could not list; the
  // period brings the next try.
  for (const auto& [id, progress] : waiting_)
    if (progress.due > now) wake = std::min(wake, progress.due);
  return wake;
}

void OutboxRelay::run(const std::stop_token& stop) {
  std::uint64_t seen = in_.bell->rings();
  while (!stop.stop_requested()) {
    pass(stop);
    if (stop.stop_requested()) return;
    // A ring during the pass is not lost: `seen` was read before it, so the wait ends at once.
    seen = in_.bell->wait(*in_.sleeper, seen, next_wake(), stop);
  }
}

std::vector<std::shared_ptr<events::OutboxConsumer>> local_consumer_chain(std::shared_ptr<events::LiveHub> hub,
                                                                          std::shared_ptr<const AppState> state) {
  std::vector<std::shared_ptr<events::OutboxConsumer>> chain;
  auto conversation_stream = state ? state->conversation_stream : nullptr;
  if (state) chain.push_back(std::make_shared<LocalEventHandler>(state));
  if (state && state->search_indexes) chain.push_back(std::make_shared<fulltext::SearchIndexConsumer>(state));
  chain.push_back(std::make_shared<events::LiveEventPublisher>(std::move(hub)));
  if (conversation_stream)
    chain.push_back(std::make_shared<conversations::ConversationStreamRelay>(std::move(conversation_stream)));
  return chain;
}

}  // namespace rux::local

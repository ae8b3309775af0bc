// The relay's table, checked through a real hub: what a space's subscriber and a
// person's subscriber receive for each kind of event.
#include "core/events/live_relay.hpp"

#include <gtest/gtest.h>

#include "proto/event_envelope.hpp"
#include "proto/event_messages.hpp"
#include "proto/outbox_event.hpp"

namespace rux::events {
namespace {

OutboxEvent event_of(Payload payload, std::string workspace_id = "s1", std::string organisation_id = "o1") {
  EventEnvelope envelope;
  envelope.id = "e1";
  envelope.organisation_id = std::move(organisation_id);
  envelope.workspace_id = std::move(workspace_id);
  envelope.payload = std::move(payload);
  OutboxEvent event;
  event.id = "e1";
  event.organisation_id = envelope.organisation_id;
  event.payload = envelope.encode_to_vec();
  return event;
}

template <class T>
std::vector<T> drain(LiveSubscription<T>& subscription) {
  std::vector<T> out;
  T item{};
  while (subscription.pull(item) == LiveQueue<T>::Pulled::Item) out.push_back(std::move(item));
  return out;
}

LiveInvalidation entries(std::vector<std::string> ids) { return {.resource = "entries", .folder_ids = std::move(ids)}; }
LiveInvalidation file(std::string id) { return {.resource = "file", .file_id = std::move(id)}; }
LiveInvalidation plain(std::string resource) { return {.resource = std::move(resource)}; }
LiveInvalidation scan(ScanStatus status) {
  return {.resource = "scan", .file_id = "f1", .version_id = "v1", .scan_status = status};
}

TEST(LiveRelay, EachSpaceEventPublishesItsHintsInOrder) {
  struct Case {
    const char* name;
    Payload payload;
    std::vector<LiveInvalidation> want;
  };
  const Case cases[] = {
      {"folder moved a to b", Payload::folder_moved({.folder_id = "x", .from_parent_id = "a", .to_parent_id = "b"}),
       {entries({"a", "b"}), plain("trash")}},
      {"folder moved out of the root",
       Payload::folder_moved({.folder_id = "x", .from_parent_id = "", .to_parent_id = "b"}),
       {entries({"b"}), plain("trash")}},
      {"file created in the root", Payload::file_created({.file_id = "f1", .parent_id = ""}),
       {entries({}), file("f1")}},
      {"file restored", Payload::file_restored({.file_id = "f1", .to_parent_id = "p"}),
       {entries({"p"}), file("f1"), plain("trash")}},
      {"file trashed", Payload::file_trashed({.file_id = "f1"}), {entries({}), file("f1"), plain("trash")}},
      {"scan pending", Payload::file_version_scanned({.file_id = "f1", .version_id = "v1", .scan_status = "pending"}),
       {scan(ScanStatus::Scanning)}},
      {"scan clean", Payload::file_version_scanned({.file_id = "f1", .version_id = "v1", .scan_status = "clean"}),
       {scan(ScanStatus::Clean)}},
      {"quarantined", Payload::file_version_quarantined({.file_id = "f1", .version_id = "v1"}),
       {scan(ScanStatus::Infected)}},
      {"drive entry", Payload::connector_entry_changed({.entry_id = "ext.1"}), {entries({}), file("ext.1")}},
      {"drive entry without id", Payload::connector_entry_changed({}), {entries({})}},
      {"message outside a channel", Payload::conversation_message_posted({.conversation_id = "c"}), {}},
      {"message in a channel", Payload::conversation_message_edited({.channel_id = "ch"}), {plain("channels")}},
      {"record", Payload::record_updated({.collection_id = "col"}), {{.resource = "records", .collection_id = "col"}}},
      {"member", Payload::workspace_member_removed({}), {plain("members")}},
      {"space purged", Payload::workspace_purged({}), {}},
      {"read without ids", Payload::notification_read({.user_id = "u1"}), {}},
      {"app approved", Payload::app_approved({}), {plain("apps")}},
  };
  LiveHub hub;
  auto space = hub.subscribe_space("o1", "s1");
  auto person = hub.subscribe_user("o1", "u1");
  for (const auto& c : cases) {
    ASSERT_TRUE(publish_live_event(hub, event_of(c.payload)));
    EXPECT_EQ(drain(space), c.want) << c.name;
  }
  EXPECT_TRUE(drain(person).empty());
}

TEST(LiveRelay, PersonEventsReachOnlyThePerson) {
  LiveHub hub;
  auto space = hub.subscribe_space("o1", "s1");
  auto person = hub.subscribe_user("o1", "u1");
  auto other_org = hub.subscribe_user("o2", "u1");
  ASSERT_TRUE(publish_live_event(hub, event_of(Payload::notification_created({.notification_id = "n1", .user_id = "u1"}))));
  ASSERT_TRUE(publish_live_event(
      hub, event_of(Payload::notification_read({.notification_ids = {"n2", "n3", "n4"}, .user_id = "u1"}))));
  ASSERT_TRUE(publish_live_event(hub, event_of(Payload::conversation_archived({.conversation_id = "c", .user_id = "u1"}))));
  EXPECT_EQ(drain(person), (std::vector<std::string>{"n1", "n2", ""}));
  EXPECT_TRUE(drain(other_org).empty());
  EXPECT_TRUE(drain(space).empty());
}

TEST(LiveRelay, EventsWithoutASpaceOrThatDoNotDecodeReachNoSpace) {
  LiveHub hub;
  auto space = hub.subscribe_space("o1", "s1");
  ASSERT_TRUE(publish_live_event(hub, event_of(Payload::folder_created({.parent_id = "p"}), "")));
  OutboxEvent garbage = event_of(Payload::folder_created({}));
  garbage.payload = {0xff, 0xff, 0xff};
  ASSERT_TRUE(publish_live_event(hub, garbage));
  ASSERT_TRUE(publish_live_event(hub, event_of(Payload::folder_created({.parent_id = "p"}), "s2")));
  EXPECT_TRUE(drain(space).empty());
}

TEST(LiveHub, ASubscriberThatStopsReadingIsDroppedAtTheBound) {
  LiveHub hub;
  auto stalled = hub.subscribe_space("o1", "s1");
  auto reading = hub.subscribe_space("o1", "s1");
  bool woken = false;
  stalled.on_ready([&] { woken = true; });
  const std::vector<LiveInvalidation> one{plain("workspace")};
  for (std::size_t i = 0; i < kLiveQueueBound; ++i) {
    hub.publish_space("o1", "s1", one);
    EXPECT_EQ(drain(reading).size(), 1u);
  }
  EXPECT_TRUE(woken);
  hub.publish_space("o1", "s1", one);  // one past the bound
  EXPECT_EQ(drain(reading).size(), 1u);
  // The stalled one reads what it had queued, then its stream ends.
  EXPECT_EQ(drain(stalled).size(), kLiveQueueBound);
  LiveInvalidation item;
  EXPECT_EQ(stalled.pull(item), LiveQueue<LiveInvalidation>::Pulled::Ended);
  hub.publish_space("o1", "s1", one);
  EXPECT_EQ(stalled.pull(item), LiveQueue<LiveInvalidation>::Pulled::Ended);
  EXPECT_EQ(drain(reading).size(), 1u);
}

TEST(LiveHub, ADroppedStreamLetsGoAndALateOneSeesOnlyLaterHints) {
  LiveHub hub;
  std::weak_ptr<int> probe;
  {
    auto gone = hub.subscribe_space("o1", "s1");
    auto alive = std::make_shared<int>(0);
    probe = alive;
    gone.on_ready([alive] {});  // holds `alive` while the hub holds the queue
  }
  EXPECT_TRUE(probe.expired());  // closing drops the queued wake-up at once
  // A stream of another space keeps receiving; one that was not yet subscribed sees
  // nothing published before it.
  hub.publish_space("o1", "s2", {plain("workspace")});
  auto late = hub.subscribe_space("o1", "s2");
  EXPECT_TRUE(drain(late).empty());
  hub.publish_space("o1", "s2", {plain("trash")});
  EXPECT_EQ(drain(late), std::vector<LiveInvalidation>{plain("trash")});
}

}  // namespace
}  // namespace rux::events

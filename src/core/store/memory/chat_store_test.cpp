// The chat store in memory: the claims shared by installations, links and bindings
// (one table of cases run over each family), updates of an installation through an edit
// that runs outside the store's lock, the Teams app version, requests consumed once, and
// the first-writer-wins and seen-once tables.
#include "core/store/chat_store.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/store/testing/store_cases.hpp"

namespace rux::store {
namespace {

using testing::email_committed;
using testing::mailed_event;

class ChatStoreTest : public ::testing::Test {
 protected:
  ChatStore& chat() { return *stores_.chat; }
  bool committed(const std::string& id) { return email_committed(stores_, id); }
  static std::vector<OutboxEvent> events(const char* id) { return {mailed_event(id)}; }

  ChatInstallationRecord installation(std::string id, std::string team = "T1") const {
    return ChatInstallationRecord{std::move(id), "o1", ChatPlatform::Slack, std::move(team), std::nullopt, t0_};
  }

  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  Stores stores_ = Stores::in_memory(clock_, clock_);
  const Timestamp t0_ = clock_->now();
};

// One family's seven shared operations, as the cases see them.
struct Family {
  const char* name;
  std::function<std::optional<std::string>(ChatStore&, std::string_view key, std::string id, std::string org)> claim;
  std::function<void(ChatStore&, std::string_view key, std::string_view id)> release;
  std::function<std::optional<std::pair<std::string, std::string>>(ChatStore&, std::string_view key)> holder;
  std::function<void(ChatStore&, std::string id, std::vector<OutboxEvent>)> put;
  std::function<void(ChatStore&, std::string id, std::vector<OutboxEvent>)> remove;
  std::function<std::vector<std::string>(ChatStore&)> list;
  std::string key;  // the claim key of the records below
};

std::vector<Family> families() {
  auto installation = [](std::string id) {
    return ChatInstallationRecord{std::move(id), "o1", ChatPlatform::Slack, "T01", std::nullopt, {}};
  };
  auto link = [](std::string id) {
    return ChatLinkRecord{std::move(id), "o1", "i1", ChatPlatform::Teams, "tenant", "U1", "u1"};
  };
  auto binding = [](std::string id) {
    return ChatBindingRecord{std::move(id), "o1", "i1", ChatPlatform::Slack, "T01", "C9"};
  };
  auto ids = [](const auto& records) {
    std::vector<std::string> out;
    for (const auto& r : records.value()) out.push_back(r.id);
    return out;
  };
  auto three = [](const std::optional<ChatClaimHolder>& h) -> std::optional<std::pair<std::string, std::string>> {
    if (!h) return std::nullopt;
    return std::pair{h->organisation_id, h->id};
  };
  return {
      {"installations",
       [](ChatStore& s, std::string_view k, std::string id, std::string org) -> std::optional<std::string> {
         auto h = s.claim_platform_workspace(k, {std::move(org), std::move(id)}).value();
         return h ? std::optional(h->installation_id) : std::nullopt;
       },
       [](ChatStore& s, std::string_view k, std::string_view id) { ASSERT_TRUE(s.release_platform_workspace(k, id)); },
       [](ChatStore& s, std::string_view k) -> std::optional<std::pair<std::string, std::string>> {
         auto h = s.get_platform_workspace_claim(k).value();
         if (!h) return std::nullopt;
         return std::pair{h->organisation_id, h->installation_id};
       },
       [=](ChatStore& s, std::string id, std::vector<OutboxEvent> e) { ASSERT_TRUE(s.put_installation(installation(id), e)); },
       [=](ChatStore& s, std::string id, std::vector<OutboxEvent> e) { ASSERT_TRUE(s.delete_installation(installation(id), e)); },
       [=](ChatStore& s) { return ids(s.list_installations("o1")); }, installation_claim_key(installation("x"))},
      {"links",
       [](ChatStore& s, std::string_view k, std::string id, std::string org) -> std::optional<std::string> {
         auto h = s.claim_platform_user(k, {std::move(org), std::move(id), "note"}).value();
         return h ? std::optional(h->id) : std::nullopt;
       },
       [](ChatStore& s, std::string_view k, std::string_view id) { ASSERT_TRUE(s.release_platform_user(k, id)); },
       [=](ChatStore& s, std::string_view k) { return three(s.get_platform_user_claim(k).value()); },
       [=](ChatStore& s, std::string id, std::vector<OutboxEvent> e) { ASSERT_TRUE(s.put_link(link(id), e)); },
       [=](ChatStore& s, std::string id, std::vector<OutboxEvent> e) { ASSERT_TRUE(s.delete_link(link(id), e)); },
       [=](ChatStore& s) { return ids(s.list_links("o1")); }, link_claim_key(link("x"))},
      {"bindings",
       [](ChatStore& s, std::string_view k, std::string id, std::string org) -> std::optional<std::string> {
         auto h = s.claim_channel(k, {std::move(org), std::move(id), "note"}).value();
         return h ? std::optional(h->id) : std::nullopt;
       },
       [](ChatStore& s, std::string_view k, std::string_view id) { ASSERT_TRUE(s.release_channel(k, id)); },
       [=](ChatStore& s, std::string_view k) { return three(s.get_channel_claim(k).value()); },
       [=](ChatStore& s, std::string id, std::vector<OutboxEvent> e) { ASSERT_TRUE(s.put_binding(binding(id), e)); },
       [=](ChatStore& s, std::string id, std::vector<OutboxEvent> e) { ASSERT_TRUE(s.delete_binding(binding(id), e)); },
       [=](ChatStore& s) { return ids(s.list_bindings("o1")); }, binding_claim_key(binding("x"))},
  };
}

TEST_F(ChatStoreTest, ClaimKeysJoinThePlatformAndItsIdentifiers) {
  EXPECT_EQ(installation_claim_key(installation("i1", "T01")), "slack:T01");
  EXPECT_EQ(link_claim_key(ChatLinkRecord{"l", "o", "i", ChatPlatform::Teams, "tenant", "U1", "u"}), "teams:tenant:U1");
  EXPECT_EQ(binding_claim_key(ChatBindingRecord{"b", "o", "i", ChatPlatform::Slack, "T01", "C9"}), "slack:T01:C9");
}

TEST_F(ChatStoreTest, EachFamilyClaimsOnceAndReleasesOnlyItsOwnClaim) {
  for (const Family& f : families()) {
    SCOPED_TRACE(f.name);
    Stores stores = Stores::in_memory(clock_, clock_);
    ChatStore& s = *stores.chat;
    // A claim by the same id rewrites the holder; another id is answered the holder.
    EXPECT_EQ(f.claim(s, f.key, "r1", "o1"), std::nullopt);
    EXPECT_EQ(f.claim(s, f.key, "r1", "o2"), std::nullopt);
    EXPECT_EQ(f.holder(s, f.key), (std::pair<std::string, std::string>{"o2", "r1"}));
    EXPECT_EQ(f.claim(s, f.key, "r2", "o1"), std::optional<std::string>("r1"));
    EXPECT_EQ(f.holder(s, f.key), (std::pair<std::string, std::string>{"o2", "r1"}));
    f.release(s, f.key, "r2");
    EXPECT_TRUE(f.holder(s, f.key));

    // Deleting another record keeps the claim; deleting the holder's record (even one
    // never stored) releases it and commits its events.
    f.put(s, "r2", {});
    f.put(s, "r0", {});
    EXPECT_EQ(f.list(s), (std::vector<std::string>{"r0", "r2"}));
    f.remove(s, "r2", {mailed_event("other")});
    EXPECT_TRUE(f.holder(s, f.key));
    EXPECT_TRUE(email_committed(stores, "other"));
    f.remove(s, "r1", {mailed_event("holder")});
    EXPECT_FALSE(f.holder(s, f.key));
    EXPECT_TRUE(email_committed(stores, "holder"));
    f.remove(s, "r0", {});
    EXPECT_EQ(f.list(s), std::vector<std::string>{});
  }
}

TEST_F(ChatStoreTest, UpdatingAnInstallationRunsItsEditOutsideTheLock) {
  ASSERT_TRUE(chat().put_installation(installation("i1"), {}));
  clock_->advance_nanos(5'000'000'000);

  // An edit that changes nothing: nothing stored, nothing committed, its copy answered.
  auto untouched = chat().update_installation(
      "o1", "i1",
      [](ChatInstallationRecord& r) {
        r.platform_workspace_id = "scribbled";
        return false;
      },
      events("unchanged"));
  ASSERT_TRUE(untouched && *untouched);
  EXPECT_EQ((*untouched)->platform_workspace_id, "scribbled");
  EXPECT_FALSE(committed("unchanged"));
  EXPECT_EQ(chat().get_installation("o1", "i1").value(), std::optional(installation("i1")));

  // The edit may read the store (it would deadlock under the lock); a change made to
  // the record meanwhile sends the edit round again on the fresh record.
  int runs = 0;
  auto updated = chat().update_installation(
      "o1", "i1",
      [&](ChatInstallationRecord& r) {
        EXPECT_TRUE(chat().get_installation("o1", "i1").value());
        if (++runs == 1) {
          ChatInstallationRecord meanwhile = installation("i1");
          meanwhile.teams_app_version = "9.9";
          EXPECT_TRUE(chat().put_installation(meanwhile, {}));
        }
        r.platform_workspace_id = "T2";
        return true;
      },
      events("changed"));
  ASSERT_TRUE(updated && *updated);
  EXPECT_EQ(runs, 2);
  EXPECT_TRUE(committed("changed"));
  ChatInstallationRecord expected = installation("i1", "T2");
  expected.teams_app_version = "9.9";
  expected.updated_at = clock_->now();
  EXPECT_EQ(**updated, expected);
  EXPECT_EQ(chat().get_installation("o1", "i1").value(), std::optional(expected));

  auto absent = chat().update_installation("o1", "i9", [](ChatInstallationRecord&) { return true; }, events("absent"));
  ASSERT_TRUE(absent);
  EXPECT_FALSE(*absent);
  EXPECT_FALSE(committed("absent"));
}

TEST_F(ChatStoreTest, TeamsAppVersionOfAnAbsentInstallationCommitsNothing) {
  EXPECT_EQ(chat().set_teams_app_version("o1", "i1", "14.21.0", events("absent")), false);
  EXPECT_FALSE(committed("absent"));

  ASSERT_TRUE(chat().put_installation(installation("i1"), {}));
  clock_->advance_nanos(1'000);
  EXPECT_EQ(chat().set_teams_app_version("o1", "i1", std::nullopt, events("kept")), true);
  EXPECT_TRUE(committed("kept"));
  EXPECT_EQ(chat().get_installation("o1", "i1").value(), std::optional(installation("i1")));

  EXPECT_EQ(chat().set_teams_app_version("o1", "i1", "14.21.0", events("set")), true);
  EXPECT_TRUE(committed("set"));
  ChatInstallationRecord expected = installation("i1");
  expected.teams_app_version = "14.21.0";
  expected.updated_at = clock_->now();
  EXPECT_EQ(chat().get_installation("o1", "i1").value(), std::optional(expected));
}

TEST_F(ChatStoreTest, ARequestIsConsumedOnce) {
  EXPECT_EQ(chat().mark_chat_request_used("h-unknown"), false);
  ASSERT_TRUE(chat().put_chat_request(ChatRequestRecord{"h-unknown", false, t0_}));
  EXPECT_EQ(chat().get_chat_request("h-unknown").value()->used, false);  // the early mark recorded nothing

  ASSERT_TRUE(chat().put_chat_request(ChatRequestRecord{"h1", false, t0_}));
  EXPECT_EQ(chat().mark_chat_request_used("h1"), true);
  EXPECT_EQ(chat().mark_chat_request_used("h1"), false);
  EXPECT_EQ(chat().get_chat_request("h1").value()->used, true);
  // A new request under a used hash stays used.
  ASSERT_TRUE(chat().put_chat_request(ChatRequestRecord{"h1", false, t0_}));
  EXPECT_EQ(chat().get_chat_request("h1").value()->used, true);
  EXPECT_EQ(chat().mark_chat_request_used("h1"), false);
}

TEST_F(ChatStoreTest, SideTablesKeepTheFirstWriterAndTheirSets) {
  const ChatThreadEntry first{"slack:T1:C1:1.0", {"o1", "c1", "b1"}};
  EXPECT_EQ(chat().put_thread_if_absent(first), first);
  EXPECT_EQ(chat().put_thread_if_absent({"slack:T1:C1:1.0", {"o2", "c2", "b2"}}), first);
  EXPECT_EQ(chat().get_thread("slack:T1:C1:1.0").value(), std::optional(first));

  EXPECT_EQ(chat().is_inbound_event_seen("ev1"), false);
  EXPECT_EQ(chat().mark_inbound_event("ev1"), true);
  EXPECT_EQ(chat().mark_inbound_event("ev1"), false);
  EXPECT_EQ(chat().is_inbound_event_seen("ev1"), true);

  const PlatformUserRecord record{"i1", "U1", {"Ann"}};
  ASSERT_TRUE(chat().put_platform_user_record(record));
  EXPECT_EQ(chat().get_platform_user_record("i1", "U1").value(), std::optional(record));
  ASSERT_TRUE(chat().delete_platform_user_record("i1", "U1"));
  EXPECT_FALSE(chat().get_platform_user_record("i1", "U1").value());

  ASSERT_TRUE(chat().set_link_cutoff("o1", "u1", t0_));
  EXPECT_EQ(chat().get_link_cutoff("o1", "u1").value(), std::optional(t0_));
  EXPECT_FALSE(chat().get_link_cutoff("o1", "u2").value());

  for (const auto& [id, user] : {std::pair{"l3", "u1"}, std::pair{"l1", "u2"}, std::pair{"l2", "u1"}})
    ASSERT_TRUE(chat().put_link(ChatLinkRecord{id, "o1", "i1", ChatPlatform::Slack, "T1", id, user}, {}));
  std::vector<std::string> ids;
  auto links = chat().list_user_links("o1", "u1");
  ASSERT_TRUE(links);
  for (const auto& l : *links) ids.push_back(l.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"l2", "l3"}));
}

}  // namespace
}  // namespace rux::store

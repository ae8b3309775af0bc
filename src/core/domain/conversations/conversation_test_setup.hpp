// A hosted test setup for conversation people: the identity setup's in-memory state
// (organisation o1 with its owner u1), with the conversation and people stores and the
// outbox of a SQLite store in a scratch folder (as the desktop keeps them), a channel
// store kept in a map, an id generator, and:
//   space w1: ana, bob (people) and the service identities si1, si2 as editors
//   space w2: cy
//   people: u1, ana, bob, cy (active), dee (deactivated, member of w1)
// The release gate stays closed until open_gate(). Tests only.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/uuid.hpp"
#include "core/domain/conversations/participants.hpp"
#include "core/identity/principal.hpp"
#include "core/identity/testing/hosted_setup.hpp"
#include "core/store/channel_store.hpp"
#include "core/store/conversation_people_store.hpp"
#include "core/store/conversation_store.hpp"
#include "core/store/people_extra_store.hpp"
#include "core/store/sqlite/sqlite_stores.hpp"
#include "core/store/sqlite/test_support.hpp"
#include "core/store/user_store.hpp"
#include "core/store/workspace_store.hpp"
#include "records/user_record.hpp"
#include "records/workspace_record.hpp"

namespace rux::testing {

class MapChannelStore final : public store::ChannelStore {
 public:
  std::map<std::string, ChannelRecord, std::less<>> channels;
  std::map<std::string, std::vector<ChannelMemberRecord>, std::less<>> members;
  std::map<std::string, std::pair<std::string, Timestamp>, std::less<>> links;  // conversation -> (channel, time)

  store::StoreResult<std::optional<ChannelRecord>> get_channel(std::string_view, std::string_view id) override {
    if (auto it = channels.find(id); it != channels.end()) return std::optional(it->second);
    return std::optional<ChannelRecord>{};
  }
  store::StoreResult<std::vector<ChannelMemberRecord>> list_channel_members(std::string_view,
                                                                            std::string_view id) override {
    if (auto it = members.find(id); it != members.end()) return it->second;
    return std::vector<ChannelMemberRecord>{};
  }
  store::StoreResult<std::optional<ChannelMemberRecord>> get_channel_member(std::string_view, std::string_view id,
                                                                            std::string_view user_id) override {
    if (auto it = members.find(id); it != members.end())
      for (const ChannelMemberRecord& m : it->second)
        if (m.user_id == user_id) return std::optional(m);
    return std::optional<ChannelMemberRecord>{};
  }
  store::StoreResult<void> link_conversation(std::string_view, std::string_view, std::string_view channel_id,
                                             std::string_view conversation_id, Timestamp at,
                                             store::Duration min_interval) override {
    auto it = links.find(conversation_id);
    const auto step = static_cast<std::int64_t>(min_interval.seconds);
    if (it == links.end() || it->second.second.plus_seconds(step) <= at)
      links[std::string(conversation_id)] = {std::string(channel_id), at};
    return {};
  }

  // What the conversation domain does not use.
  static store::StoreError unused() { return store::StoreError::backend("not served by this test double"); }
  store::StoreResult<store::CreateChannelOutcome> create_channel(const ChannelRecord&,
                                                                 std::span<const ChannelMemberRecord>,
                                                                 std::span<const OutboxEvent>) override {
    return std::unexpected(unused());
  }
  store::StoreResult<std::vector<ChannelRecord>> list_channels(std::string_view, std::string_view) override {
    return std::unexpected(unused());
  }
  store::StoreResult<std::optional<std::string>> update_channel(const ChannelRecord&,
                                                                std::span<const OutboxEvent>) override {
    return std::unexpected(unused());
  }
  store::StoreResult<void> delete_channel(const ChannelRecord&, std::span<const OutboxEvent>) override {
    return std::unexpected(unused());
  }
  store::StoreResult<void> put_channel_members(std::span<const ChannelMemberRecord>,
                                               std::span<const OutboxEvent>) override {
    return std::unexpected(unused());
  }
  store::StoreResult<void> remove_channel_member(const ChannelMemberRecord&, std::span<const OutboxEvent>) override {
    return std::unexpected(unused());
  }
  store::StoreResult<std::vector<std::string>> list_user_channels(std::string_view, std::string_view,
                                                                  std::string_view) override {
    return std::unexpected(unused());
  }
  store::StoreResult<void> unlink_conversation(std::string_view, std::string_view, std::string_view) override {
    return std::unexpected(unused());
  }
  store::StoreResult<store::Page<store::ConversationActivity>> list_channel_conversations(
      std::string_view, std::string_view, const store::PageRequest&) override {
    return std::unexpected(unused());
  }
};

// A participant record with only its type, id and state: enough for the pure rules.
inline ParticipantRecord bare_participant(ParticipantType type, const char* id,
                                          ParticipantState state = ParticipantState::Active) {
  ParticipantRecord p;
  p.participant_type = type;
  p.id = id;
  p.state = state;
  return p;
}

struct ConversationSetup : HostedSetup {
  ConversationSetup() {
    state.ids = std::make_shared<UuidV7Generator>(clock, std::make_shared<SeededRandom>(11));
    sqlite = store::sqlite::test_support::open_store(folder, clock);
    state.stores.conversations = store::sqlite::make_conversation_store(sqlite);
    state.stores.conversation_people = store::sqlite::make_conversation_people_store(sqlite);
    state.stores.outbox = store::sqlite::make_outbox_store(sqlite);
    state.stores.channels = channels;
    for (const char* id : {"ana", "bob", "cy", "dee"}) add_user(id, std::string(id) == "dee");
    add_space("w1", {{"ana", MemberType::User}, {"bob", MemberType::User}, {"dee", MemberType::User},
                     {"si1", MemberType::ServiceIdentity}, {"si2", MemberType::ServiceIdentity}});
    add_space("w2", {{"cy", MemberType::User}});
  }

  void add_user(const char* id, bool deactivated) {
    UserRecord u = new_user_record(NewUser{.id = id, .organisation_id = "o1", .email = std::string(id) + "@x.io",
                                           .display_name = id, .role = UserRole::Member,
                                           .identity = UserIdentity{"https://issuer.example", id}},
                                   clock->now());
    u.status = deactivated ? UserStatus::Deactivated : UserStatus::Active;
    EXPECT_TRUE(state.stores.users->create_user(u, {}));
  }

  void add_space(const char* id, std::vector<std::pair<const char*, MemberType>> members) {
    WorkspaceRecord w;
    w.organisation_id = "o1";
    w.id = id;
    w.name = std::string("Space ") + id;
    w.colour = "green";
    w.revision = 1;
    w.created_by = "u1";
    std::vector<WorkspaceMemberRecord> rows;
    for (const auto& [user, type] : members)
      rows.push_back(WorkspaceMemberRecord{"o1", id, user, WorkspaceRole::Editor, JoinedVia::Added, "u1", {}, {}, type});
    EXPECT_TRUE(state.stores.workspaces->create_workspace(w, rows, {}));
  }

  // The people switch on and a release level that started an hour ago.
  void open_gate() {
    settings().features.conversations_people = true;
    EXPECT_TRUE(state.stores.people_extra->add_release_level(ReleaseLevel{1, "v1", clock->now().plus_seconds(-3600)}));
  }

  Principal person(const char* id) {
    auto p = load_user_principal(state, std::nullopt, "o1", id);
    EXPECT_TRUE(p) << id;
    return *p;
  }
  // A principal that came through an API key of the service identity `id`.
  Principal key(const char* id) {
    Principal p = person("u1");
    p.user.id = id;
    p.user.display_name = id;
    p.service_identity = ServiceIdentityDetails{};
    p.service_identity->api_key_id = std::string("key-") + id;
    return p;
  }

  // A conversation of `user` in `space`, stored now.
  ConversationRecord conversation(const char* id, const char* user, std::optional<std::string> space,
                                  std::optional<std::string> visibility = std::nullopt) {
    ConversationRecord c;
    c.id = id;
    c.organisation_id = "o1";
    c.user_id = user;
    c.title = "Chat";
    c.created_at = c.updated_at = clock->now();
    c.workspace_id = std::move(space);
    c.visibility = std::move(visibility);
    EXPECT_TRUE(state.stores.conversations->create_conversation(c, {}));
    return c;
  }

  void put_participant(const ConversationRecord& c, ParticipantType type, const char* id,
                       ParticipantState s = ParticipantState::Active) {
    ParticipantRecord p = new_participant_record(c.organisation_id, c.id, c.workspace_id.value_or(""), type, id,
                                                 std::nullopt, clock->now());
    p.state = s;
    EXPECT_TRUE(state.stores.conversation_people->put_participants(std::span(&p, 1), {}));
  }

  std::vector<std::string> participant_keys(const ConversationRecord& c) {
    std::vector<std::string> keys;
    const auto listed = state.stores.conversation_people->list_participants("o1", c.id);
    EXPECT_TRUE(listed);
    for (const auto& p : *listed)
      keys.push_back(participant_key(p) + (p.state == ParticipantState::Active ? "" : "/" + std::string(enum_text(p.state))));
    return keys;
  }

  std::int64_t outbox_rows(std::string_view where = "1") {
    return store::sqlite::test_support::query_int(*sqlite, "SELECT count(*) FROM outbox WHERE " + std::string(where));
  }

  store::sqlite::test_support::ScratchFolder folder;
  std::shared_ptr<store::sqlite::SqliteStore> sqlite;
  std::shared_ptr<MapChannelStore> channels = std::make_shared<MapChannelStore>();
};

}  // namespace rux::testing

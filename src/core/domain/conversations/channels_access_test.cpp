#include "core/domain/conversations/channels_access.hpp"

#include <gtest/gtest.h>

#include "core/domain/conversations/conversation_test_setup.hpp"

namespace rux {
namespace {

struct ChannelSetup : testing::ConversationSetup {
  ChannelSetup() {
    open_gate();
    settings().features.conversations_channels = true;
    // Space w9: ana manages it; bob, cy and the service identity si1 are editors.
    WorkspaceRecord w;
    w.organisation_id = "o1";
    w.id = "w9";
    w.name = "Space w9";
    w.colour = "green";
    w.revision = 1;
    w.created_by = "u1";
    std::vector<WorkspaceMemberRecord> rows;
    for (const auto& [user, role, type] : {std::tuple{"ana", WorkspaceRole::Admin, MemberType::User},
                                          std::tuple{"bob", WorkspaceRole::Editor, MemberType::User},
                                          std::tuple{"cy", WorkspaceRole::Editor, MemberType::User},
                                          std::tuple{"si1", WorkspaceRole::Editor, MemberType::ServiceIdentity}})
      rows.push_back(WorkspaceMemberRecord{"o1", "w9", user, role, JoinedVia::Added, "u1", {}, {}, type});
    EXPECT_TRUE(state.stores.workspaces->create_workspace(w, rows, {}));
    channel("open", "w9", ChannelMembership::Open, {});
    channel("invited", "w9", ChannelMembership::Invited, {"cy", "si1"});
    channel("unbound", "w9", ChannelMembership::Invited, {"cy"}, true);
    channel("elsewhere", "w1", ChannelMembership::Open, {});
  }

  // Made by bob, who is not a member of it.
  void channel(const char* id, const char* space, ChannelMembership membership, std::vector<const char*> members,
               bool platform_deleted = false) {
    ChannelRecord c;
    c.organisation_id = "o1";
    c.workspace_id = space;
    c.id = id;
    c.name = id;
    c.membership = membership;
    c.created_by = ActorRef{ActorKind::User, "bob"};
    c.binding_id = "binding-" + std::string(id);
    if (platform_deleted) c.platform_deleted_at = clock->now();
    channels->channels[id] = c;
    for (const char* user : members) {
      ChannelMemberRecord m;
      m.organisation_id = "o1";
      m.workspace_id = space;
      m.channel_id = id;
      m.user_id = user;
      m.joined_at = clock->now();
      channels->members[id].push_back(m);
    }
  }

  // "readable", "name only" or the error's status and message.
  std::string seen_by(const Principal& caller, const char* channel_id) {
    auto found = load_readable_channel(state, caller, "o1", "w9", channel_id);
    if (!found) return std::to_string(found.error().status) + " " + found.error().message;
    EXPECT_EQ(found->channel.id, channel_id);
    EXPECT_EQ(found->binding_id.has_value(), found->readable) << channel_id;
    return found->readable ? "readable" : "name only";
  }
};

TEST(ChannelAccess, ACallerSeesWhatTheirPlaceAllows) {
  ChannelSetup s;
  struct Case {
    const char* caller;  // a person, or "key" for si1's API key
    const char* channel;
    const char* seen;
  };
  const Case cases[] = {
      {"cy", "open", "readable"},  // never joined it
      {"key", "open", "readable"},
      {"cy", "invited", "readable"},
      {"key", "invited", "404 channel not found"},  // a key is never admitted by membership
      {"ana", "invited", "name only"},              // manages the space
      {"bob", "invited", "name only"},              // made it
      {"cy", "unbound", "404 channel not found"},   // its platform channel was deleted
      {"ana", "unbound", "name only"},
      {"bob", "unbound", "name only"},
      {"cy", "elsewhere", "404 channel not found"},  // a channel of another space
      {"cy", "nope", "404 channel not found"},
  };
  for (const Case& c : cases) {
    Principal caller = std::string_view(c.caller) == "key" ? s.key("si1") : s.person(c.caller);
    if (caller.service_identity) caller.user.role = UserRole::Member;  // an editor's key, nothing more
    EXPECT_EQ(s.seen_by(caller, c.channel), c.seen) << c.caller << " " << c.channel;
  }
}

TEST(ChannelAccess, ChannelsOffOrUnreleasedHideEveryChannel) {
  ChannelSetup s;
  s.settings().features.conversations_channels = false;
  EXPECT_EQ(s.seen_by(s.person("cy"), "open"), "404 channel not found");
  s.settings().features.conversations_channels = true;
  s.settings().features.conversations_people = false;
  s.state.release_gate = std::make_shared<ReleaseGateCache>();
  EXPECT_EQ(s.seen_by(s.person("cy"), "open"), "404 channel not found");
}

}  // namespace
}  // namespace rux

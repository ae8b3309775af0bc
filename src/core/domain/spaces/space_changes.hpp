// Making and changing spaces.
//
//   createSpace   create_space: who may create (organisation, service identities,
//                 members when the organisation lets them), then workspaces_create
//   (imports)     import_members_only_check: workspaces_create for another subsystem
//                 that makes a space for a person (an import space, a share copy)
//   updateSpace   workspaces_update: name, description, colour, auto_join, time zone,
//                 under the caller's If-Match
//
// A creation writes the space, its name claim, the creator's membership and the events
// `workspace.created` then `workspace_member.added` in one store transaction, with the
// organisation's 500 spaces counted inside it. An update raises the revision by one
// and writes one `workspace.updated`; the store refuses a record whose revision moved
// on meanwhile, which is answered as the failed precondition it is.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/app_error.hpp"
#include "base/record_codec.hpp"
#include "core/domain/spaces/space_view.hpp"
#include "core/events/build_event.hpp"

namespace rux {

// The body of createSpace.
struct CreateWorkspace {
  std::string name{};
  std::optional<std::string> description{};
  std::optional<std::string> colour{};
  std::optional<bool> auto_join{};
  std::optional<bool> add_creator{};
};
constexpr auto describe(codec::Tag<CreateWorkspace>) {
  using C = CreateWorkspace;
  using codec::field;
  return codec::record("CreateWorkspace", field("name", &C::name), field("description", &C::description).defaulted(),
                       field("colour", &C::colour).defaulted(), field("auto_join", &C::auto_join).defaulted(),
                       field("add_creator", &C::add_creator).defaulted())
      .deny_unknown_keys();
}

// The body of updateSpace: absent and null both keep the stored value.
struct UpdateWorkspace {
  std::optional<std::string> name{};
  std::optional<std::string> description{};
  std::optional<std::string> colour{};
  std::optional<bool> auto_join{};
  std::optional<std::string> time_zone{};
};
constexpr auto describe(codec::Tag<UpdateWorkspace>) {
  using U = UpdateWorkspace;
  using codec::field;
  return codec::record("UpdateWorkspace", field("name", &U::name).defaulted(),
                       field("description", &U::description).defaulted(), field("colour", &U::colour).defaulted(),
                       field("auto_join", &U::auto_join).defaulted(), field("time_zone", &U::time_zone).defaulted())
      .deny_unknown_keys();
}

// A new space's fields with their defaults applied.
struct NewWorkspace {
  std::string name;
  std::string description;
  std::optional<std::string> colour;  // green when none
  bool auto_join = false;
  bool add_creator = true;
};

// workspace.created, then one workspace_member.added per member, in order.
[[nodiscard]] std::vector<OutboxEvent> workspace_created_events(const events::EventStamper& stamper,
                                                                std::string_view actor_user_id,
                                                                const WorkspaceRecord& record,
                                                                std::span<const WorkspaceMemberRecord> members);

// The language of a new space's default channel: the creator's locale trimmed and
// lower-cased when it is exactly one of the seven codes, else English.
[[nodiscard]] Locale default_channel_language(const std::optional<std::string>& locale);

// Blocking: the store write, then (after it) the release gate when channels are on,
// then the caller's access and view of the new space.
[[nodiscard]] Result<WorkspaceView> workspaces_create(const AppState& state, const Principal& caller,
                                                      std::string_view organisation_id, const NewWorkspace& input,
                                                      bool apply_default_import);

[[nodiscard]] Result<WorkspaceView> create_space(const AppState& state, const Principal& caller,
                                                 std::string_view organisation_id, const CreateWorkspace& body);

[[nodiscard]] Result<WorkspaceView> import_members_only_check(const AppState& state, const Principal& caller,
                                                              std::string_view organisation_id, std::string_view name,
                                                              std::string_view description,
                                                              std::optional<std::string_view> colour, bool auto_join);

// The view after the update; when the caller's If-Match (or the store's revision
// check) finds the space changed, nothing is written and `view` is the current one.
struct WorkspaceUpdateOutcome {
  WorkspaceView view;
  bool precondition_failed = false;
};

[[nodiscard]] Result<WorkspaceUpdateOutcome> workspaces_update(const AppState& state, const Principal& caller,
                                                               std::string_view organisation_id,
                                                               std::string_view workspace_id,
                                                               std::optional<std::string_view> if_match,
                                                               const UpdateWorkspace& body);

}  // namespace rux

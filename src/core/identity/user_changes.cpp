#include "core/identity/user_changes.hpp"

#include "proto/event_messages.hpp"
#include "records/user_record.hpp"

namespace rux {

OutboxEvent user_updated_event(const events::EventStamper& stamper, std::optional<std::string_view> actor_user_id,
                               const UserRecord& changed, std::vector<std::string> changed_fields) {
  events::UserUpdated message;
  message.user_id = changed.id;
  message.changed_fields = std::move(changed_fields);
  message.role = std::string(enum_text(changed.role));
  message.status = std::string(enum_text(changed.status));
  return events::build_event(stamper, actor_user_id, changed.organisation_id, std::nullopt,
                             events::Payload::user_updated(std::move(message)));
}

AppError user_changed_error() {
  return AppError::make(409, "user_changed", "the user was changed at the same time; reload and try again");
}

bool is_user_changed_conflict(const store::StoreError& error) {
  return error.is_conflict() && error.conflict_name() == "user changed";
}

AppError user_change_conflict_error(store::StoreError error) {
  if (error.is_conflict() && error.conflict_name() == "last owner") {
    return AppError::make(409, "last_owner", "the organisation must keep at least one active owner");
  }
  if (is_user_changed_conflict(error)) return user_changed_error();
  return store::store_error_to_app_error(std::move(error));
}

}  // namespace rux

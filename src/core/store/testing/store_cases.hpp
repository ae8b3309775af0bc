// The fixture of the store case tables that run over every back end implementing an
// interface. A case table is a type-parameterised suite (people_cases.hpp,
// session_cases.hpp, ...) written once here; each back end's test file instantiates
// it with its BackEnd type, so the two back ends cannot drift apart:
//
//   struct BackEnd {
//     explicit BackEnd(std::shared_ptr<ManualClock> clock);  // a fresh, empty store
//     Stores stores;                                        // its interfaces
//     static constexpr StoreTraits kTraits{...};            // where it may differ
//   };
//
// Cases observe only what the interfaces answer. Whether a write committed its events
// shows through the pending e-mail each test event carries, which every back end
// exposes; the outbox itself is checked where a back end serves it.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/time.hpp"
#include "core/store/pending_email_store.hpp"
#include "core/store/stores.hpp"
#include "proto/outbox_event.hpp"
#include "records/organisation_record.hpp"
#include "records/user_record.hpp"

namespace rux::store::testing {

// The behaviours in which the back ends differ, and only those.
struct StoreTraits {
  // Sessions past their `expires_at` read as absent (the database); the in-memory
  // store leaves expiry to its caller and answers them.
  bool sessions_expire = false;
  // update_user refuses a change of organisation, id or lower-cased e-mail with a
  // Backend error (the in-memory store); the database ignores it.
  bool refuses_user_key_changes = false;
  // A throttled touch that moves a conversation's space index keeps the space stored
  // there (the in-memory store); the database files it under the touch's space.
  bool touch_keeps_indexed_space = false;
};

// An event whose pending e-mail "mail-<id>" shows whether a write committed it.
inline OutboxEvent mailed_event(std::string id, std::string organisation_id = "o1") {
  OutboxEvent e;
  e.email = PendingEmail{"mail-" + id, "sealed-" + id};
  e.id = std::move(id);
  e.shard = 3;
  e.subject = "rux.events.v1.test";
  e.organisation_id = std::move(organisation_id);
  e.payload = {8, 1};
  e.created_at = Timestamp{1'700'000'000, 0};
  return e;
}

// Whether the write that carried the event committed it (its e-mail is pending).
inline bool email_committed(Stores& stores, const std::string& event_id) {
  auto mail = stores.pending_emails->get_pending_email("mail-" + event_id);
  EXPECT_TRUE(mail) << mail.error().chain_text();
  return mail && mail->has_value();
}

inline OrganisationRecord make_organisation(std::string id, std::string slug, Timestamp at) {
  OrganisationRecord o;
  o.id = std::move(id);
  o.slug = std::move(slug);
  o.name = "Org " + o.id;
  o.created_at = at;
  o.updated_at = at;
  return o;
}

inline UserRecord make_user(std::string id, std::string email, Timestamp at, UserRole role = UserRole::Member,
                            UserStatus status = UserStatus::Active, std::string org = "o1") {
  UserRecord u;
  u.id = std::move(id);
  u.organisation_id = std::move(org);
  set_user_email_and_name(u, email, "Name of " + u.id);
  u.role = role;
  u.status = status;
  u.created_at = at;
  u.updated_at = at;
  return u;
}

template <class BackEnd>
class StoreCasesTest : public ::testing::Test {
 protected:
  static constexpr StoreTraits kTraits = BackEnd::kTraits;

  static OutboxEvent event(std::string id, std::string organisation_id = "o1") {
    return mailed_event(std::move(id), std::move(organisation_id));
  }
  static std::vector<OutboxEvent> events(std::initializer_list<const char*> ids) {
    std::vector<OutboxEvent> out;
    for (const char* id : ids) out.push_back(event(id));
    return out;
  }
  bool committed(const std::string& event_id) { return email_committed(stores(), event_id); }

  OrganisationRecord organisation(std::string id, std::string slug) const {
    return make_organisation(std::move(id), std::move(slug), t_);
  }
  UserRecord user(std::string id, std::string email, UserRole role = UserRole::Member,
                  UserStatus status = UserStatus::Active, std::string org = "o1") const {
    return make_user(std::move(id), std::move(email), t_, role, status, std::move(org));
  }

  Stores& stores() { return back_end_.stores; }

  std::shared_ptr<ManualClock> clock_ = std::make_shared<ManualClock>();
  BackEnd back_end_{clock_};
  const Timestamp t_ = clock_->now();
};

}  // namespace rux::store::testing

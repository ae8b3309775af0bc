// The tables of organisations and users.
#pragma once

#include <string>

#include "core/store/memory/keyed_table.hpp"
#include "records/organisation_record.hpp"
#include "records/user_record.hpp"

namespace rux::store::memory {

struct PeopleTables {
  KeyedTable<1, OrganisationRecord> organisations;  // id
  // slug -> organisation id. Written once when the organisation is created and never
  // changed or removed: a slug once claimed stays claimed for the life of the store.
  KeyedTable<1, std::string> organisation_slugs;
  KeyedTable<2, UserRecord> users;  // (organisation id, user id)
};

}  // namespace rux::store::memory

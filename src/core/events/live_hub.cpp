#include "core/events/live_hub.hpp"

#include <algorithm>

namespace rux::events {

template class LiveQueue<LiveInvalidation>;
template class LiveQueue<std::string>;

namespace {

std::string subject_of(std::string_view organisation_id, std::string_view separator, std::string_view id) {
  std::string out = "rux.live.v1.";
  out += organisation_id;
  out += separator;
  out += id;
  return out;
}

}  // namespace

std::string space_subject(std::string_view organisation_id, std::string_view space_id) {
  return subject_of(organisation_id, ".", space_id);
}

std::string person_subject(std::string_view organisation_id, std::string_view user_id) {
  return subject_of(organisation_id, ".users.", user_id);
}

template <class T>
LiveSubscription<T> LiveHub::subscribe(List<T>& list, std::string subject) {
  auto queue = std::make_shared<LiveQueue<T>>();
  std::lock_guard lock(list.mu);
  std::erase_if(list.entries, [](const auto& entry) { return entry.second->closed(); });
  list.entries.emplace_back(std::move(subject), queue);
  return LiveSubscription<T>(std::move(queue));
}

template <class T>
void LiveHub::publish(List<T>& list, std::string_view subject, const std::vector<T>& items) {
  std::lock_guard lock(list.mu);
  std::erase_if(list.entries, [&](const auto& entry) {
    if (entry.first == subject) return !entry.second->push_all(items);
    return entry.second->closed();
  });
}

SpaceSubscription LiveHub::subscribe_space(std::string_view organisation_id, std::string_view space_id) {
  return subscribe(spaces_, space_subject(organisation_id, space_id));
}

PersonSubscription LiveHub::subscribe_user(std::string_view organisation_id, std::string_view user_id) {
  return subscribe(people_, person_subject(organisation_id, user_id));
}

void LiveHub::publish_space(std::string_view organisation_id, std::string_view space_id,
                            const std::vector<LiveInvalidation>& items) {
  publish(spaces_, space_subject(organisation_id, space_id), items);
}

void LiveHub::publish_space_name(std::string_view organisation_id, std::string_view space_id,
                                 std::string_view resource) {
  publish_space(organisation_id, space_id, {LiveInvalidation{.resource = std::string(resource)}});
}

void LiveHub::publish_user(std::string_view organisation_id, std::string_view user_id, std::string message) {
  publish(people_, person_subject(organisation_id, user_id), std::vector<std::string>{std::move(message)});
}

}  // namespace rux::events

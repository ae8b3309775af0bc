#include "core/domain/organisations/organisation_changes.hpp"

#include <algorithm>

#include "base/ascii.hpp"
#include "base/page_cursor.hpp"
#include "base/record_codec_impl.hpp"
#include "base/unicode_text.hpp"
#include "base/uuid.hpp"
#include "base/validators.hpp"
#include "core/app_state.hpp"
#include "core/domain/organisations/organisation_admin.hpp"
#include "core/domain/organisations/slug.hpp"
#include "core/events/state_stamper.hpp"
#include "core/identity/identity_backend.hpp"
#include "core/identity/principal.hpp"
#include "core/store/organisation_store.hpp"
#include "proto/event_messages.hpp"

RUX_RECORD_CODEC(rux::OrganisationPage)
RUX_RECORD_CODEC(rux::CreateOrganisation)
RUX_RECORD_CODEC(rux::UpdateOrganisation)

namespace rux {
namespace {

constexpr std::size_t kNameMaxChars = 100;
constexpr std::size_t kIssuerOrgIdMaxChars = 200;

AppError store_error(store::StoreError error) { return store::store_error_to_app_error(std::move(error)); }

OutboxEvent organisation_updated_event(const AppState& state, const Principal& caller, std::string_view organisation_id,
                                       std::vector<std::string> changed_fields) {
  events::OrganisationUpdated message;
  message.organisation_id = std::string(organisation_id);
  message.changed_fields = std::move(changed_fields);
  return events::build_event(event_stamper(state), caller.user_id(), organisation_id, std::nullopt,
                             events::Payload::organisation_updated(std::move(message)));
}

}  // namespace

Result<std::optional<std::string>> check_brand_color(std::string_view text) {
  const std::string_view trimmed = trim_white_space(text);
  if (trimmed.empty()) return std::optional<std::string>();
  const bool ok = trimmed.size() == 7 && trimmed.front() == '#' &&
                  std::all_of(trimmed.begin() + 1, trimmed.end(), [](char c) {
                    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
                  });
  if (!ok) return std::unexpected(AppError::make(422, "validation_failed", "brand_color must look like #1a7f4b"));
  std::string color(trimmed);
  for (char& c : color) c = ascii_lower(c);
  return std::optional<std::string>(std::move(color));
}

Result<OrganisationPage> list_organisations(const AppState& state, const Principal& caller,
                                            const store::PageRequest& page) {
  OrganisationPage out;
  if (caller.acts_as_platform_admin()) {
    auto listed = state.stores.organisations->list_organisations(page);
    if (!listed) return std::unexpected(store_error(std::move(listed.error())));
    for (const OrganisationRecord& record : listed->items) out.items.push_back(organisation_view(record, *state.config));
    if (listed->next_cursor) out.next_cursor = encode_cursor(*listed->next_cursor);
    return out;
  }
  auto own = load_organisation(state, caller.organisation_id());
  if (!own) return std::unexpected(std::move(own.error()));
  out.items.push_back(organisation_view(*own, *state.config));
  return out;
}

Result<OrganisationView> get_organisation(const AppState& state, const Principal& caller,
                                          std::string_view organisation_id) {
  if (auto match = ensure_organisation_match(caller, organisation_id); !match) {
    return std::unexpected(std::move(match.error()));
  }
  auto record = load_organisation(state, organisation_id);
  if (!record) return std::unexpected(std::move(record.error()));
  return organisation_view(*record, *state.config);
}

Result<OrganisationView> create_organisation(const AppState& state, const Principal& caller,
                                             const CreateOrganisation& body) {
  if (!caller.acts_as_platform_admin()) {
    return std::unexpected(AppError::make(403, "forbidden", "only platform admins can create organisations"));
  }
  auto name = validate_text("name", body.name, kNameMaxChars);
  if (!name) return std::unexpected(std::move(name.error()));
  std::string slug = normalise_slug(body.slug);
  if (!slug_syntax_ok(slug)) {
    AppError invalid = slug_error(SlugProblem::Invalid);
    return std::unexpected(AppError::validation("slug", "invalid_slug", invalid.message));
  }
  auto taken = state.stores.organisations->get_organisation_by_slug(slug);
  if (!taken) return std::unexpected(store_error(std::move(taken.error())));
  if (*taken) return std::unexpected(slug_error(SlugProblem::Taken));

  const events::EventStamper stamper = event_stamper(state);
  const std::string id = stamper.ids->next().to_string();
  std::optional<std::string> issuer_org_id;
  if (state.config->auth_mode == AuthMode::Zitadel) {
    auto created = state.identity->create_organisation(*name, id, slug, std::nullopt);
    if (!created) return std::unexpected(auth_error_to_app_error(created.error()));
    issuer_org_id = std::move(created->issuer_org_id);
  } else if (body.issuer_org_id) {
    auto link = validate_text("issuer_org_id", *body.issuer_org_id, kIssuerOrgIdMaxChars);
    if (!link) return std::unexpected(std::move(link.error()));
    issuer_org_id = std::move(*link);
  }

  OrganisationRecord record;
  record.id = id;
  record.slug = slug;
  record.name = std::move(*name);
  record.issuer_org_id = std::move(issuer_org_id);
  record.created_at = record.updated_at = state.clock->now();

  events::OrganisationCreated message;
  message.organisation_id = record.id;
  message.slug = record.slug;
  message.name = record.name;
  const OutboxEvent event = events::build_event(stamper, caller.user_id(), record.id, std::nullopt,
                                                events::Payload::organisation_created(std::move(message)));
  if (auto written = state.stores.organisations->create_organisation(record, std::span(&event, 1)); !written) {
    // The slug was claimed by another request since it was looked up.
    if (written.error().is_conflict()) {
      return std::unexpected(slug_error(SlugProblem::Taken));
    }
    return std::unexpected(store_error(std::move(written.error())));
  }
  return organisation_view(record, *state.config);
}

Result<OrganisationView> update_organisation(const AppState& state, const Principal& caller,
                                             std::string_view organisation_id, const UpdateOrganisation& body) {
  if (auto admin = require_organisation_admin(caller, organisation_id); !admin) {
    return std::unexpected(std::move(admin.error()));
  }
  auto loaded = load_organisation(state, organisation_id);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  OrganisationRecord record = std::move(*loaded);

  std::vector<std::string> changed;
  if (body.name) {
    auto name = validate_text("name", *body.name, kNameMaxChars);
    if (!name) return std::unexpected(std::move(name.error()));
    record.name = std::move(*name);
    changed.emplace_back("name");
  }
  if (body.brand_color) {
    auto color = check_brand_color(*body.brand_color);
    if (!color) return std::unexpected(std::move(color.error()));
    record.brand_color = std::move(*color);
    changed.emplace_back("brand_color");
  }
  if (body.default_locale) {
    record.default_locale = *body.default_locale;
    changed.emplace_back("default_locale");
  }
  if (body.members_create_workspaces) {
    record.members_create_workspaces = *body.members_create_workspaces;
    changed.emplace_back("members_create_workspaces");
  }

  if (!changed.empty()) {
    record.updated_at = state.clock->now();
    const OutboxEvent event = organisation_updated_event(state, caller, record.id, std::move(changed));
    if (auto written = state.stores.organisations->update_organisation(record, std::span(&event, 1)); !written) {
      return std::unexpected(store_error(std::move(written.error())));
    }
  }
  if (body.app_approval) {
    record.app_approval = *body.app_approval;
    record.updated_at = state.clock->now();
    const OutboxEvent event = organisation_updated_event(state, caller, record.id, {"app_approval"});
    if (auto written = state.stores.organisations->set_app_approval(record.id, record.app_approval,
                                                                     record.updated_at, std::span(&event, 1));
        !written) {
      return std::unexpected(store_error(std::move(written.error())));
    }
  }
  return organisation_view(record, *state.config);
}

}  // namespace rux

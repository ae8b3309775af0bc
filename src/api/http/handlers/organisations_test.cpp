// The organisation routes through the router over the hosted test setup (in-memory
// stores, one organisation "one" with its owner Ana): paging and its query refusals,
// who may create and change an organisation, the brand colour rule, and what each
// change commits to the outbox.
#include <gtest/gtest.h>

#include "api/http/testing/route_call.hpp"
#include "core/events/build_event.hpp"
#include "core/identity/testing/hosted_setup.hpp"
#include "core/store/outbox_store.hpp"
#include "core/store/people_extra_store.hpp"
#include "core/store/sqlite/test_support.hpp"
#include "proto/event_envelope.hpp"
#include "proto/event_messages.hpp"

namespace rux::http {
namespace {

using http::testing::Called;

class OrganisationRoutes : public ::testing::Test {
 protected:
  OrganisationRoutes() { owner_ = hosted_.add_session(); }

  Called call(std::string_view method, std::string_view target, std::optional<std::string> body = std::nullopt,
              const std::string* token = nullptr) {
    return http::testing::call_route(http::testing::borrowed(hosted_.state), method, target, std::move(body),
                                     {{"authorization", "Bearer " + (token ? *token : owner_)}});
  }

  void make_platform_admin() {
    UserRecord before = *hosted_.state.stores.users->get_user("o1", "u1").value();
    UserRecord after = before;
    after.platform_admin = true;
    ASSERT_TRUE(hosted_.state.stores.users->update_user(before, after, {}));
  }

  void add_organisation(std::string slug) {
    OrganisationRecord o;
    o.id = "id-" + slug;
    o.slug = std::move(slug);
    o.name = o.slug;
    ASSERT_TRUE(hosted_.state.stores.organisations->create_organisation(o, {}));
  }

  // The unpublished events of an organisation: (type, changed fields when an update).
  std::vector<std::pair<std::string, std::vector<std::string>>> events_of(std::string_view organisation_id) {
    auto page = hosted_.state.stores.outbox->list_unpublished_outbox(
        events::event_shard(organisation_id), Timestamp{4'000'000'000, 0}, std::nullopt, 100);
    EXPECT_TRUE(page);
    std::vector<std::pair<std::string, std::vector<std::string>>> out;
    for (const OutboxEvent& e : page->items) {
      if (e.organisation_id != organisation_id) continue;
      auto envelope = events::EventEnvelope::decode(e.payload);
      EXPECT_TRUE(envelope);
      std::vector<std::string> fields;
      if (const auto* updated = envelope->payload.get<events::OrganisationUpdated>()) fields = updated->changed_fields;
      out.emplace_back(std::string(envelope->payload.event_type_name()), std::move(fields));
    }
    return out;
  }

  static std::string error_of(const Called& c) { return c.error(); }

  rux::testing::HostedSetup hosted_;
  std::string owner_;
};

TEST_F(OrganisationRoutes, ThePageQueryIsCheckedForEveryCaller) {
  struct Case {
    std::string query;
    std::uint16_t status;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"?limit=0", 422, "validation_failed: limit must be between 1 and 100"},
      {"?limit=101", 422, "validation_failed: limit must be between 1 and 100"},
      {"?limit=-1", 400, "invalid_query: Failed to deserialize query string: invalid digit found in string"},
      {"?limit=ten", 400, "invalid_query: Failed to deserialize query string: invalid digit found in string"},
      {"?limit=4294967296", 400,
       "invalid_query: Failed to deserialize query string: number too large to fit in target type"},
      {"?limit=1&limit=2", 400, "invalid_query: Failed to deserialize query string: duplicate field `limit`"},
      {"?cursor=e30=", 422, "validation_failed: invalid cursor"},
      {"?cursor=not-a-cursor", 422, "validation_failed: invalid cursor"},
  };
  for (const Case& c : cases) {
    const Called a = call("GET", "/v1/organisations" + c.query);
    EXPECT_EQ(a.status, c.status) << c.query;
    EXPECT_EQ(error_of(a), c.error) << c.query;
  }
  // A caller who is no platform admin gets their own organisation whatever the page says.
  add_organisation("aaa");
  const Called own = call("GET", "/v1/organisations?limit=%2B100&page=3&cursor=");
  ASSERT_EQ(own.status, 200) << own.body;
  const boost::json::value answer = own.json();
  const auto& body = answer.as_object();
  ASSERT_EQ(body.at("items").as_array().size(), 1u);
  EXPECT_EQ(body.at("items").as_array()[0].at("slug"), "one");
  EXPECT_TRUE(body.at("next_cursor").is_null());
}

TEST_F(OrganisationRoutes, APlatformAdminPagesThroughEveryOrganisationBySlug) {
  make_platform_admin();
  // With "one", 25 organisations fill the first default page exactly; the 26th follows.
  for (int i = 0; i < 24; ++i) add_organisation("org-" + std::string(i < 10 ? "0" : "") + std::to_string(i));
  Called first = call("GET", "/v1/organisations");
  ASSERT_EQ(first.status, 200);
  EXPECT_EQ(first.json().at("items").as_array().size(), 25u);
  EXPECT_TRUE(first.json().at("next_cursor").is_null());

  add_organisation("zzz");
  first = call("GET", "/v1/organisations");
  const boost::json::value page = first.json();
  const auto& items = page.at("items").as_array();
  ASSERT_EQ(items.size(), 25u);
  EXPECT_EQ(items[0].at("slug"), "one");  // "one" sorts before "org-00"
  const std::string cursor(page.at("next_cursor").as_string());
  const Called second = call("GET", "/v1/organisations?cursor=" + cursor);
  ASSERT_EQ(second.status, 200);
  ASSERT_EQ(second.json().at("items").as_array().size(), 1u);
  EXPECT_EQ(second.json().at("items").as_array()[0].at("slug"), "zzz");
  EXPECT_TRUE(second.json().at("next_cursor").is_null());
}

TEST_F(OrganisationRoutes, OnlyAPlatformAdminCreatesAndTheSlugIsNormalised) {
  // The body is read before the caller is judged.
  EXPECT_EQ(error_of(call("POST", "/v1/organisations", R"({"name":"x"})")).substr(0, 13), "invalid_body:");
  const Called owner = call("POST", "/v1/organisations", R"({"name":"Team","slug":"team-a"})");
  EXPECT_EQ(owner.status, 403);
  EXPECT_EQ(error_of(owner), "forbidden: only platform admins can create organisations");

  make_platform_admin();
  hosted_.identity->created_issuer_org_id = "zit-9";
  const Called made = call("POST", "/v1/organisations", R"({"name":" Team ","slug":"  My-Team ","issuer_org_id":"x"})");
  ASSERT_EQ(made.status, 201) << made.body;
  const boost::json::value answer = made.json();
  const auto& view = answer.as_object();
  EXPECT_EQ(view.at("slug"), "my-team");
  EXPECT_EQ(view.at("name"), "Team");
  EXPECT_EQ(view.at("default_locale"), "en");
  EXPECT_EQ(view.at("app_approval"), "workspace_admins");
  EXPECT_EQ(view.at("members_create_workspaces"), true);
  EXPECT_EQ(view.at("members_create_spaces"), true);
  EXPECT_EQ(view.at("user_count"), 0);
  EXPECT_FALSE(view.contains("brand_color"));
  EXPECT_FALSE(view.contains("logo_url"));
  EXPECT_EQ(view.at("created_at"), view.at("updated_at"));
  const std::string id(view.at("id").as_string());
  // On the hosted identity service the link is the one it made, not the body's.
  EXPECT_EQ(hosted_.state.stores.organisations->get_organisation(id).value()->issuer_org_id, "zit-9");
  EXPECT_EQ(events_of(id).size(), 1u);
  EXPECT_EQ(events_of(id)[0].first, "organisation.created");

  struct Case {
    std::string slug;
    std::string error;
  };
  const std::string invalid =
      "validation_failed: slug must be 3-40 lowercase letters, digits or '-', not starting or ending with '-'";
  for (const Case& c : std::vector<Case>{{"ab", invalid},
                                         {std::string(41, 'a'), invalid},
                                         {"-abc", invalid},
                                         {"abc-", invalid},
                                         {"a_b", invalid},
                                         {"my-team", "slug_taken: an organisation with this slug already exists"}}) {
    EXPECT_EQ(error_of(call("POST", "/v1/organisations", R"({"name":"T","slug":")" + c.slug + R"("})")), c.error)
        << c.slug;
  }
  // Reserved words are for the self-serve sign-up to refuse, not for a platform admin.
  EXPECT_EQ(call("POST", "/v1/organisations", R"({"name":"W","slug":"www"})").status, 201);
  EXPECT_EQ(call("POST", "/v1/organisations", R"({"name":"W","slug":"a-b"})").status, 201);
}

TEST_F(OrganisationRoutes, TheBrandColourRule) {
  struct Case {
    std::string sent;  // JSON value
    std::uint16_t status;
    std::optional<std::string> stored;  // the answer's brand_color after the call
  };
  const std::vector<Case> cases = {
      {R"(" #ABCDEF ")", 200, "#abcdef"}, {R"("#1a7f4b")", 200, "#1a7f4b"},  {"null", 200, "#1a7f4b"},
      {R"("abc")", 422, "#1a7f4b"},       {R"("1a7f4b0")", 422, "#1a7f4b"},  {R"("#1a7f4")", 422, "#1a7f4b"},
      {R"("#1a7f4b0")", 422, "#1a7f4b"},  {R"("#1a7f4g")", 422, "#1a7f4b"}, {R"("  ")", 200, std::nullopt},
  };
  for (const Case& c : cases) {
    const Called a = call("PATCH", "/v1/organisations/o1", R"({"brand_color":)" + c.sent + "}");
    ASSERT_EQ(a.status, c.status) << c.sent << " " << a.body;
    if (c.status == 422) {
      EXPECT_EQ(error_of(a), "validation_failed: brand_color must look like #1a7f4b") << c.sent;
      EXPECT_FALSE(a.json().at("error").as_object().contains("field"));
      continue;
    }
    const boost::json::value answer = a.json();
    const auto& view = answer.as_object();
    EXPECT_EQ(view.contains("brand_color") ? std::optional<std::string>(view.at("brand_color").as_string())
                                           : std::nullopt,
              c.stored)
        << c.sent;
  }
}

TEST_F(OrganisationRoutes, AnUpdateCommitsOneEventPerWriteAndNothingWhenEmpty) {
  const Timestamp created = hosted_.state.stores.organisations->get_organisation("o1").value()->updated_at;
  hosted_.clock->advance_nanos(5'000'000'000);
  Called a = call("PATCH", "/v1/organisations/o1", "{}");
  ASSERT_EQ(a.status, 200);
  EXPECT_TRUE(events_of("o1").empty());
  EXPECT_EQ(hosted_.state.stores.organisations->get_organisation("o1").value()->updated_at, created);

  a = call("PATCH", "/v1/organisations/o1", R"({"brand_color":" #ABCDEF ","logo_url":"https://x.example/l.png"})");
  ASSERT_EQ(a.status, 200);
  EXPECT_EQ(a.json().at("brand_color"), "#abcdef");
  EXPECT_FALSE(a.json().as_object().contains("logo_url"));
  ASSERT_EQ(events_of("o1").size(), 1u);
  EXPECT_EQ(events_of("o1")[0], (std::pair<std::string, std::vector<std::string>>{"organisation.updated", {"brand_color"}}));

  // The same value counts as a change; app_approval is a write and an event of its own.
  a = call("PATCH", "/v1/organisations/o1",
           R"({"app_approval":"org_admins","name":"One","members_create_spaces":false,"default_locale":"de"})");
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.json().at("app_approval"), "org_admins");
  EXPECT_EQ(a.json().at("members_create_workspaces"), false);
  EXPECT_EQ(a.json().at("default_locale"), "de");
  const auto events = events_of("o1");
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].second, (std::vector<std::string>{"name", "default_locale", "members_create_workspaces"}));
  EXPECT_EQ(events[2].second, (std::vector<std::string>{"app_approval"}));
  const OrganisationRecord stored = *hosted_.state.stores.organisations->get_organisation("o1").value();
  EXPECT_EQ(stored.app_approval, AppApprovalPolicy::OrgAdmins);
  EXPECT_EQ(stored.default_locale, Locale::De);

  for (const char* body : {R"({"default_locale":"pt"})", R"({"slug":"x"})", R"({"name":1})"}) {
    EXPECT_EQ(error_of(call("PATCH", "/v1/organisations/o1", body)).substr(0, 72),
              "invalid_body: Failed to deserialize the JSON body into the target type: ")
        << body;
  }
  const Called long_name = call("PATCH", "/v1/organisations/o1", R"({"name":")" + std::string(101, 'n') + R"("})");
  EXPECT_EQ(long_name.status, 422);
  EXPECT_EQ(long_name.json().at("error").at("reason"), "too_long");
  EXPECT_EQ(call("PATCH", "/v1/organisations/o1", R"({"name":")" + std::string(100, 'n') + R"("})").status, 200);
}

TEST_F(OrganisationRoutes, WhoMaySeeAndChangeAnOrganisation) {
  add_organisation("other");
  const std::string member = hosted_.member_session();
  struct Case {
    std::string method;
    std::string target;
    const std::string* token;
    std::uint16_t status;
    std::string error;
  };
  const std::vector<Case> cases = {
      {"PATCH", "/v1/organisations/o1", &member, 403, "forbidden: this requires the admin or owner role"},
      {"PATCH", "/v1/organisations/id-other", &owner_, 404, "not_found: organisation not found"},
      {"GET", "/v1/organisations/id-other", &owner_, 404, "not_found: organisation not found"},
      {"GET", "/v1/organisations/nope", &owner_, 404, "not_found: organisation not found"},
  };
  for (const Case& c : cases) {
    const Called a = call(c.method, c.target, c.method == "PATCH" ? std::optional<std::string>("{}") : std::nullopt,
                          c.token);
    EXPECT_EQ(a.status, c.status) << c.method << " " << c.target;
    EXPECT_EQ(error_of(a), c.error) << c.method << " " << c.target;
  }
  EXPECT_EQ(call("GET", "/v1/organisations/o1", std::nullopt, &member).status, 200);
  // A platform admin outside the organisation may change it.
  make_platform_admin();
  EXPECT_EQ(call("PATCH", "/v1/organisations/id-other", R"({"name":"Other"})").json().at("name"), "Other");
}

TEST_F(OrganisationRoutes, TheLocalOrganisationHasNoConversationSettings) {
  hosted_.settings().auth_mode = AuthMode::Local;
  for (const char* method : {"GET", "PATCH"}) {
    const Called a = call(method, "/v1/organisations/o1/conversation-settings",
                          std::string_view(method) == "PATCH" ? std::optional<std::string>("{}") : std::nullopt);
    EXPECT_EQ(a.status, 404) << method;
    EXPECT_EQ(error_of(a), "not_found: conversation people not found") << method;
  }
}

// The conversation settings over the SQLite store that keeps them (the in-memory
// stores have none), with the conversation-people gate open.
class OrganisationConversationSettingsRoutes : public OrganisationRoutes {
 protected:
  OrganisationConversationSettingsRoutes() {
    db_ = store::sqlite::test_support::open_store(folder_, hosted_.clock);
    hosted_.state.stores.conversation_people = store::sqlite::make_conversation_people_store(db_);
    hosted_.state.stores.outbox = store::sqlite::make_outbox_store(db_);
    hosted_.settings().features.conversations_people = true;
    EXPECT_TRUE(hosted_.state.stores.people_extra->add_release_level(
        ReleaseLevel{.level = 1, .label = "one", .since = Timestamp{1'000'000'000, 0}}));
  }

  // (setting, from, to) of each settings event of "one", in order.
  std::vector<std::string> setting_events() {
    auto page = hosted_.state.stores.outbox->list_unpublished_outbox(events::event_shard("o1"),
                                                                     Timestamp{4'000'000'000, 0}, std::nullopt, 100);
    std::vector<std::string> out;
    for (const OutboxEvent& e : page->items) {
      auto envelope = events::EventEnvelope::decode(e.payload);
      if (const auto* m = envelope->payload.get<events::WorkspaceConversationSettingsChanged>()) {
        EXPECT_EQ(envelope->workspace_id, "") << "no space in the envelope";
        out.push_back(m->setting + " " + m->from + ">" + m->to);
      }
    }
    return out;
  }

  store::sqlite::test_support::ScratchFolder folder_;
  std::shared_ptr<store::sqlite::SqliteStore> db_;
};

TEST_F(OrganisationConversationSettingsRoutes, ReadChangeAndRecord) {
  const std::string path = "/v1/organisations/o1/conversation-settings";
  Called a = call("GET", path);
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.body, R"({"email_previews":false})");

  a = call("PATCH", path, R"({"retention_days":30,"email_previews":true})");
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.body, R"({"email_previews":true,"retention_days":30})");
  EXPECT_EQ(setting_events(), (std::vector<std::string>{"retention >30", "email_previews false>true"}));

  // The same values again write nothing; null turns retention off.
  EXPECT_EQ(call("PATCH", path, R"({"retention_days":30,"email_previews":true})").status, 200);
  EXPECT_EQ(setting_events().size(), 2u);
  a = call("PATCH", path, R"({"retention_days":null})");
  EXPECT_EQ(a.body, R"({"email_previews":true})");
  EXPECT_EQ(setting_events().back(), "retention 30>");

  for (const char* out_of_range : {R"({"retention_days":0})", R"({"retention_days":3651,"email_previews":false})"}) {
    a = call("PATCH", path, out_of_range);
    EXPECT_EQ(a.status, 422) << out_of_range;
    EXPECT_EQ(boost::json::serialize(a.json().at("error").at("details")), R"({"max":3650,"min":1})");
    EXPECT_EQ(a.json().at("error").at("reason"), "out_of_range");
  }
  EXPECT_EQ(call("GET", path).body, R"({"email_previews":true})");
  EXPECT_EQ(error_of(call("PATCH", path, R"({"retention":1})")).substr(0, 13), "invalid_body:");

  const std::string member = hosted_.member_session();
  EXPECT_EQ(error_of(call("GET", path, std::nullopt, &member)), "forbidden: this requires the admin or owner role");
  EXPECT_EQ(error_of(call("PATCH", path, R"({"email_previews":false})", &member)),
            "forbidden: this requires the admin or owner role");
}

}  // namespace
}  // namespace rux::http

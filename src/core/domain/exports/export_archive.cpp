#include "core/domain/exports/export_archive.hpp"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <set>

#include <boost/json.hpp>

#include "base/json_writer.hpp"
#include "base/record_codec_impl.hpp"
#include "base/time_text.hpp"
#include "core/app_state.hpp"
#include "core/domain/conversations/participants.hpp"
#include "core/domain/conversations/preview.hpp"
#include "core/domain/exports/conversation_section.hpp"
#include "core/domain/exports/export_readme.hpp"
#include "core/domain/exports/zip_writer.hpp"
#include "core/domain/users/user_view.hpp"
#include "core/identity/identity_backend.hpp"
#include "core/store/audit_store.hpp"
#include "core/store/content_store.hpp"
#include "core/store/conversation_store.hpp"
#include "core/store/job_store.hpp"
#include "core/store/organisation_store.hpp"
#include "core/store/session_store.hpp"
#include "core/store/stores.hpp"
#include "core/store/user_store.hpp"
#include "core/store/workspace_store.hpp"
#include "records/channel_records.hpp"
#include "records/chat_message.hpp"
#include "records/conversation_records.hpp"
#include "records/file_records.hpp"
#include "records/job_record.hpp"
#include "records/organisation_record.hpp"
#include "records/session_record.hpp"
#include "records/user_record.hpp"
#include "records/workspace_member_record.hpp"
#include "records/workspace_record.hpp"

namespace rux::exports {

namespace json = boost::json;

std::string export_json_bytes(const json::value& value) { return to_pretty_json_text(value); }

namespace {

constexpr std::string_view kPrivateNote =
    "A private conversation: its content goes only into an archive the person requests themself.";
constexpr std::string_view kBuildVersion = "14.21.0";
constexpr std::size_t kPageSize = 500;

struct Member {
  std::string name;
  std::string bytes;
};
using Members = std::expected<std::vector<Member>, std::string>;

template <class T>
std::expected<T, std::string> read(store::StoreResult<T> r) {
  if (!r) return std::unexpected(store::store_error_to_app_error(std::move(r.error())).message);
  return std::move(*r);
}

json::value instant(Timestamp t) { return json::value(format_rfc3339(t)); }
json::value instant(const std::optional<Timestamp>& t) { return t ? instant(*t) : json::value(nullptr); }
json::value text(const std::optional<std::string>& t) { return t ? json::value(*t) : json::value(nullptr); }
template <class E>
json::value name_of(E e) {
  return json::value(std::string(enum_text(e)));
}

Member json_member(std::string name, const json::value& value) { return {std::move(name), export_json_bytes(value)}; }

const std::string& rux_version() {
  static const std::string version = [] {
    const char* set = std::getenv("RUX_VERSION");
    return set ? std::string(set) : std::string(kBuildVersion);
  }();
  return version;
}

// The state every step of one build reads and the counts the manifest writes.
class ArchiveBuild {
 public:
  ArchiveBuild(std::shared_ptr<const AppState> state, DataExportRecord record, std::optional<std::string> contact)
      : state_(std::move(state)), record_(std::move(record)), contact_(std::move(contact)) {
    self_requested_ = record_.requested_by == record_.subject_user_id;
    steps_ = {[this] { return start(); },          [this] { return profile(); },
              [this] { return identity(); },       [this] { return organisation(); },
              [this] { return workspaces(); },     [this] { return conversations(); },
              [this] { return conversation_messages(); }, [this] { return files(); },
              [this] { return sessions(); },       [this] { return activity(); },
              [this] { return jobs(); },           [this] { return service_identities(); },
              [this] { return simple("triggers.json", "triggers", "triggers"); },
              [this] { return simple("workflow_runs.json", "workflow_runs", "workflow_runs"); },
              [this] { return simple("sharing.json", "share_links", "share_links"); },
              [this] { return simple("connected_drives.json", "mounts", "drive_mounts"); },
              [this] { return chat_links(); },
              [this] { return simple("open-with.json", "open_with", "open_with"); },
              [this] { return simple("app-secrets.json", "app_secrets", "app_secrets"); },
              [this] { return records(); },        [this] { return manifest(); }};
  }

  // The next members, or none once the last was built.
  std::optional<Members> next() {
    if (steps_.empty()) return std::nullopt;
    auto step = std::move(steps_.front());
    steps_.pop_front();
    return step();
  }

 private:
  const AppState& state() const { return *state_; }
  const std::string& org() const { return record_.organisation_id; }
  const std::string& subject_id() const { return record_.subject_user_id; }

  Members start() {
    auto subject = read(state().stores.users->get_user(org(), subject_id()));
    if (!subject) return std::unexpected(subject.error());
    if (!*subject) return std::unexpected("the export's subject no longer exists");
    subject_ = std::move(**subject);
    auto organisation = read(state().stores.organisations->get_organisation(org()));
    if (!organisation) return std::unexpected(organisation.error());
    if (!*organisation) return std::unexpected("the export's organisation no longer exists");
    organisation_ = std::move(**organisation);
    return std::vector<Member>{{"README.txt", export_readme_text(record_.locale, contact_)}};
  }

  Members profile() {
    const UserRecord& u = subject_;
    json::object o;
    o["id"] = u.id;
    o["email"] = u.email;
    o["display_name"] = u.display_name;
    o["role"] = name_of(u.role);
    o["status"] = name_of(u.status);
    o["locale"] = text(u.locale);
    o["avatar_url"] = text(user_view(u, *state().config, std::nullopt).avatar_url);
    o["created_at"] = instant(u.created_at);
    o["updated_at"] = instant(u.updated_at);
    o["last_login_at"] = instant(u.last_login_at);
    o["invite_sent_at"] = instant(u.invite_sent_at);
    if (u.terms) {
      o["terms"] = json::object{{"version", u.terms->version}, {"accepted_at", instant(u.terms->accepted_at)}};
    } else {
      o["terms"] = nullptr;
    }
    return std::vector<Member>{json_member("profile.json", o)};
  }

  Members identity() {
    json::object o;
    if (!subject_.identity) {
      o["note"] = "No sign-in identity is linked yet (pending invitation).";
    } else {
      o["issuer"] = subject_.identity->issuer;
      auto exported = state().identity->export_identity(subject_.identity->subject);
      boost::system::error_code ec;
      json::value data = exported ? json::parse(*exported, ec) : json::value();
      if (exported && !ec) {
        o["data"] = std::move(data);
      } else {
        o["note"] =
            "The identity provider holds this person's sign-in identity; ask your organisation's administrators for "
            "its data.";
        o["reason"] = exported ? std::string("the identity provider's answer is not JSON")
                               : identity_error_text(exported.error());
      }
    }
    return std::vector<Member>{json_member("identity.json", o)};
  }

  Members organisation() {
    json::object o{{"id", organisation_.id},
                   {"name", organisation_.name},
                   {"slug", organisation_.slug},
                   {"role", name_of(subject_.role)}};
    return std::vector<Member>{json_member("organisation.json", o)};
  }

  Members workspaces() {
    auto spaces = read(state().stores.workspaces->list_workspaces(org()));
    if (!spaces) return std::unexpected(spaces.error());
    for (const WorkspaceRecord& w : *spaces) space_names_[w.id] = w.name;
    auto memberships = read(state().stores.workspaces->list_user_memberships(org(), subject_id()));
    if (!memberships) return std::unexpected(memberships.error());
    json::array entries;
    for (const WorkspaceMemberRecord& m : *memberships) {
      entries.push_back(json::object{{"workspace_id", m.workspace_id},
                                     {"workspace", space_name(m.workspace_id)},
                                     {"workspace_role", name_of(m.workspace_role)},
                                     {"joined_via", name_of(m.joined_via)},
                                     {"joined_at", instant(m.joined_at)}});
    }
    categories_["workspaces"] = entries.size();
    return std::vector<Member>{json_member("workspaces.json", entries)};
  }

  json::value space_name(const std::optional<std::string>& id) const {
    if (!id) return nullptr;
    auto found = space_names_.find(*id);
    return found == space_names_.end() ? json::value(nullptr) : json::value(found->second);
  }

  // Lists the conversations and queues one step per conversation, so that only one
  // conversation's messages are held at a time.
  Members conversations() {
    auto listed = read(state().stores.conversations->list_user_conversations(org(), subject_id()));
    if (!listed) return std::unexpected(listed.error());
    categories_["conversations"] = listed->size();
    for (auto it = listed->rbegin(); it != listed->rend(); ++it)
      steps_.push_front([this, c = std::move(*it)] { return conversation(c); });
    return std::vector<Member>{};
  }

  Members conversation(const ConversationRecord& c) {
    auto stored = read(state().stores.conversations->list_messages(org(), c.id));
    if (!stored) return std::unexpected(stored.error());
    std::vector<ChatMessage> messages;
    for (const StoredMessage& s : *stored) {
      auto message = read_record<ChatMessage>(s.chat_json);
      if (!message) continue;  // unreadable: neither written nor counted
      const bool acted_for_subject = message->acting_for && message->acting_for->type == ActorKind::User &&
                                     message->acting_for->id == subject_id();
      if (!(self_requested_ && acted_for_subject)) message->thinking.clear();
      messages.push_back(std::move(*message));
    }
    const std::string base = "conversations/" + c.id;
    // Somebody else's request gets only what a reader of the conversation's space may
    // see: a conversation read across the space (or a thread of an open channel) in
    // full, every other one as counts.
    bool in_full = self_requested_;
    if (!in_full) {
      auto people = load_participants(state(), c, channels_);
      if (!people) return std::unexpected(people.error().message);
      in_full = people->visibility == VisibilityClass::Shared ||
                (people->visibility == VisibilityClass::Channel && people->channel_readers &&
                 people->channel_readers->membership == ChannelMembership::Open);
    }
    if (!in_full) {
      json::object o{{"id", c.id},
                     {"workspace_id", text(c.workspace_id)},
                     {"created_at", instant(c.created_at)},
                     {"messages", messages.size()},
                     {"note", kPrivateNote}};
      return std::vector<Member>{json_member(base + ".json", o)};
    }
    std::set<std::string> models;
    json::array message_values;
    std::string markdown = "# " + c.title + "\n";
    for (const ChatMessage& m : messages) {
      if (m.model) models.insert(*m.model);
      message_values.push_back(json::parse(write_record(m)));
      if (m.role == ChatRole::System) continue;
      std::string at = format_rfc3339(m.created_at);
      at.replace(at.size() - 1, 1, "+00:00");
      markdown += "\n## ";
      markdown += m.role == ChatRole::User ? "You" : "Assistant";
      markdown += " (" + at + ")\n\n";
      for (const ChatPart& part : m.parts)
        if (const auto* t = std::get_if<TextPart>(&part)) markdown += t->text + "\n";
    }
    json::array model_values;
    for (const std::string& m : models) model_values.emplace_back(m);
    json::object o{{"id", c.id},
                   {"title", conversations::message_preview_text(c.title, conversations::PreviewContext{})},
                   {"workspace_id", text(c.workspace_id)},
                   {"workspace", space_name(c.workspace_id)},
                   {"created_at", instant(c.created_at)},
                   {"updated_at", instant(c.updated_at)},
                   {"models", json::value(std::move(model_values))},
                   {"messages", json::value(std::move(message_values))}};
    return std::vector<Member>{json_member(base + ".json", o), Member{base + ".md", std::move(markdown)}};
  }

  Members conversation_messages() {
    auto section = export_conversation_section(state(), org(), subject_id(), self_requested_);
    if (!section) return std::unexpected(section.error().message);
    const auto count = [&](std::string_view key) -> std::uint64_t {
      const json::value* v = section->as_object().if_contains(key);
      return v && v->is_array() ? v->as_array().size() : 0;
    };
    categories_["conversation_messages"] = count("authored");
    categories_["mentions"] = count("mentions");
    return std::vector<Member>{json_member("conversation-messages.json", *section)};
  }

  // The versions the person made of every file of every space, the trash included:
  // the live tree breadth first from the root, then trashed folders as if at the root,
  // then trashed files.
  Members files() {
    auto spaces = read(state().stores.workspaces->list_workspaces(org()));
    if (!spaces) return std::unexpected(spaces.error());
    store::ContentStore& content = *state().stores.content;
    json::array entries;
    for (const WorkspaceRecord& space : *spaces) {
      std::deque<std::pair<std::string, std::string>> folders{{"root", ""}};
      std::vector<std::string> trashed_files;
      std::optional<TrashCursor> after_trash;
      for (;;) {
        auto page = read(content.list_trash(org(), space.id, after_trash, kPageSize));
        if (!page) return std::unexpected(page.error());
        if (page->empty()) break;
        for (const TrashRecord& t : *page) {
          auto folder = read(content.get_folder(org(), space.id, t.id));
          if (!folder) return std::unexpected(folder.error());
          if (*folder) {
            folders.emplace_back(t.id, "/" + (*folder)->name);
          } else {
            trashed_files.push_back(t.id);
          }
        }
        after_trash = TrashCursor{page->back().trashed_at, page->back().id};
      }
      std::vector<std::pair<std::string, std::string>> found;  // file id, path
      while (!folders.empty()) {
        const auto [folder_id, path] = std::move(folders.front());
        folders.pop_front();
        std::optional<store::ListingCursor> after;
        for (;;) {
          auto page = read(content.list_children(org(), space.id, folder_id, after, kPageSize));
          if (!page) return std::unexpected(page.error());
          if (page->empty()) break;
          for (const EntryRow& row : *page) {
            if (row.kind == EntryKind::Folder) {
              folders.emplace_back(row.id, path + "/" + row.name);
            } else {
              found.emplace_back(row.id, path + "/" + row.name);
            }
          }
          after = store::ListingCursor{page->back().kind, page->back().name_key, page->back().id};
        }
      }
      for (const std::string& id : trashed_files) {
        auto file = read(content.get_file(org(), space.id, id));
        if (!file) return std::unexpected(file.error());
        if (*file) found.emplace_back(id, "/" + (*file)->name);
      }
      for (const auto& [file_id, path] : found) {
        auto versions = read(content.list_file_versions(org(), file_id, std::nullopt,
                                                        static_cast<std::size_t>(INT64_MAX)));
        if (!versions) return std::unexpected(versions.error());
        for (const FileVersionRecord& v : *versions) {
          if (v.author_id != subject_id()) continue;
          entries.push_back(json::object{{"workspace_id", space.id},
                                         {"workspace", space.name},
                                         {"file_id", file_id},
                                         {"path", path},
                                         {"version", v.version},
                                         {"size_bytes", v.size_bytes},
                                         {"content_type", v.content_type},
                                         {"source", name_of(v.source)},
                                         {"created_at", instant(v.created_at)}});
        }
      }
    }
    categories_["file_versions"] = entries.size();
    return std::vector<Member>{json_member("files.json", entries)};
  }

  Members sessions() {
    auto listed = read(state().stores.sessions->list_user_sessions(org(), subject_id()));
    if (!listed) return std::unexpected(listed.error());
    json::array entries;
    const Timestamp now = state().clock->now();
    for (const SessionRecord& s : *listed) {
      if (s.expires_at <= now) continue;  // only live sessions
      entries.push_back(json::object{{"method", s.auth_method},
                                     {"created_at", instant(s.created_at)},
                                     {"last_checked_at", instant(s.checked_at)},
                                     {"expires_at", instant(s.expires_at)}});
    }
    categories_["sessions"] = entries.size();
    return std::vector<Member>{json_member("sessions.json", entries)};
  }

  Members activity() {
    auto listed = read(state().stores.audit->list_principal_audit(org(), subject_id(), 10'000));
    if (!listed) return std::unexpected(listed.error());
    json::array entries;
    for (const AuditRecord& a : *listed) {
      std::string event = a.subject;
      constexpr std::string_view kPrefix = "rux.events.v1.";
      if (event.starts_with(kPrefix)) event.erase(0, kPrefix.size());
      entries.push_back(json::object{{"event_id", a.event_id},
                                     {"occurred_at", instant(a.occurred_at)},
                                     {"event", event},
                                     {"actor_user_id", text(a.actor_user_id)},
                                     {"workspace_id", text(a.workspace_id)},
                                     {"target_type", a.target_type},
                                     {"target_id", a.target_id}});
    }
    categories_["activity"] = entries.size();
    return std::vector<Member>{json_member("activity.json", entries)};
  }

  Members jobs() {
    auto listed = read(state().stores.jobs->list_user_jobs(org(), subject_id(), 1'000));
    if (!listed) return std::unexpected(listed.error());
    json::array entries;
    for (const JobRecord& j : *listed) {
      entries.push_back(json::object{{"id", j.id},
                                     {"type", j.job_type},
                                     {"status", name_of(j.status)},
                                     {"created_at", instant(j.created_at)},
                                     {"finished_at", instant(j.finished_at)}});
    }
    categories_["jobs"] = entries.size();
    return std::vector<Member>{json_member("jobs.json", entries)};
  }

  Members service_identities() {
    categories_["service_identities"] = 0;
    categories_["api_keys"] = 0;
    json::object o{{"service_identities", json::array{}}, {"api_keys", json::array{}}};
    return std::vector<Member>{json_member("service_identities.json", o)};
  }

  Members chat_links() {
    categories_["chat_links"] = 0;
    json::object o{{"chat_links", json::array{}}, {"mirrored_channels", json::array{}}};
    return std::vector<Member>{json_member("chat-links.json", o)};
  }

  Members records() {
    categories_["records"] = 0;
    categories_["record_comments"] = 0;
    json::object o{{"records", json::array{}}, {"comments", json::array{}}};
    return std::vector<Member>{json_member("records.json", o)};
  }

  // A member of one array under `key` whose subsystem keeps nothing here yet.
  Members simple(std::string name, std::string key, std::string category) {
    categories_[category] = 0;
    json::object o;
    o[key] = json::array{};
    return std::vector<Member>{json_member(std::move(name), o)};
  }

  Members manifest() {
    json::object categories;
    for (const auto& [name, count] : categories_) categories[name] = count;
    json::object o{{"export_id", record_.id},
                   {"subject_user_id", record_.subject_user_id},
                   {"requested_by", record_.requested_by},
                   {"created_at", instant(record_.created_at)},
                   {"generated_at", instant(state().clock->now())},
                   {"categories", std::move(categories)},
                   {"rux_version", rux_version()}};
    return std::vector<Member>{json_member("manifest.json", o)};
  }

  std::shared_ptr<const AppState> state_;
  DataExportRecord record_;
  std::optional<std::string> contact_;
  bool self_requested_ = false;
  UserRecord subject_;
  OrganisationRecord organisation_;
  std::map<std::string, std::string> space_names_;
  ChannelCache channels_;
  std::map<std::string, std::uint64_t> categories_;
  std::deque<std::function<Members()>> steps_;
};

class ArchiveBody final : public blob::BlobBody {
 public:
  ArchiveBody(std::shared_ptr<const AppState> state, DataExportRecord record, std::optional<std::string> contact,
              std::shared_ptr<BuildOutcome> outcome)
      : build_(state, std::move(record), std::move(contact)),
        writer_(
            [this](std::string_view bytes) -> std::expected<void, std::string> {
              pending_ += bytes;
              return {};
            },
            state->clock->now()),
        outcome_(std::move(outcome)) {}

  std::optional<blob::BodyChunk> next() override {
    while (!done_) {
      auto members = build_.next();
      if (!members) {
        done_ = true;
        if (auto finished = writer_.finish(); !finished) return fail(std::move(finished.error()));
      } else if (!*members) {
        return fail(std::move(members->error()));
      } else {
        for (const Member& m : **members) {
          if (auto added = writer_.add_file(m.name, m.bytes); !added) return fail(std::move(added.error()));
        }
      }
      if (!pending_.empty()) return blob::BodyChunk(blob::SharedBytes(std::exchange(pending_, {})));
    }
    return std::nullopt;
  }

 private:
  std::optional<blob::BodyChunk> fail(std::string error) {
    done_ = true;
    outcome_->error = error;
    return blob::BodyChunk(std::unexpected(std::move(error)));
  }

  ArchiveBuild build_;
  std::string pending_;
  ZipArchiveWriter writer_;
  std::shared_ptr<BuildOutcome> outcome_;
  bool done_ = false;
};

}  // namespace

blob::BlobBodyPtr export_archive_body(std::shared_ptr<const AppState> state, DataExportRecord record,
                                      std::optional<std::string> contact, std::shared_ptr<BuildOutcome> outcome) {
  return std::make_unique<ArchiveBody>(std::move(state), std::move(record), std::move(contact), std::move(outcome));
}

}  // namespace rux::exports

#include "local/local_mode.hpp"

#include <array>

#include "api/http/aliasing.hpp"
#include "api/http/router.hpp"
#include "base/aead.hpp"
#include "base/uuid.hpp"
#include "core/agent/model/model_slot.hpp"
#include "core/agent/turn/turn_jobs_registration.hpp"
#include "core/app_state.hpp"
#include "core/billing/pricing.hpp"
#include "core/domain/conversations/backfill.hpp"
#include "core/blob/fs_blob_store.hpp"
#include "core/domain/conversations/live_log.hpp"
#include "core/domain/spaces/space_maintenance.hpp"
#include "core/events/live_hub.hpp"
#include "core/jobs/job_handler.hpp"
#include "core/domain/exports/data_exports.hpp"
#include "core/domain/exports/export_job.hpp"
#include "core/domain/files/purge.hpp"
#include "core/jobs/job_queue.hpp"
#include "core/jobs/job_worker.hpp"
#include "core/jobs/memory_job_transport.hpp"
#include "core/store/memory/memory_stores.hpp"
#include "core/store/sqlite/database.hpp"
#include "core/store/sqlite/file_object_keys.hpp"
#include "core/store/sqlite/sqlite_store.hpp"
#include "core/store/sqlite/sqlite_stores.hpp"
#include "core/vault/kms.hpp"
#include "core/vault/sealer.hpp"
#include "core/vault/vault.hpp"
#include "local/background_tasks.hpp"
#include "local/desktop_defaults.hpp"
#include "local/event_relay.hpp"
#include "local/housekeeping.hpp"
#include "local/search_root.hpp"
#include "core/domain/search/rebuild.hpp"
#include "core/domain/search/text_extraction.hpp"
#include "index/backend.hpp"

namespace rux::local {

namespace {

using StartError = std::string;

constexpr std::string_view kBlobsFolder = "blobs";
constexpr std::string_view kSearchFolder = "search";

// The import of the kept seed packages into the built-in package source. The package
// store is not built yet: a build with packages to install cannot start until it is.
std::expected<void, StartError> import_seed_packages(const std::vector<LocalSeedPackage>& seeds) {
  for (const LocalSeedPackage& seed : seeds) {
    if (seed.install)
      return std::unexpected("the seed package " + seed.package.id + " can't be installed: no package store");
  }
  return {};
}

// The reads of job and file rows that recovery needs.
RecoveryReads recovery_reads(const std::shared_ptr<store::sqlite::SqliteStore>& database) {
  RecoveryReads reads;
  reads.live_jobs = [database] { return store::sqlite::recover_unfinished_jobs(*database); };
  reads.file_object_keys = [database] { return store::sqlite::list_file_object_keys(*database); };
  return reads;
}

// The job kinds the desktop runs whose bodies exist: agent.turn,
// conversation.queue_advance, the personal-data export and the spaces' daily
// maintenance pass, the trash's file.purge, and search.extract when the search index is
// kept. A job of a kind without a handler waits queued.
std::expected<std::shared_ptr<const jobs::JobRegistry>, StartError> desktop_registry(
    const std::shared_ptr<store::sqlite::SqliteStore>& database,
    std::shared_ptr<conversations::ConversationStream> conversation_stream, bool with_search) {
  auto registry = std::make_shared<jobs::JobRegistry>();
  turn::TurnServices turns;
  turns.hub = std::move(conversation_stream);
  turns.answer_key_alias = &http::aliased_key;
  if (auto added = turn::register_turn_jobs(*registry, std::move(turns)); !added)
    return std::unexpected(std::move(added.error()));
  auto added = registry->register_handler(
      std::string(kWorkspaceMaintenanceJob),
      workspace_maintenance_handler([database](Timestamp now) { return database->purge_expired_rows(now.unix_nanos()); }));
  if (!added) return std::unexpected(std::move(added.error()));
  added = registry->register_handler(
      std::string(kFilePurgeJob),
      std::make_shared<jobs::PayloadJobHandler<jobs::PurgePayload>>(jobs::kinds_table_policy(kFilePurgeJob, 2),
                                                                    file_purge_job_body()));
  if (!added) return std::unexpected(std::move(added.error()));
  added = registry->register_handler(
      std::string(exports::kExportJobType),
      std::make_shared<jobs::PayloadJobHandler<jobs::ExportPayload>>(
          jobs::kinds_table_policy(exports::kExportJobType, 2), exports::export_job_body()));
  if (!added) return std::unexpected(std::move(added.error()));
  // Text extraction keeps the queue's default policy rather than the kinds table's.
  if (with_search) {
    added = registry->register_handler(std::string(fulltext::kSearchExtractJob),
                                       std::make_shared<jobs::PayloadJobHandler<jobs::SearchExtract>>(
                                           jobs::default_job_policy(), fulltext::search_extract_job_body()));
    if (!added) return std::unexpected(std::move(added.error()));
  }
  return registry;
}

}  // namespace

std::expected<std::shared_ptr<LocalMode>, std::string> open_local_mode(LocalStartInputs in) {
  // 1. The per-launch key: nothing sealed with it outlives the process.
  std::array<std::uint8_t, kAesGcmKeyBytes> key{};
  in.random->fill(key);
  const std::string_view key_text(reinterpret_cast<const char*>(key.data()), key.size());

  auto state = std::make_shared<AppState>();
  state->clock = in.clock;
  state->random = in.random;
  state->sleeper = in.sleeper;
  state->timers = in.timers;
  state->shutdown = in.shutdown;
  state->ids = std::make_shared<UuidV7Generator>(in.clock, in.random);
  state->model_slot = std::make_shared<ModelSlot>();
  state->held_job_kinds = std::make_shared<MarkedJobKindSet>();
  state->live_hub = std::make_shared<events::LiveHub>();
  state->conversation_stream = std::make_shared<conversations::MemoryConversationStream>(in.clock);

  // 2. Configuration, and the compiled-in pricing table, read and checked once here so a
  // broken table stops the start with its rule instead of failing a later request.
  if (auto priced = billing::load_pricing(); !priced) return std::unexpected(std::move(priced.error()));
  state->config = std::make_shared<const ServiceConfig>(desktop_service_config());

  // 3. Blobs, with what a crash left in `.staging` removed.
  auto blobs = blob::FsBlobStore::open(in.data_root / kBlobsFolder);
  if (!blobs) return std::unexpected(std::move(blobs.error()));
  state->blobs = *blobs;

  // 4. Database.
  auto connection = store::sqlite::open_database(in.data_root);
  if (!connection) return std::unexpected(connection.error().chain_text());
  // The store rings the bell after each write that commits events, waking the relay.
  auto outbox_bell = std::make_shared<store::OutboxBell>();
  store::sqlite::OpenOptions store_options;
  store_options.outbox_bell = outbox_bell;
  auto database = store::sqlite::SqliteStore::create(std::move(*connection), in.clock, store_options);
  if (!database) return std::unexpected(database.error().chain_text());

  // 5. Stores: the durable ones in SQLite, the rest in memory for the life of the process.
  auto memory = std::make_shared<store::memory::MemoryStore>(in.clock);
  store::sqlite::serve_from_sqlite(state->stores, *database);
  store::memory::serve_desktop_fields_from_memory(state->stores, memory);

  // 6. Seed packages.
  if (auto imported = import_seed_packages(in.seed_packages); !imported) return std::unexpected(imported.error());

  // 7. Job queue.
  auto transport = std::make_shared<jobs::MemoryJobTransport>(jobs::MemoryTransportSettings{}, in.sleeper);
  state->job_queue =
      std::make_shared<jobs::JobQueue>(state->stores.jobs, transport, in.clock, state->ids, jobs::kJobRetention);

  // 8. Data keys, wrapped locally under the per-launch key.
  if (auto kms = in.env(std::string(vault::kDataKeyKmsVariable).c_str())) {
    if (auto refused = vault::refuse_kms_key(*kms); !refused) return std::unexpected(std::move(refused.error()));
  }
  auto vault = vault::Vault::create(key_text, in.random, in.clock, in.sleeper);
  if (!vault) return std::unexpected("the data-key vault couldn't be made");
  state->vault = std::make_shared<const vault::Vault>(std::move(*vault));
  state->sealer = std::make_shared<const vault::Sealer>(*AesGcmKey::from_bytes(key_text), in.random);

  // 11. Search folder.
  auto search = prepare_search_root(in.data_root / kSearchFolder);
  if (!search) return std::unexpected(std::move(search.error()));
  state->search_indexes = std::make_shared<index::SearchIndexes>(search->root);
  state->search_backend = std::make_shared<index::InProcessSearchBackend>(state->search_indexes, in.clock);
  state->text_extractor = in.text_extractor;

  // 12. Housekeeping.
  if (auto kept = startup_housekeeping(HousekeepingInputs{.database = database->get(),
                                                          .queue = state->job_queue.get(),
                                                          .blobs = state->blobs.get(),
                                                          .blobs_root = (*blobs)->root(),
                                                          .reads = recovery_reads(*database),
                                                          .now = in.clock->now()});
      !kept) {
    return std::unexpected(std::move(kept.error()));
  }

  // 13. The people of conversations stored before people were recorded, walked once
  // (resuming where an earlier start stopped) before any job may post into them.
  if (auto filled = conversations::backfill_participants(*state); !filled)
    return std::unexpected("the conversations' people couldn't be recorded: " + filled.error().message);

  // 15. Jobs and the event relay: each runs on threads of its own until the shutdown signal.
  auto registry = desktop_registry(*database, state->conversation_stream, state->search_indexes != nullptr);
  if (!registry) return std::unexpected(std::move(registry.error()));
  state->job_registry = *registry;
  auto worker = std::make_shared<jobs::WorkerInputs>();
  worker->registry = state->job_registry;
  worker->app_context = state;
  worker->queue = state->job_queue;
  worker->clock = in.clock;
  worker->sleeper = in.sleeper;
  worker->random = in.random;
  in.tasks->spawn("job worker", [worker](std::stop_token shutdown) { (void)jobs::job_worker_loop(*worker, shutdown); });
  // The in-memory store keeps the outbox of the writes it serves (chat, app approvals).
  RelayInputs relay_inputs{.outboxes = {state->stores.outbox, store::memory::make_outbox_store(memory)},
                           .consumers = local_consumer_chain(state->live_hub, state),
                           .clock = in.clock,
                           .sleeper = in.sleeper,
                           .bell = outbox_bell};
  auto relay = std::make_shared<OutboxRelay>(std::move(relay_inputs));
  // The index backfill shares the relay's task: it runs first, whatever its outcome the
  // relay follows, and requests meanwhile search the live generations.
  in.tasks->spawn("event relay", [relay, state](std::stop_token shutdown) {
    if (state->search_indexes) (void)fulltext::search_backfill(*state, *state->search_indexes);
    relay->run(shutdown);
  });
  // The spaces' daily pass: at once, unless a run of today's is queued or done already;
  // each run queues the next. A start that cannot queue it still serves.
  (void)enqueue_workspace_maintenance(*state->job_queue, in.clock->now(), in.clock->now());

  // 16. The Local organisation, its owner and its default space.
  auto found = find_local_organisation(*state);
  if (!found) return std::unexpected(std::move(found.error()));
  LocalOrganisation local;
  if (*found) {
    local = std::move(**found);
  } else {
    auto created = create_local_organisation(*state, in.env);
    if (!created) return std::unexpected(std::move(created.error()));
    local = std::move(*created);
  }

  // 17. The owner's session.
  auto session = mint_local_session(*state, local.owner);
  if (!session) return std::unexpected(std::move(session.error()));

  // 18. The router.
  auto mode = std::make_shared<LocalMode>();
  mode->state = state;
  mode->router = http::build_router(state);
  mode->local = std::move(local);
  mode->session = std::move(*session);
  set_model_client(*mode, std::move(in.model_client));
  return mode;
}

void set_model_client(LocalMode& mode, std::shared_ptr<const ModelClient> client) {
  install_agent_turn_model(*mode.state->held_job_kinds, *mode.state->model_slot, std::move(client));
}

}  // namespace rux::local

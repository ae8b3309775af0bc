// AppState: everything the service shares, built once at start-up and handed by shared
// pointer to every handler and worker. Its parts are injected (clock, randomness,
// stores), so tests assemble one over fakes.
#pragma once

#include <memory>
#include <stop_token>

#include "base/link_rate_counter.hpp"
#include "base/random.hpp"
#include "base/sleeper.hpp"
#include "base/time.hpp"
#include "core/domain/release_gate/release_gate_cache.hpp"
#include "core/service_config.hpp"
#include "core/domain/files/files_state.hpp"
#include "core/store/stores.hpp"

namespace rux {

class IdentityBackend;
class MarkedJobKinds;
class ModelSlot;
class UuidV7Generator;
class IssuerTokenVerifier;
class OidcClient;
class TimerQueue;
namespace turn {
class ConversationStreamHub;
}  // namespace turn
namespace jobs {
class JobQueue;
class JobRegistry;
}  // namespace jobs
namespace vault {
class Sealer;
class Vault;
}  // namespace vault
namespace blob {
class BlobStore;
}
namespace events {
class LiveHub;
}
namespace conversations {
class ConversationStream;
}
namespace index {
class SearchIndexes;
class SearchBackend;
}  // namespace index
namespace fulltext {
class TextExtractor;
}

// The desktop's identity back end (core/identity/local_identity.hpp), the default.
[[nodiscard]] std::shared_ptr<const IdentityBackend> local_identity_backend();

struct AppState {
  std::shared_ptr<const ServiceConfig> config = std::make_shared<const ServiceConfig>();
  std::shared_ptr<const Clock> clock = SystemClock::shared();
  std::shared_ptr<Random> random = SystemRandom::shared();
  // The monotonic time and sleep of short waits inside a request (the store-read retry).
  std::shared_ptr<const Sleeper> sleeper = SystemSleeper::shared();
  // The ids of new records and events: version-7 UUIDs that strictly increase across
  // every thread of the process.
  std::shared_ptr<UuidV7Generator> ids;
  // The store handles; a field stays null until its back end serves it.
  store::Stores stores;
  // Checks access tokens of the configured issuer; none where no issuer is configured.
  std::shared_ptr<const IssuerTokenVerifier> issuer_verifier;
  // The per-link and per-address counts of the share-link visitor routes.
  std::shared_ptr<LinkRateCounter> link_rate_counter = std::make_shared<LinkRateCounter>();

  // The installation's one identity back end, chosen by `config->auth_mode`.
  std::shared_ptr<const IdentityBackend> identity = local_identity_backend();
  // The installation's client of its OpenID Connect issuer; none on the desktop.
  std::shared_ptr<const OidcClient> oidc_client;
  // The installation's sealing key (login flows, native-app grants, the issuer tokens
  // kept with sessions); made at start-up. Without one nothing can be sealed.
  std::shared_ptr<const vault::Sealer> sealer;
  // The organisations' data keys, wrapped under the installation key; none where no
  // start-up made one.
  std::shared_ptr<const vault::Vault> vault;
  // The content of files and images (the desktop's `blobs` folder); none in tests that
  // store no content.
  std::shared_ptr<blob::BlobStore> blobs;
  // The limits of uploads and the count of each uploader's running uploads.
  FilesSettings files_settings;
  std::shared_ptr<UploadCounter> uploads = std::make_shared<UploadCounter>();
  // The release gate's last answer (core/domain/release_gate/release_gate.hpp).
  std::shared_ptr<ReleaseGateCache> release_gate = std::make_shared<ReleaseGateCache>();

  // The timers that complete deferred answers (request time limits, long polls); the
  // program's owner starts them and stops them at shutdown. Without them (unit tests of
  // single layers, in-process benchmarks) requests run without a time limit.
  std::shared_ptr<TimerQueue> timers;
  // Requested when the program begins to shut down: open answer streams end then
  // instead of holding the drain. None where nothing shuts down (tests of single parts).
  std::shared_ptr<std::stop_source> shutdown;

  // Background work: the queue every handler enqueues on (and waits on, through its
  // job-end watches), and the job types this process runs. Null where no worker runs.
  std::shared_ptr<jobs::JobQueue> job_queue;
  std::shared_ptr<const jobs::JobRegistry> job_registry;
  // The job kinds held back while what they need is missing (agent turns without a
  // model client). Null where nothing is held back.
  std::shared_ptr<MarkedJobKinds> held_job_kinds;

  // The in-process bus of live hints that a space's open event streams hear
  // (core/events/live_hub.hpp); none where live updates are not offered, and clients
  // poll instead.
  std::shared_ptr<events::LiveHub> live_hub;
  // The conversations' live log (core/domain/conversations/live_log.hpp): what open
  // views of a conversation follow, and the head position they load against. None
  // where conversations are not followed live.
  std::shared_ptr<conversations::ConversationStream> conversation_stream;

  // Full-text search: the open indexes of this process (none where no index is kept,
  // and then nothing is indexed or extracted), the back end searches ask (none: search
  // answers `search_unavailable`), and what turns a file version's bytes into text.
  std::shared_ptr<index::SearchIndexes> search_indexes;
  std::shared_ptr<index::SearchBackend> search_backend;
  std::shared_ptr<const fulltext::TextExtractor> text_extractor;

  // The model client of agent turns: the state's one part that changes at run time,
  // when the provider settings or key change. Null where no turn runs.
  std::shared_ptr<ModelSlot> model_slot;
};

}  // namespace rux

// What the turn tests set up to run an agent.turn job by hand in organisation o1: the
// turn job registered on a state of its own against the loopback model server, the
// conversation c1 of u1 with one question posted, and the turn enqueued and run as the
// worker would. Tests only.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "base/sleeper.hpp"
#include "core/agent/model/anthropic_client.hpp"
#include "core/agent/turn/conversation_runs.hpp"
#include "core/agent/turn/turn_jobs_registration.hpp"
#include "core/app_state.hpp"
#include "core/jobs/job_payloads.hpp"
#include "core/jobs/job_queue.hpp"
#include "core/jobs/job_worker.hpp"
#include "core/jobs/memory_job_transport.hpp"
#include "core/jobs/run_one_job.hpp"
#include "core/store/conversation_store.hpp"
#include "records/chat_message.hpp"

namespace rux::turn::testing {

// A copy of `hosted` whose jobs go to `queue` and whose worker (`inputs`) runs agent.turn,
// publishing to `hub` and asking the loopback model server at `model_url`, which waits on
// `model_waits`.
inline std::shared_ptr<AppState> turn_state(const AppState& hosted, std::shared_ptr<jobs::JobQueue> queue,
                                            jobs::WorkerInputs& inputs, std::shared_ptr<ConversationStreamHub> hub,
                                            const std::string& model_url, std::shared_ptr<Sleeper> model_waits) {
  using namespace std::chrono_literals;
  auto app = std::make_shared<AppState>(hosted);
  app->job_queue = std::move(queue);
  auto registry = std::make_shared<jobs::JobRegistry>();
  TurnServices services;
  services.hub = std::move(hub);
  services.model = std::make_shared<AnthropicClient>(
      "key-1", model_url,
      AnthropicClientOptions{.connect_timeout = 10'000ms, .read_timeout = 30'000ms, .sleeper = std::move(model_waits)});
  EXPECT_TRUE(register_turn_jobs(*registry, std::move(services)));
  app->job_registry = registry;
  inputs.registry = registry;
  inputs.app_context = app;
  return app;
}

// Conversation c1 of u1 (in `space` when given) holding `text` posted by u1 at `at`.
inline void add_posted_conversation(AppState& app, Timestamp at, const std::string& text,
                                    std::optional<std::string> space = std::nullopt) {
  ConversationRecord c;
  c.id = "c1";
  c.organisation_id = "o1";
  c.user_id = "u1";
  c.workspace_id = std::move(space);
  c.title = "Chat";
  c.created_at = c.updated_at = at;
  c.message_count = 1;
  EXPECT_TRUE(app.stores.conversations->create_conversation(c, {}));
  ChatMessage posted;
  posted.id = "m-posted";
  posted.role = ChatRole::User;
  posted.parts = {TextPart{text}};
  posted.author = ActorRef{ActorKind::User, "u1"};
  posted.created_at = c.created_at;
  EXPECT_TRUE(app.stores.conversations->append_message(
      "o1", "c1",
      StoredMessage{posted.id, 0, posted.created_at, posted.serialize(),
                    R"([{"role":"user","content":[{"type":"text","text":")" + text + R"("}]}])"}));
}

// Enqueues u1's turn on c1 with `model` (after `change` edits its payload) and holds the
// conversation for it, as posting does; the job's id.
inline std::string enqueue_turn(AppState& app, jobs::JobQueue& queue, const std::string& model,
                                std::optional<std::chrono::milliseconds> timeout = std::nullopt,
                                const std::function<void(jobs::AgentTurnPayload&)>& change = {}) {
  jobs::NewJob job;
  job.job_type = "agent.turn";
  jobs::AgentTurnPayload payload;
  payload.organisation_id = "o1";
  payload.user_id = "u1";
  payload.conversation_id = "c1";
  payload.model = model;
  if (change) change(payload);
  job.payload = jobs::payload_value(payload);
  job.organisation_id = "o1";
  job.resource_id = payload.conversation_id;
  job.timeout = timeout;
  auto done = queue.enqueue(job);
  if (!done) {
    ADD_FAILURE() << "the turn was not enqueued";
    return {};
  }
  EXPECT_FALSE(*app.stores.conversations->start_run("o1", payload.conversation_id,
                                                   store::StoredClaim{done->job_id, {}, {}}));
  return done->job_id;
}

// Claims the one waiting turn and runs it on this thread, as a worker would.
inline void run_waiting_turn(jobs::MemoryJobTransport& transport, jobs::WorkerInputs& inputs) {
  auto got = transport.claim_deliveries("agent.turn", JobPriority::Normal, 1, std::chrono::nanoseconds(0));
  ASSERT_TRUE(got && got->size() == 1);
  auto handler = inputs.registry->find("agent.turn");
  jobs::run_one_job(inputs, handler, handler->policy(), got->front());
}

}  // namespace rux::turn::testing

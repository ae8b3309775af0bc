// Ask cases over every back end: the status compare-and-set (one winner, the loser
// writing nothing and committing none of its events), the person index following the
// last record written, the agent's asks since a time, and mutes.
#pragma once

#include <string>
#include <vector>

#include "core/store/agent_ask_store.hpp"
#include "core/store/testing/store_cases.hpp"

namespace rux::store::testing {

template <class BackEnd>
class AgentAskCases : public StoreCasesTest<BackEnd> {
 protected:
  AgentAskStore& asks() { return *this->stores().agent_asks; }

  AskRecord ask(std::string id, std::optional<std::string> user = "u1", Timestamp created_at = {}) const {
    AskRecord a;
    a.organisation_id = "o1";
    a.workspace_id = "s1";
    a.id = std::move(id);
    a.status = AskStatus::Open;
    a.agent_id = "a1";
    a.acting_for = ActorRef{ActorKind::Agent, "a1"};
    a.user_id = std::move(user);
    a.source_conversation_id = "c1";
    a.run_id = "r1";
    a.chain_id = "ch1";
    a.text = "May I?";
    a.created_at = created_at == Timestamp{} ? this->t_ : created_at;
    a.expires_at = a.created_at.plus_seconds(86'400);
    return a;
  }
  void put(const AskRecord& a) { ASSERT_TRUE(asks().put_ask(a, {})); }
  std::string person_asks(std::string_view user) {
    auto list = asks().list_person_asks("o1", user);
    EXPECT_TRUE(list) << list.error().chain_text();
    std::string out;
    for (const auto& a : *list) out += a.id + " ";
    return out;
  }
  AgentMuteRecord mute(std::string user, std::string space, std::string agent) const {
    return AgentMuteRecord{"o1", std::move(user), std::move(space), std::move(agent), this->t_};
  }
};

TYPED_TEST_SUITE_P(AgentAskCases);

TYPED_TEST_P(AgentAskCases, OfTwoStatusChangesExpectingOpenOneWins) {
  this->put(this->ask("k1"));
  AskRecord answered = this->ask("k1");
  answered.status = AskStatus::Answered;
  answered.answer = "yes";
  auto first = this->asks().set_ask_status(answered, AskStatus::Open, this->events({"ev-1"}));
  AskRecord late = answered;
  late.answer = "no";
  auto second = this->asks().set_ask_status(late, AskStatus::Open, this->events({"ev-2"}));
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(*first);
  EXPECT_FALSE(*second);
  EXPECT_TRUE(this->committed("ev-1"));
  EXPECT_FALSE(this->committed("ev-2"));
  EXPECT_EQ(**this->asks().get_ask("o1", "k1"), answered);

  // A missing ask loses too; a change that keeps the expected status wins each time.
  EXPECT_FALSE(*this->asks().set_ask_status(this->ask("k9"), AskStatus::Open, this->events({"ev-3"})));
  EXPECT_FALSE(this->committed("ev-3"));
  EXPECT_EQ(*this->asks().get_ask("o1", "k9"), std::nullopt);
  this->put(this->ask("k2"));
  AskRecord edited = this->ask("k2");
  for (const char* text : {"Now?", "Later?"}) {
    edited.text = text;
    EXPECT_TRUE(*this->asks().set_ask_status(edited, AskStatus::Open, {})) << text;
  }
  EXPECT_EQ((**this->asks().get_ask("o1", "k2")).text, "Later?");
}

TYPED_TEST_P(AgentAskCases, APersonDroppedFromAnAskStopsListingIt) {
  AskRecord k1 = this->ask("k1", "u1", this->t_);
  k1.workflow = WorkflowAsk{};
  k1.workflow->answerers = {"u2", "u1"};
  this->put(k1);
  this->put(this->ask("k2", "u1", this->t_.plus_seconds(1)));
  this->put(this->ask("k3", "u1", this->t_.plus_seconds(1)));
  EXPECT_EQ(this->person_asks("u1"), "k3 k2 k1 ");
  EXPECT_EQ(this->person_asks("u2"), "k1 ");

  // Rewritten without u2: by put_ask, and by a status change.
  k1.workflow->answerers = {"u3"};
  this->put(k1);
  EXPECT_EQ(this->person_asks("u2"), "");
  EXPECT_EQ(this->person_asks("u3"), "k1 ");
  k1.workflow->answerers.clear();
  k1.status = AskStatus::Cancelled;
  ASSERT_TRUE(*this->asks().set_ask_status(k1, AskStatus::Open, {}));
  EXPECT_EQ(this->person_asks("u3"), "");
  EXPECT_EQ(this->person_asks("u1"), "k3 k2 k1 ");

  ASSERT_TRUE(this->asks().delete_ask(k1));
  ASSERT_TRUE(this->asks().delete_ask(k1));
  EXPECT_EQ(this->person_asks("u1"), "k3 k2 ");
  EXPECT_EQ(*this->asks().get_ask("o1", "k1"), std::nullopt);

  // Asked of nobody, acting for an agent: listed for no one.
  this->put(this->ask("k4", std::nullopt));
  for (const char* u : {"u1", "u2", "u3", "a1"}) EXPECT_EQ(this->person_asks(u).find("k4"), std::string::npos) << u;
  // Acting for a person lists it for that person.
  AskRecord k5 = this->ask("k5", std::nullopt);
  k5.acting_for = ActorRef{ActorKind::User, "u4"};
  this->put(k5);
  EXPECT_EQ(this->person_asks("u4"), "k5 ");
}

TYPED_TEST_P(AgentAskCases, AnAgentsAsksSinceATimeIncludeThatTime) {
  const Timestamp since = this->t_.plus_seconds(-3600);
  for (const auto& a : {this->ask("k1", "u1", since.plus_nanos(-1)), this->ask("k2", "u1", since),
                        this->ask("k3", "u1", since), this->ask("k4", "u1", this->t_)})
    this->put(a);
  AskRecord other = this->ask("k5");
  other.agent_id = "a2";
  this->put(other);
  auto list = this->asks().list_agent_asks_since("o1", "s1", "a1", since);
  ASSERT_TRUE(list);
  std::string ids;
  for (const auto& a : *list) ids += a.id + " ";
  EXPECT_EQ(ids, "k4 k3 k2 ");

  // put_ask replaces the row whole, its time included.
  AskRecord moved = this->ask("k4", "u1", since.plus_nanos(-5));
  moved.status = AskStatus::Expired;
  this->put(moved);
  EXPECT_EQ(this->asks().list_agent_asks_since("o1", "s1", "a1", since)->size(), 2u);
  EXPECT_EQ((**this->asks().get_ask("o1", "k4")).status, AskStatus::Expired);
}

TYPED_TEST_P(AgentAskCases, MutesAreListedBySpaceThenAgent) {
  for (const auto& m : {this->mute("u1", "s2", "a1"), this->mute("u1", "s1", "b"), this->mute("u1", "s1", "a"),
                        this->mute("u2", "s1", "a")})
    ASSERT_TRUE(this->asks().mute_agent(m, {}));
  AgentMuteRecord again = this->mute("u1", "s1", "a");
  again.muted_at = this->t_.plus_seconds(5);
  ASSERT_TRUE(this->asks().mute_agent(again, this->events({"ev-1"})));
  EXPECT_TRUE(this->committed("ev-1"));
  auto list = this->asks().list_mutes("o1", "u1");
  ASSERT_TRUE(list);
  EXPECT_EQ(*list, (std::vector<AgentMuteRecord>{again, this->mute("u1", "s1", "b"), this->mute("u1", "s2", "a1")}));

  ASSERT_TRUE(this->asks().unmute_agent("o1", "u1", "s1", "b", {}));
  ASSERT_TRUE(this->asks().unmute_agent("o1", "u1", "s9", "zz", this->events({"ev-2"})));
  EXPECT_TRUE(this->committed("ev-2"));
  EXPECT_EQ(this->asks().list_mutes("o1", "u1")->size(), 2u);
  EXPECT_EQ(this->asks().list_mutes("o1", "u2")->size(), 1u);
}

REGISTER_TYPED_TEST_SUITE_P(AgentAskCases, OfTwoStatusChangesExpectingOpenOneWins,
                            APersonDroppedFromAnAskStopsListingIt, AnAgentsAsksSinceATimeIncludeThatTime,
                            MutesAreListedBySpaceThenAgent);

}  // namespace rux::store::testing

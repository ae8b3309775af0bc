#include "records/ask_records.hpp"

#include <gtest/gtest.h>

#include <boost/json/parse.hpp>

#include "base/testing/record_texts.hpp"

namespace rux {
namespace {

using testing::outcome;
using testing::replace;
using testing::without_position;

const std::string kThirteen =
    R"({"organisation_id":"o1","workspace_id":"w1","id":"k1","kind":"question","status":"open","agent_id":"rux",)"
    R"("acting_for":{"type":"user","id":"u1"},"source_conversation_id":"c1","run_id":"r1","chain_id":"ch1",)"
    R"("text":"Which one?","expires_at":"2024-05-02T09:30:00Z","created_at":"2024-05-01T09:30:00Z"})";

// The thirteen keys and `extra` before the closing brace.
std::string with_extra(std::string_view extra) {
  return kThirteen.substr(0, kThirteen.size() - 1) + std::string(extra) + "}";
}

TEST(AskRecord, ThirteenRequiredKeysAreWrittenBackWithTwentySix) {
  const std::string written = outcome(read_record<AskRecord>(kThirteen));
  EXPECT_EQ(boost::json::parse(written).as_object().size(), 26u) << written;
  EXPECT_EQ(written,
            R"({"organisation_id":"o1","workspace_id":"w1","id":"k1","kind":"question","status":"open",)"
            R"("agent_id":"rux","acting_for":{"type":"user","id":"u1"},"user_id":null,"conversation_id":null,)"
            R"("message_id":null,"source_conversation_id":"c1","run_id":"r1","chain_id":"ch1","text":"Which one?",)"
            R"("options":[],"change_set_id":null,"channel_id":null,"file_ids":[],"new_conversation":false,)"
            R"("continuation":null,"answer":null,"decision":null,"resolved_by":null,)"
            R"("expires_at":"2024-05-02T09:30:00Z","created_at":"2024-05-01T09:30:00Z","resolved_at":null})");
}

TEST(AskRecord, ValueRules) {
  struct Case {
    std::string_view extra;
    std::string_view failure;
  };
  const Case cases[] = {
      {R"(,"user_id":null,"decision":null,"continuation":null,"workflow":null,"activation":null)", ""},
      {R"(,"options":null)", "invalid type: null, expected a sequence"},
      {R"(,"file_ids":null)", "invalid type: null, expected a sequence"},
      {R"(,"new_conversation":null)", "invalid type: null, expected a boolean"},
      {R"(,"decision":"rejected")", ""},
      {R"(,"decision":"Approved")", "unknown variant `Approved`, expected `approved` or `rejected`"},
      // The flow ask knows its flow only as `workflow_id`.
      {R"(,"workflow":{"flow_id":"f1","run_id":"r","step_id":"s","attempt":1})", "missing field `workflow_id`"},
      {R"(,"workflow":{"workflow_id":"f1","run_id":"r","step_id":"s","attempt":2147483648})",
       "invalid value: integer `2147483648`, expected i32"},
      {R"(,"workflow":{"workflow_id":"f1","run_id":"r","step_id":"s","attempt":1,"answerers":null})",
       "invalid type: null, expected a sequence"},
      {R"(,"workflow":{"workflow_id":"f1","run_id":"r","step_id":"s","attempt":1,"edited":null})",
       "invalid type: null, expected a boolean"},
      {R"(,"workflow":["f1","r","s"])", "invalid length 3, expected struct WorkflowAsk with 15 elements"},
      {R"(,"workflow":{"workflow_id":"f1","run_id":"r","step_id":"s","attempt":1,"items":{"label":"x"}})",
       "missing field `values`"},
      {R"(,"workflow":{"workflow_id":"f1","run_id":"r","step_id":"s","attempt":1,"items":{"values":[],)"
       R"("decisions":[{"verdict":"Edited"}]}})",
       "unknown variant `Edited`, expected one of `approved`, `edited`, `rejected`"},
      {R"(,"workflow":{"workflow_id":"f1","run_id":"r","step_id":"s","attempt":1,"options":[{"column":"c"}]})",
       "missing field `label`"},
      {R"(,"continuation":{"conversation_id":"c1"})", "missing field `model`"},
      {R"(,"continuation":["c1"])", "invalid length 2, expected struct AskContinuation with 6 elements"},
      {R"(,"continuation":{"conversation_id":"c1","model":"m","principal_type":"Service_identity"})",
       "unknown variant `Service_identity`, expected `user` or `service_identity`"},
      {R"(,"continuation":{"conversation_id":"c1","model":"m","fail_on_expiry":null})",
       "invalid type: null, expected a boolean"},
      {R"(,"activation":{"target":"Flow","target_id":"f","version":"v"})",
       "unknown variant `Flow`, expected `app` or `flow`"},
      {R"(,"activation":{"target":"flow","target_id":"f","version":"v","changes":{"added":1,"removed":0}})",
       "missing field `modified`"},
      {R"(,"activation":{"target":"flow","target_id":"f","version":"v","changes":{"added":-1,"removed":0,"modified":0}})",
       "invalid value: integer `-1`, expected u32"},
      {R"(,"activation":{"target":"flow","target_id":"f","version":"v","reach":[{"kind":"egress"}]})",
       "missing field `value`"},
      {R"(,"activation":{"target":"flow","target_id":"f","version":"v","reach":null})",
       "invalid type: null, expected a sequence"},
      {R"(,"activation":{"target":"flow","target_id":"f","version":"v","version_number":1.5})",
       "invalid type: floating point `1.5`, expected i64"},
      {R"(,"activation":["flow","f"])", "invalid length 2, expected struct ActivationAsk with 11 elements"},
  };
  for (const Case& c : cases) {
    auto r = read_record<AskRecord>(with_extra(c.extra));
    EXPECT_EQ(r ? std::string() : without_position(r.error().message), c.failure) << c.extra;
  }
  for (std::string_view kind : {"Question", "poll"})
    EXPECT_EQ(without_position(outcome(read_record<AskRecord>(
                  replace(kThirteen, R"("kind":"question")", R"("kind":")" + std::string(kind) + "\"")))),
              "unknown variant `" + std::string(kind) + "`, expected one of `question`, `approval`, `result`");
  EXPECT_EQ(without_position(outcome(read_record<AskRecord>(
                replace(kThirteen, R"({"type":"user","id":"u1"})", "null")))),
            "invalid type: null, expected struct ActorRef");
  EXPECT_EQ(without_position(outcome(read_record<AskRecord>(
                replace(kThirteen, R"({"type":"user","id":"u1"})", R"({"id":"u1"})")))),
            "missing field `type`");
}

TEST(AskRecord, NestedPartsGainTheirAlwaysWrittenKeys) {
  const std::string parts =
      R"(,"workflow":{"workflow_id":"f1","run_id":"r","step_id":"s","attempt":-1,)"
      R"("items":{"values":[1],"decisions":[{"verdict":"edited"}]},"options":[{"label":"Keep"}]},)"
      R"("activation":{"target":"flow","target_id":"f","version":"v"},)"
      R"("continuation":{"conversation_id":"c1","model":"m"})";
  const std::string written = outcome(read_record<AskRecord>(with_extra(parts)));
  EXPECT_NE(written.find(R"("continuation":{"conversation_id":"c1","turn_agent":null,"model":"m",)"
                         R"("principal_type":"user","api_key_id":null,"fail_on_expiry":false})"),
            std::string::npos)
      << written;
  EXPECT_NE(written.find(R"("resolved_at":null,"workflow":{"workflow_id":"f1","run_id":"r","step_id":"s",)"
                         R"("attempt":-1,"answerers":[],"details":null,"files":[],"review":null,"review_schema":null,)"
                         R"("value":null,"edited":false,"test":false,"items":{"values":[1],"label":null,"edit":[],)"
                         R"("schema":null,"decisions":[{"verdict":"edited","value":null}]},"options":[{"label":"Keep"}]},)"
                         R"("activation":{"target":"flow","target_id":"f","version":"v","needs_admin":[],"reach":[],)"
                         R"("changes":{"added":0,"removed":0,"modified":0},"superseded":false}})"),
            std::string::npos)
      << written;
}

TEST(AskRecord, PeopleItConcerns) {
  auto ask = read_record<AskRecord>(
      with_extra(R"(,"user_id":"u1","workflow":{"workflow_id":"f","run_id":"r","step_id":"s","attempt":1,)"
                 R"("answerers":["u2","u1","u3"]})"));
  ASSERT_TRUE(ask);
  EXPECT_EQ(ask_person_ids(*ask), (std::vector<std::string>{"u1", "u2", "u3"}));
  ask->acting_for = ActorRef{ActorKind::Agent, "u9"};
  ask->user_id.reset();
  ask->workflow.reset();
  EXPECT_TRUE(ask_person_ids(*ask).empty());
}

}  // namespace
}  // namespace rux

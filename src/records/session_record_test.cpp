#include "records/session_record.hpp"

#include <gtest/gtest.h>

#include "base/crypto.hpp"
#include "base/random.hpp"

namespace rux {
namespace {

template <class T>
std::string outcome(const RecordResult<T>& r) {
  return r ? write_record(*r) : r.error().message;
}

const std::string kHash = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

const std::string kFull =
    R"({"token_hash":")" + kHash + R"(","user_id":"u1","organisation_id":"org-1","subject":"sub-1",)"
    R"("refresh_token_enc":"bm9uY2Vub25jZQ-_x","id_token_enc":"aWQ","auth_method":"oidc",)"
    R"("created_at":"2024-05-01T09:30:00Z","expires_at":"2024-05-31T09:30:00Z","checked_at":"2024-05-02T00:00:00.001Z",)"
    R"("reauthenticated_at":"2024-05-01T10:00:00.500Z"})";

const std::string kLocal =
    R"({"token_hash":")" + kHash + R"(","user_id":"u1","organisation_id":"local","subject":"",)"
    R"("refresh_token_enc":null,"id_token_enc":null,"auth_method":"local","created_at":"2024-05-01T09:30:00Z",)"
    R"("expires_at":"2024-05-31T09:30:00Z","checked_at":"2024-05-01T09:30:00Z","reauthenticated_at":null})";

TEST(SessionRecord, StoredTexts) {
  EXPECT_EQ(outcome(read_record<SessionRecord>(kFull)), kFull);
  EXPECT_EQ(outcome(read_record<SessionRecord>(kLocal)), kLocal);
  // The three optional keys may be absent.
  const std::string minimal =
      R"({"token_hash":")" + kHash + R"(","user_id":"u1","organisation_id":"local","subject":"","auth_method":"local",)"
      R"("created_at":"2024-05-01T09:30:00Z","expires_at":"2024-05-31T09:30:00Z","checked_at":"2024-05-01T09:30:00Z"})";
  EXPECT_EQ(outcome(read_record<SessionRecord>(minimal)), kLocal);
  // The array form may leave off `reauthenticated_at` alone.
  const std::string head = R"(")" + kHash + R"(","u1","local","",null,null,"local","2024-05-01T09:30:00Z",)"
                           R"("2024-05-31T09:30:00Z","2024-05-01T09:30:00Z")";
  EXPECT_EQ(outcome(read_record<SessionRecord>("[" + head + "]")), kLocal);
  EXPECT_EQ(outcome(read_record<SessionRecord>("[" + head + ",null]")), kLocal);
  const std::string without_tokens = R"([")" + kHash + R"(","u1","local","","local","2024-05-01T09:30:00Z",)"
                                     R"("2024-05-31T09:30:00Z","2024-05-01T09:30:00Z","2024-05-01T10:00:00Z"])";
  EXPECT_EQ(outcome(read_record<SessionRecord>(without_tokens)),
            "invalid length 9, expected struct SessionRecord with 11 elements at line 1 column " +
                std::to_string(without_tokens.size()));
}

TEST(SessionRecord, RequiredKeys) {
  for (std::string_view key : {R"("subject":"",)", R"("auth_method":"local",)"}) {
    std::string text = kLocal;
    text.erase(text.find(key), key.size());
    const std::string name(key.substr(1, key.find('"', 1) - 1));
    EXPECT_EQ(outcome(read_record<SessionRecord>(text)),
              "missing field `" + name + "` at line 1 column " + std::to_string(text.size()));
  }
  std::string text = kLocal;
  text.replace(text.find(R"("subject":"")"), 12, R"("subject":null)");
  EXPECT_EQ(outcome(read_record<SessionRecord>(text)),
            "invalid type: null, expected a string at line 1 column " +
                std::to_string(text.find(R"("subject":null)") + 14));
  text = kLocal;
  text.replace(text.find(R"("auth_method":"local")"), 21, R"("auth_method":"carrier pigeon")");
  EXPECT_TRUE(read_record<SessionRecord>(text));
}

TEST(SessionRecord, TokenHashAndLocalSession) {
  EXPECT_EQ(session_token_hash("abc"), kHash);
  EXPECT_NE(session_token_hash("abd"), kHash);

  SeededRandom random(7);
  const Timestamp now{1'714'555'800, 123'000'000};
  const MintedSession s = mint_local_owner_session(random, now, "owner-1", "local-org");
  EXPECT_EQ(s.token.size(), 43u);
  EXPECT_EQ(s.token.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  EXPECT_EQ(s.record.token_hash, hex_lower(sha256(s.token)));
  EXPECT_EQ(s.record.auth_method, "local");
  EXPECT_EQ(s.record.subject, "");
  EXPECT_EQ(s.record.created_at, now);
  EXPECT_EQ(s.record.checked_at, now);
  EXPECT_EQ(s.record.expires_at, now.plus_seconds(2'592'000));
  EXPECT_FALSE(s.record.refresh_token_enc || s.record.id_token_enc || s.record.reauthenticated_at);
  // The token itself appears nowhere in the stored form.
  EXPECT_EQ(write_record(s.record).find(s.token), std::string::npos);
  EXPECT_NE(mint_local_owner_session(random, now, "owner-1", "local-org").token, s.token);
}

}  // namespace
}  // namespace rux

#include "records/session_record.hpp"

#include <gtest/gtest.h>

#include "base/crypto.hpp"
#include "base/random.hpp"
#include "records/testing/stored_texts.hpp"

namespace rux {
namespace {

using testing::kSessionHash;
using testing::kSessionLocal;

// Any text is an authentication method: the stored form does not judge it.
TEST(SessionRecord, AuthMethodIsFreeText) {
  auto session = read_record<SessionRecord>(
      testing::replace(kSessionLocal, R"("auth_method":"local")", R"("auth_method":"carrier pigeon")"));
  ASSERT_TRUE(session) << session.error().message;
  EXPECT_EQ(session->auth_method, "carrier pigeon");
}

TEST(SessionRecord, TokenHashAndLocalSession) {
  EXPECT_EQ(session_token_hash("abc"), kSessionHash);
  EXPECT_NE(session_token_hash("abd"), kSessionHash);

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

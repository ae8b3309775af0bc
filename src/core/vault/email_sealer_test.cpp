#include "core/vault/email_sealer.hpp"

#include <gtest/gtest.h>

#include "base/random.hpp"
#include "base/record_codec.hpp"
#include "proto/outbox_event.hpp"

namespace rux {
namespace {

TEST(InstallationEmailSealer, PendingEmailOpensOnlyBesideItsId) {
  const AesGcmKey key = *AesGcmKey::from_bytes(std::string(32, '\x07'));
  const InstallationEmailSealer sealer(key, std::make_shared<SeededRandom>(3));
  auto clock = std::make_shared<ManualClock>();
  const events::EventStamper stamper{clock,
                                     std::make_shared<UuidV7Generator>(clock, std::make_shared<SeededRandom>(4))};
  const std::string request = R"({"template":"invite","locale":"en","to":"a@example.com"})";

  auto first = events::build_email_requested(stamper, sealer, "u1", "o1", std::nullopt, "mail-1", "invite", request);
  auto second = events::build_email_requested(stamper, sealer, "u1", "o1", std::nullopt, "mail-1", "invite", request);
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(first->email && second->email);
  EXPECT_NE(first->email->sealed, second->email->sealed);
  EXPECT_EQ(first->email->sealed.find(request), std::string::npos);
  EXPECT_EQ(write_record(*first).find("a@example.com"), std::string::npos);

  EXPECT_EQ(open_sealed(key, first->email->sealed, "mail-1"), request);
  EXPECT_EQ(open_sealed(key, second->email->sealed, "mail-1"), request);
  EXPECT_EQ(open_sealed(key, first->email->sealed, "mail-2"), std::unexpected(kDecryptionFailed));
}

}  // namespace
}  // namespace rux

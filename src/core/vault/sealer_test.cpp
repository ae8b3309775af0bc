#include "core/vault/sealer.hpp"

#include <gtest/gtest.h>

#include "base/random.hpp"
#include "base/record_codec.hpp"
#include "base/uuid.hpp"
#include "proto/event_envelope.hpp"
#include "proto/event_messages.hpp"
#include "proto/outbox_event.hpp"
#include "records/enums.hpp"

namespace rux::vault {
namespace {

Sealer sealer_of(char fill, std::uint64_t seed = 1) {
  return *Sealer::from_bytes(std::string(32, fill), std::make_shared<SeededRandom>(seed));
}

TEST(Sealer, SealedTextsOpenOnlyWithTheirKeyAndAssociatedText) {
  const Sealer sealer = sealer_of('\x01');
  const Sealer other = sealer_of('\x02');

  auto empty = seal_secret(sealer, "", "ctx");
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->size(), 38u);  // 28 bytes: nonce and tag only
  EXPECT_EQ(open_sealed(sealer, *empty, "ctx"), "");

  auto first = seal_secret(sealer, "secret", "ctx");
  auto second = seal_secret(sealer, "secret", "ctx");
  ASSERT_TRUE(first && second);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(open_sealed(sealer, *second, "ctx"), "secret");

  std::string altered = *first;
  altered[20] = altered[20] == 'A' ? 'B' : 'A';
  struct Case {
    const char* name;
    const Sealer* sealer;
    std::string text;
    std::string_view associated;
    std::string_view error;
  };
  const Case cases[] = {
      {"other associated text", &sealer, *first, "other", kDecryptionFailed},
      {"other key", &other, *first, "ctx", kDecryptionFailed},
      {"one character changed", &sealer, altered, "ctx", kDecryptionFailed},
      {"three bytes", &sealer, "AAAA", "ctx", kCiphertextTooShort},
      {"twenty bytes", &sealer, base64url_encode(std::string(20, 'x')), "ctx", kDecryptionFailed},
      {"padding", &sealer, *first + "=", "ctx", kNotBase64Url},
      {"plus sign", &sealer, "+" + first->substr(1), "ctx", kNotBase64Url},
      {"slash", &sealer, "/" + first->substr(1), "ctx", kNotBase64Url},
  };
  for (const auto& c : cases) EXPECT_EQ(open_sealed(*c.sealer, c.text, c.associated), std::unexpected(c.error)) << c.name;
  EXPECT_TRUE(seal_no_longer_opens(open_sealed(other, *first, "ctx").error()));
  EXPECT_FALSE(seal_no_longer_opens(kCiphertextTooShort));
}

TEST(Sealer, PlaceholderIdsAreStablePerKeyAndInput) {
  const Sealer sealer = sealer_of('\x01');
  const std::string id = placeholder_id(sealer, "chat", ChatPlatform::Slack, "T1", "C1");
  // Worked out independently (HMAC-SHA-256 in another language): the labels and the
  // message layout are stored in every id already handed out.
  EXPECT_EQ(id, "91197713-5c37-4478-a826-4ffbfc99481d");
  EXPECT_EQ(placeholder_id(sealer_of('\x01', 99), "chat", ChatPlatform::Slack, "T1", "C1"), id);
  const auto parsed = Uuid::parse(id);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->version(), 4);
  EXPECT_EQ(parsed->bytes[8] & 0xC0, 0x80);
  EXPECT_EQ(parsed->to_string(), id);
  for (const auto& other : {placeholder_id(sealer_of('\x02'), "chat", ChatPlatform::Slack, "T1", "C1"),
                            placeholder_id(sealer, "chat", ChatPlatform::Teams, "T1", "C1"),
                            placeholder_id(sealer, "chat", ChatPlatform::Slack, "T1:C1", ""),
                            placeholder_id(sealer, "erasure", ChatPlatform::Slack, "T1", "C1")})
    EXPECT_NE(other, id);
}

TEST(Sealer, EmailJobPayloadIsWrittenInItsFixedForm) {
  EmailJobPayload payload{.template_key = "share-link",
                          .locale = "de",
                          .to = "a@example.com",
                          .recipient_name = std::nullopt,
                          .organisation_id = "o1",
                          .vars = {{"link", "https://x/s/\"q\""}, {"app", "Notes"}},
                          .dates = {{"expires_at", Timestamp{1'700'000'000, 5}}},
                          .time_zone = std::nullopt};
  EXPECT_EQ(write_email_job_payload(payload),
            R"({"template":"share-link","locale":"de","to":"a@example.com","recipient_name":null,)"
            R"("organisation_id":"o1","vars":{"app":"Notes","link":"https://x/s/\"q\""},)"
            R"("dates":{"expires_at":"2023-11-14T22:13:20.000000005Z"}})");
  payload.recipient_name = "Ann";
  payload.time_zone = "Europe/Vienna";
  payload.vars.clear();
  payload.dates.clear();
  EXPECT_EQ(write_email_job_payload(payload),
            R"({"template":"share-link","locale":"de","to":"a@example.com","recipient_name":"Ann",)"
            R"("organisation_id":"o1","vars":{},"dates":{},"time_zone":"Europe/Vienna"})");
}

TEST(Sealer, PendingEmailOpensOnlyBesideItsId) {
  const Sealer sealer = sealer_of('\x07', 3);
  auto clock = std::make_shared<ManualClock>();
  const events::EventStamper stamper{clock,
                                     std::make_shared<UuidV7Generator>(clock, std::make_shared<SeededRandom>(4))};
  const EmailJobPayload payload{.template_key = "invite", .locale = "en", .to = "a@example.com", .organisation_id = "o1"};
  const EmailEventContext context{&stamper, "u1", "o1", std::nullopt};

  auto first = seal_email_payload(sealer, "mail-1", context, "invite", payload);
  auto second = seal_email_payload(sealer, "mail-1", context, "invite", payload);
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(first->email && second->email);
  EXPECT_EQ(first->email->id, "mail-1");
  EXPECT_NE(first->email->sealed, second->email->sealed);
  EXPECT_EQ(write_record(*first).find("a@example.com"), std::string::npos);

  const std::string request = write_email_job_payload(payload);
  EXPECT_EQ(open_sealed(sealer, first->email->sealed, "mail-1"), request);
  EXPECT_EQ(open_sealed(sealer, second->email->sealed, "mail-1"), request);
  EXPECT_EQ(open_sealed(sealer, first->email->sealed, "mail-2"), std::unexpected(kDecryptionFailed));

  auto envelope = events::EventEnvelope::decode(first->payload);
  ASSERT_TRUE(envelope);
  const auto* requested = envelope->payload.get<events::EmailRequested>();
  ASSERT_TRUE(requested);
  EXPECT_EQ(requested->email_id, "mail-1");
  EXPECT_EQ(requested->template_, "invite");
}

}  // namespace
}  // namespace rux::vault

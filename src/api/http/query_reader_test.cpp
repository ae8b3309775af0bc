#include "api/http/query_reader.hpp"

#include <gtest/gtest.h>

#include "api/http/callback_queries.hpp"

namespace rux::http {
namespace {

template <class T>
Result<T> read(std::string_view target) {
  return read_query<T>(*Request::make("GET", target));
}

TEST(QueryReader, ReadsKnownKeysAndIgnoresTheRest) {
  auto q = read<CallbackQuery>("/cb?code=a%20b&state=s+1&other=x&Code=y");
  ASSERT_TRUE(q);
  EXPECT_EQ(*q, (CallbackQuery{.code = "a b", .state = "s 1", .error = std::nullopt}));
  EXPECT_EQ(*read<CallbackQuery>("/cb"), CallbackQuery{});

  auto consent = read<ConsentCallbackQuery>("/cb?admin_consent=True&tenant=t1&error_subcode=cancel");
  ASSERT_TRUE(consent);
  EXPECT_EQ(consent->admin_consent, "True");
  EXPECT_EQ(consent->tenant, "t1");
  EXPECT_EQ(consent->error_subcode, "cancel");
  EXPECT_EQ(read<PlatformWorkspaceQuery>("/x?platform_workspace_id=T123")->platform_workspace_id, "T123");
}

TEST(QueryReader, RefusesDuplicatesAndUnknownVariants) {
  auto expect_refused = [](const AppError& error, std::string_view failure) {
    EXPECT_EQ(error.status, 400);
    EXPECT_EQ(error.code, "invalid_query");
    EXPECT_EQ(error.message, "Failed to deserialize query string: " + std::string(failure));
  };
  expect_refused(read<CallbackQuery>("/cb?state=a&code=c&state=b").error(), "duplicate field `state`");
  expect_refused(read<DownloadQuery>("/dl?disposition=download").error(),
                 "unknown variant `download`, expected `attachment` or `inline`");
  // A key of no field may repeat.
  EXPECT_TRUE(read<CallbackQuery>("/cb?x=1&x=2"));
}

TEST(QueryReader, DownloadDisposition) {
  EXPECT_EQ(read<DownloadQuery>("/dl?disposition=attachment&file_id=f1")->disposition, Disposition::Attachment);
  EXPECT_EQ(read<DownloadQuery>("/dl?disposition=inline")->disposition, Disposition::Inline);
  EXPECT_EQ(read<DownloadQuery>("/dl?file_id=f1")->disposition, std::nullopt);
}

}  // namespace
}  // namespace rux::http

// The records of conversations, chat messages, the queue, asks, files and people
// through the shared cases of base/testing/record_table.hpp; the texts are in
// records/testing/feature_stored_texts.hpp. The participant record, which has no array
// form and reads `null` as false in `notify_new_posts`, keeps its round trip in
// people_records_test.cpp.
#include "records/testing/feature_stored_texts.hpp"

namespace rux::testing {
namespace {

using FeatureRecords = ::testing::Types<ConversationRecord, ChatOrigin, ReplyStats, StoredMessage, ForkRecord, ForkTail, FeedbackRecord, ChatMessage, ActorRef, FileRef, MessageQuote, ChatThinking, PlatformMemberRecord, ChatTarget, MessageContext, QueuedMessageRecord, QueuedMessage, AskRecord, WorkflowAsk, AskItemList, ItemDecision, AskOptionEffect, ActivationAsk, LocalisedText, ActivationChanges, AskContinuation, AgentMuteRecord, FolderRecord, FileRecord, FileVersionRecord, PendingScan, TrashRecord, PendingObject, EntryRow, NotificationRecord, WorkflowNotice, PushSubscriptionRecord, DataExportRecord, AuditRecord>;
INSTANTIATE_TYPED_TEST_SUITE_P(FeatureRecords, StoredRecord, FeatureRecords, RecordName);

}  // namespace
}  // namespace rux::testing

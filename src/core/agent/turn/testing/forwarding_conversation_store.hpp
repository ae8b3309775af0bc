// A ConversationStore that hands every call to another; tests override the one
// operation they make fail or wait. Tests only.
#pragma once

#include <memory>

#include "core/store/conversation_store.hpp"

namespace rux::turn::testing {

class ForwardingConversationStore : public store::ConversationStore {
 public:
  explicit ForwardingConversationStore(std::shared_ptr<store::ConversationStore> inner) : in_(std::move(inner)) {}
  template <class T>
  using R = store::StoreResult<T>;
  using sv = std::string_view;
  R<void> create_conversation(const ConversationRecord& c, std::span<const OutboxEvent> e) override {
    return in_->create_conversation(c, e);
  }
  R<std::optional<ConversationRecord>> get_conversation(sv o, sv id) override { return in_->get_conversation(o, id); }
  R<store::Page<ConversationRecord>> list_space_conversations(sv o, sv w, sv u, const store::PageRequest& p) override {
    return in_->list_space_conversations(o, w, u, p);
  }
  R<std::vector<ConversationRecord>> list_space_conversations_pinned_first(
      sv o, sv w, sv u, const std::optional<store::ConversationListAfter>& a, std::uint32_t l) override {
    return in_->list_space_conversations_pinned_first(o, w, u, a, l);
  }
  R<std::vector<ConversationRecord>> list_user_conversations(sv o, sv u) override {
    return in_->list_user_conversations(o, u);
  }
  R<void> put_conversation(const ConversationRecord& c) override { return in_->put_conversation(c); }
  R<void> set_reply_stats(sv o, sv id, const ReplyStats& s) override { return in_->set_reply_stats(o, id, s); }
  R<bool> clear_conversation_agent(sv o, sv id, sv a) override { return in_->clear_conversation_agent(o, id, a); }
  R<void> append_message(sv o, sv c, const StoredMessage& m) override { return in_->append_message(o, c, m); }
  R<std::optional<StoredMessage>> last_message(sv o, sv c) override { return in_->last_message(o, c); }
  R<std::vector<StoredMessage>> list_messages(sv o, sv c) override { return in_->list_messages(o, c); }
  R<std::optional<store::MessageAtSeq>> message_at_seq(sv o, sv c, std::int64_t s) override {
    return in_->message_at_seq(o, c, s);
  }
  R<std::vector<StoredMessage>> list_last_messages(sv o, sv c, std::uint32_t n) override {
    return in_->list_last_messages(o, c, n);
  }
  R<std::vector<StoredMessage>> list_first_messages(sv o, sv c, std::uint32_t n) override {
    return in_->list_first_messages(o, c, n);
  }
  R<std::optional<store::StoredClaim>> start_run(sv o, sv c, const store::StoredClaim& claim) override {
    return in_->start_run(o, c, claim);
  }
  R<void> delete_run(sv o, sv c, sv r) override { return in_->delete_run(o, c, r); }
  R<void> delete_run_if_unchanged(sv o, sv c, const store::StoredClaim& read) override {
    return in_->delete_run_if_unchanged(o, c, read);
  }
  R<bool> renew_run(sv o, sv c, sv r) override { return in_->renew_run(o, c, r); }

 protected:
  std::shared_ptr<store::ConversationStore> in_;
};

}  // namespace rux::turn::testing

// Taking an uploaded body into blob storage.
//
// An upload is admitted before any byte is read (its declared length within the limit,
// a free slot among the uploader's concurrent uploads), then recorded as a pending
// object, then streamed into the blob store under its new key while it is counted,
// hashed and its first bytes kept for typing. The blob store moves the object into place
// only when the body had exactly its declared length. The caller commits the receipt
// and then forgets the pending object, or discards the upload when the commit fails.
// A pending object left behind (a crash, a storage failure) can be found by day and
// cleaned up.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/app_error.hpp"
#include "core/blob/blob_store.hpp"
#include "core/domain/files/files_state.hpp"
#include "records/file_records.hpp"

namespace rux {

namespace store {
class ContentStore;
}

// One upload in progress for as long as it lives.
class UploadSlot {
 public:
  UploadSlot(UploadSlot&& other) noexcept = default;
  UploadSlot& operator=(UploadSlot&&) = delete;
  UploadSlot(const UploadSlot&) = delete;
  ~UploadSlot();

 private:
  friend Result<UploadSlot> acquire_upload_slot(std::uint32_t, const std::shared_ptr<UploadCounter>&,
                                                std::string_view);
  UploadSlot(std::shared_ptr<UploadCounter> counter, std::string uploader)
      : counter_(std::move(counter)), uploader_(std::move(uploader)) {}
  std::shared_ptr<UploadCounter> counter_;
  std::string uploader_;
};

struct UploadReceipt {
  PendingObject pending;
  std::string sha256;  // 64 lower-case hexadecimal digits
  std::string content_type;
  std::uint64_t size = 0;
};

// The declared length, or 411 `length_required` without one, or 413 `file_too_large`
// (details {"max_bytes"}) over `limit`.
[[nodiscard]] Result<std::uint64_t> check_upload_length(std::uint64_t limit, std::optional<std::uint64_t> declared);

// A slot for `uploader`, or 429 `too_many_uploads` while it holds `limit` already.
[[nodiscard]] Result<UploadSlot> acquire_upload_slot(std::uint32_t limit, const std::shared_ptr<UploadCounter>& counter,
                                                     std::string_view uploader);

// The length check, then the slot.
struct AdmittedUpload {
  UploadSlot slot;
  std::uint64_t declared_length;
};
[[nodiscard]] Result<AdmittedUpload> admit_upload_unmetered(const FilesSettings& settings,
                                                            const std::shared_ptr<UploadCounter>& counter,
                                                            std::optional<std::uint64_t> declared,
                                                            std::string_view uploader);

// Records `pending`, streams `body` into `blobs` under its key and answers what was
// stored, typed by its first bytes and `name`. A body shorter or longer than `declared`,
// or one that fails, answers 400 `upload_incomplete` and leaves neither the object nor
// its pending record; any other storage failure answers 503 `storage_unavailable` and
// keeps the pending record. Blocking.
[[nodiscard]] Result<UploadReceipt> files_receive_upload(store::ContentStore& content, blob::BlobStore& blobs,
                                                         const PendingObject& pending, std::string_view name,
                                                         blob::BlobBodyPtr body, std::uint64_t declared);

// After a commit: the object is named by a version now. Failures are swallowed.
void forget_pending_object(store::ContentStore& content, std::string_view object_key);

// After a failed commit: deletes the object, then its pending record; when the object
// can't be deleted the record stays so the object can still be found. Failures are
// swallowed.
void discard_upload(store::ContentStore& content, blob::BlobStore& blobs, std::string_view object_key);

}  // namespace rux

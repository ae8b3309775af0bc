#include "core/domain/files/upload.hpp"

#include <boost/json.hpp>

#include "base/crypto.hpp"
#include "core/domain/files/download.hpp"
#include "core/domain/files/typing.hpp"
#include "core/store/content_store.hpp"
#include "core/store/store_error.hpp"

namespace rux {
namespace {

AppError upload_incomplete() {
  return AppError::make(400, "upload_incomplete",
                        "the upload ended before Content-Length bytes arrived, or sent more");
}

// What passes through an upload's body: its count, its hash and its first bytes.
struct Inspection {
  Sha256Stream hash;
  std::uint64_t count = 0;
  std::string head;
};

class InspectedBody final : public blob::BlobBody {
 public:
  InspectedBody(blob::BlobBodyPtr inner, Inspection& seen) : inner_(std::move(inner)), seen_(seen) {}

  std::optional<blob::BodyChunk> next() override {
    auto chunk = inner_->next();
    if (chunk && *chunk) {
      std::string_view bytes = (*chunk)->view();
      seen_.count += bytes.size();
      seen_.hash.update(bytes);
      if (seen_.head.size() < kTypingHeadBytes) {
        seen_.head.append(bytes.substr(0, kTypingHeadBytes - seen_.head.size()));
      }
    }
    return chunk;
  }

 private:
  blob::BlobBodyPtr inner_;
  Inspection& seen_;
};

}  // namespace

bool UploadCounter::try_add(std::string_view uploader, std::uint32_t limit) {
  std::lock_guard lock(mu_);
  auto it = counts_.try_emplace(std::string(uploader), 0).first;
  if (it->second >= limit) return false;
  ++it->second;
  return true;
}

void UploadCounter::remove(std::string_view uploader) {
  std::lock_guard lock(mu_);
  auto it = counts_.find(uploader);
  if (it == counts_.end()) return;
  if (it->second <= 1) {
    counts_.erase(it);
  } else {
    --it->second;
  }
}

std::uint32_t UploadCounter::running(std::string_view uploader) const {
  std::lock_guard lock(mu_);
  auto it = counts_.find(uploader);
  return it == counts_.end() ? 0 : it->second;
}

UploadSlot::~UploadSlot() {
  if (counter_) counter_->remove(uploader_);  // none when moved from
}

Result<std::uint64_t> check_upload_length(std::uint64_t limit, std::optional<std::uint64_t> declared) {
  if (!declared) return std::unexpected(AppError::make(411, "length_required", "uploads need a Content-Length"));
  if (*declared <= limit) return *declared;
  return std::unexpected(
      AppError::make(413, "file_too_large", "files can have at most " + std::to_string(limit) + " bytes")
          .with_details(boost::json::object{{"max_bytes", limit}}));
}

Result<UploadSlot> acquire_upload_slot(std::uint32_t limit, const std::shared_ptr<UploadCounter>& counter,
                                       std::string_view uploader) {
  if (!counter->try_add(uploader, limit)) {
    return std::unexpected(AppError::make(429, "too_many_uploads", "wait for your other uploads to finish"));
  }
  return UploadSlot(counter, std::string(uploader));
}

Result<AdmittedUpload> admit_upload_unmetered(const FilesSettings& settings,
                                              const std::shared_ptr<UploadCounter>& counter,
                                              std::optional<std::uint64_t> declared, std::string_view uploader) {
  auto length = check_upload_length(settings.max_upload_bytes, declared);
  if (!length) return std::unexpected(std::move(length.error()));
  auto slot = acquire_upload_slot(settings.max_concurrent_uploads, counter, uploader);
  if (!slot) return std::unexpected(std::move(slot.error()));
  return AdmittedUpload{std::move(*slot), *length};
}

Result<UploadReceipt> files_receive_upload(store::ContentStore& content, blob::BlobStore& blobs,
                                           const PendingObject& pending, std::string_view name,
                                           blob::BlobBodyPtr body, std::uint64_t declared) {
  if (auto put = content.put_pending_object(pending); !put) {
    return std::unexpected(store::store_error_to_app_error(std::move(put.error())));
  }
  Inspection seen;
  auto stored = blobs.put(pending.object_key, std::make_unique<InspectedBody>(std::move(body), seen), declared);
  if (!stored) {
    auto kind = stored.error().kind();
    if (kind == blob::BlobError::Kind::LengthMismatch || kind == blob::BlobError::Kind::Body) {
      // The store left nothing under the key; the record would only send a clean-up
      // after an object that was never stored.
      (void)content.delete_pending_object(pending.object_key);
      return std::unexpected(upload_incomplete());
    }
    return std::unexpected(storage_unavailable_error());
  }
  return UploadReceipt{
      .pending = pending,
      .sha256 = hex_lower(seen.hash.finish()),
      .content_type = sniff_content_type(seen.head, name),
      .size = seen.count,
  };
}

void forget_pending_object(store::ContentStore& content, std::string_view object_key) {
  (void)content.delete_pending_object(object_key);
}

void discard_upload(store::ContentStore& content, blob::BlobStore& blobs, std::string_view object_key) {
  if (!blobs.delete_key(object_key)) return;
  (void)content.delete_pending_object(object_key);
}

}  // namespace rux

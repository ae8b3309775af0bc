// What uploads share across requests: the files settings and the count of each
// uploader's running uploads. Kept light: the application state includes it.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace rux {

struct FilesSettings {
  std::optional<std::uint64_t> storage_limit_bytes;  // none: no limit (the desktop)
  std::uint64_t max_upload_bytes = 104'857'600;
  std::uint32_t trash_retention_days = 30;
  std::uint32_t max_concurrent_uploads = 4;
};

// How many uploads each uploader has running; one map behind one mutex, held only to
// read and change one count.
class UploadCounter {
 public:
  // Counts one more upload unless `uploader` runs `limit` already.
  [[nodiscard]] bool try_add(std::string_view uploader, std::uint32_t limit);
  void remove(std::string_view uploader);
  [[nodiscard]] std::uint32_t running(std::string_view uploader) const;

 private:
  mutable std::mutex mu_;
  std::map<std::string, std::uint32_t, std::less<>> counts_;
};

}  // namespace rux

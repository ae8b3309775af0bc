// BlobStore: byte content kept under text keys (file versions, images, exports, run
// files, snapshots, caches). Callers stream a body in, open it again whole or as a byte
// range, copy and delete it, and drop whole key prefixes when their owner is purged.
//
// Two stores stand behind the interface: the file-system store over the data root's
// `blobs` folder (fs_blob_store.hpp), which the desktop uses, and the in-memory store
// (memory_blob_store.hpp). The application state holds one shared handle; callers never
// name the implementation. Every operation is blocking: it runs on the caller's thread.
//
// What both stores promise:
//   - a `put` becomes visible all at once and only once the whole body was taken; a
//     failed `put` leaves the key as it was;
//   - for one key the last `put` or `copy` to complete decides the content, and a
//     reader sees the content before or after a write, never a mixture;
//   - a body handed out by `get` lives on its own and may outlive the call.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rux::blob {

// A run of bytes shared without copying: a view into an immutable buffer that it keeps
// alive. Slices of one buffer share it.
class SharedBytes {
 public:
  SharedBytes() = default;
  explicit SharedBytes(std::string bytes)
      : owner_(std::make_shared<const std::string>(std::move(bytes))), view_(*owner_) {}
  SharedBytes(std::shared_ptr<const std::string> owner, std::size_t offset, std::size_t length)
      : owner_(std::move(owner)), view_(std::string_view(*owner_).substr(offset, length)) {}

  [[nodiscard]] std::string_view view() const { return view_; }
  [[nodiscard]] std::size_t size() const { return view_.size(); }

 private:
  std::shared_ptr<const std::string> owner_;
  std::string_view view_;
};

// One step of a body: bytes, or the text of the input/output error that ends it.
using BodyChunk = std::expected<SharedBytes, std::string>;

// A stream of chunks, pulled by its one consumer, who may drop it at any time; dropping
// it releases what it holds (an open file).
class BlobBody {
 public:
  virtual ~BlobBody() = default;
  // The next chunk; none at the end. After an error chunk the body ends.
  [[nodiscard]] virtual std::optional<BodyChunk> next() = 0;
};
using BlobBodyPtr = std::unique_ptr<BlobBody>;

// A body over chunks already in hand.
[[nodiscard]] BlobBodyPtr body_of_chunks(std::vector<BodyChunk> chunks);
[[nodiscard]] BlobBodyPtr body_of_bytes(std::string bytes);

// Offsets of the first and the last byte wanted, both inclusive.
struct BlobRange {
  std::uint64_t start = 0;
  std::uint64_t end = 0;
  friend bool operator==(const BlobRange&, const BlobRange&) = default;
};

struct BlobObject {
  // The range actually served; none when the whole object is served (also when the
  // range asked for could not be served: the caller decides what to answer).
  std::optional<BlobRange> range;
  BlobBodyPtr body;
  std::uint64_t size = 0;  // of the whole stored object
};

class BlobError {
 public:
  enum class Kind { NotFound, LengthMismatch, Body, Unavailable };

  [[nodiscard]] static BlobError not_found() { return BlobError(Kind::NotFound); }
  [[nodiscard]] static BlobError length_mismatch(std::uint64_t expected, std::uint64_t actual);
  // A body chunk that carried an input/output error.
  [[nodiscard]] static BlobError body(std::string io_error);
  // Any other failure of the back end, its causes outermost first.
  [[nodiscard]] static BlobError unavailable(std::vector<std::string> causes);

  [[nodiscard]] Kind kind() const { return kind_; }
  [[nodiscard]] std::uint64_t expected() const { return expected_; }
  [[nodiscard]] std::uint64_t actual() const { return actual_; }
  // "object not found"; "the body had {actual} bytes, not the {expected} announced";
  // "reading the body failed: {error}"; "object storage is unavailable: {causes joined
  // by ': '}".
  [[nodiscard]] std::string text() const;

  friend bool operator==(const BlobError&, const BlobError&) = default;

 private:
  explicit BlobError(Kind kind) : kind_(kind) {}
  Kind kind_;
  std::uint64_t expected_ = 0;
  std::uint64_t actual_ = 0;
  std::vector<std::string> causes_;
};

template <class T>
using BlobResult = std::expected<T, BlobError>;

class BlobStore {
 public:
  virtual ~BlobStore() = default;

  // Reads `body` to its end and stores it under `key`, replacing what was there. With
  // `expected_len` the body must hold exactly that many bytes. Answers the bytes stored.
  [[nodiscard]] virtual BlobResult<std::uint64_t> put(std::string_view key, BlobBodyPtr body,
                                                      std::optional<std::uint64_t> expected_len) = 0;
  // The content under `key`, whole or the part `range` asks for (serve_range below).
  // NotFound when nothing is stored there.
  [[nodiscard]] virtual BlobResult<BlobObject> get(std::string_view key, std::optional<BlobRange> range) = 0;
  // Gives `to` the content of `from`; NotFound when nothing is stored under `from`.
  [[nodiscard]] virtual BlobResult<void> copy(std::string_view from, std::string_view to) = 0;
  // Removes the content under `key`; a key with no content is no error.
  [[nodiscard]] virtual BlobResult<void> delete_key(std::string_view key) = 0;
  // Removes every blob whose key begins with `prefix`, as plain text: "a/b" takes a/b/c
  // and a/bc alike, a folder is meant by ending the prefix with '/'. Answers how many.
  [[nodiscard]] virtual BlobResult<std::uint64_t> delete_prefix(std::string_view prefix) = 0;
  // What purges call; the same as delete_prefix in both stores.
  [[nodiscard]] BlobResult<std::uint64_t> purge_prefix(std::string_view prefix) { return delete_prefix(prefix); }
};

// --- shared by the stores

// Where to start and how much to serve of an object of `size` bytes. A range is served
// when start <= end and start < size, clamped to the object's last byte; otherwise the
// whole object is served and `range` stays none.
struct ServedRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::optional<BlobRange> range;
};
[[nodiscard]] ServedRange serve_range(std::uint64_t size, std::optional<BlobRange> asked);

// The running count of a put's body against its announced length.
class LengthCheck {
 public:
  explicit LengthCheck(std::optional<std::uint64_t> expected) : expected_(expected) {}
  // Counts a chunk; LengthMismatch once the count passes the announced length (that
  // chunk must not be stored).
  [[nodiscard]] BlobResult<void> add(std::uint64_t chunk_bytes);
  // At the end of the body: LengthMismatch unless the count is the announced length.
  [[nodiscard]] BlobResult<void> finish() const;
  [[nodiscard]] std::uint64_t count() const { return count_; }

 private:
  std::optional<std::uint64_t> expected_;
  std::uint64_t count_ = 0;
};

// At most `limit` bytes from the start of `body`; the rest is dropped unread. The first
// chunk is taken even with a limit of 0. An error chunk is answered as its text.
[[nodiscard]] std::expected<std::string, std::string> read_body_prefix(BlobBodyPtr body, std::uint64_t limit);

// The content of a stored record's blob (a file version names it in `object_key`).
template <class Record>
[[nodiscard]] BlobResult<BlobObject> open_blob_content(BlobStore& store, const Record& record,
                                                       std::optional<BlobRange> range) {
  return store.get(record.object_key, range);
}

}  // namespace rux::blob

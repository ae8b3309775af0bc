// Where the model provider key is kept: the Secret Service of the desktop session
// (through libsecret), or, on a machine where none runs, a credentials file of mode
// 0600 in the data folder. Tests use the in-memory store.
//
// An entry is found by the application identifier (the service) and an account name.
// Errors are the store's own texts; they never carry a secret.
#pragma once

#include <expected>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace rux::local {

class SecureStorage {
 public:
  virtual ~SecureStorage() = default;
  // None when the store has no such entry.
  [[nodiscard]] virtual std::expected<std::optional<std::string>, std::string> get(std::string_view account) = 0;
  // Replaces an existing entry.
  [[nodiscard]] virtual std::expected<void, std::string> set(std::string_view account, std::string_view secret) = 0;
  // Succeeds also when there was no entry.
  [[nodiscard]] virtual std::expected<void, std::string> remove(std::string_view account) = 0;
};

class MemoryStorage final : public SecureStorage {
 public:
  std::expected<std::optional<std::string>, std::string> get(std::string_view account) override;
  std::expected<void, std::string> set(std::string_view account, std::string_view secret) override;
  std::expected<void, std::string> remove(std::string_view account) override;

  // Makes every later operation fail with `error` (none: work again).
  void fail_with(std::optional<std::string> error);

 private:
  std::mutex mu_;
  std::map<std::string, std::string, std::less<>> entries_;
  std::optional<std::string> failure_;
};

// A JSON object of account to secret in one file, created with mode 0600 and replaced
// whole (written beside it, then renamed) at each change.
class FileStorage final : public SecureStorage {
 public:
  explicit FileStorage(std::filesystem::path path) : path_(std::move(path)) {}
  std::expected<std::optional<std::string>, std::string> get(std::string_view account) override;
  std::expected<void, std::string> set(std::string_view account, std::string_view secret) override;
  std::expected<void, std::string> remove(std::string_view account) override;

 private:
  std::expected<std::map<std::string, std::string, std::less<>>, std::string> read() const;
  std::expected<void, std::string> write(const std::map<std::string, std::string, std::less<>>& entries) const;

  std::filesystem::path path_;
  std::mutex mu_;
};

inline constexpr std::string_view kCredentialsFileName = "credentials.json";

struct OpenedStorage {
  std::shared_ptr<SecureStorage> storage;
  std::string description;  // which store is in use, for the start-up's log line
};

// The Secret Service under `service` when the session has one running; else the
// credentials file in `data_folder`.
[[nodiscard]] OpenedStorage open_credential_store(std::string_view service, const std::filesystem::path& data_folder);

}  // namespace rux::local

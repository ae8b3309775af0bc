#include "local/credential_store.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <boost/json.hpp>
#include <libsecret/secret.h>

#include "base/json_writer.hpp"

namespace rux::local {

// --- in memory -------------------------------------------------------------------------

std::expected<std::optional<std::string>, std::string> MemoryStorage::get(std::string_view account) {
  std::lock_guard lock(mu_);
  if (failure_) return std::unexpected(*failure_);
  auto it = entries_.find(account);
  if (it == entries_.end()) return std::optional<std::string>();
  return std::optional<std::string>(it->second);
}

std::expected<void, std::string> MemoryStorage::set(std::string_view account, std::string_view secret) {
  std::lock_guard lock(mu_);
  if (failure_) return std::unexpected(*failure_);
  entries_.insert_or_assign(std::string(account), std::string(secret));
  return {};
}

std::expected<void, std::string> MemoryStorage::remove(std::string_view account) {
  std::lock_guard lock(mu_);
  if (failure_) return std::unexpected(*failure_);
  if (auto it = entries_.find(account); it != entries_.end()) entries_.erase(it);
  return {};
}

void MemoryStorage::fail_with(std::optional<std::string> error) {
  std::lock_guard lock(mu_);
  failure_ = std::move(error);
}

// --- the credentials file --------------------------------------------------------------

std::expected<std::map<std::string, std::string, std::less<>>, std::string> FileStorage::read() const {
  std::map<std::string, std::string, std::less<>> entries;
  std::ifstream in(path_, std::ios::binary);
  if (!in) {
    if (errno == ENOENT) return entries;
    return std::unexpected("couldn't read " + path_.string() + ": " + std::strerror(errno));
  }
  std::stringstream text;
  text << in.rdbuf();
  boost::system::error_code ec;
  const auto value = boost::json::parse(text.str(), ec);
  if (ec || !value.is_object()) return std::unexpected(path_.string() + " is damaged");
  for (const auto& [account, secret] : value.as_object()) {
    if (!secret.is_string()) return std::unexpected(path_.string() + " is damaged");
    entries.emplace(std::string(account), std::string(secret.as_string()));
  }
  return entries;
}

std::expected<void, std::string> FileStorage::write(const std::map<std::string, std::string, std::less<>>& entries) const {
  std::string text = "{";
  bool first = true;
  for (const auto& [account, secret] : entries) {
    if (!first) text += ',';
    first = false;
    append_json_string(text, account);
    text += ':';
    append_json_string(text, secret);
  }
  text += "}";
  std::error_code ec;
  std::filesystem::create_directories(path_.parent_path(), ec);
  if (ec) return std::unexpected("couldn't create " + path_.parent_path().string() + ": " + ec.message());
  // Created for the user alone before a byte of the secret is in it.
  const auto temp = path_.string() + ".tmp";
  const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected("couldn't write " + temp + ": " + std::strerror(errno));
  ::fchmod(fd, 0600);
  std::string_view rest = text;
  while (!rest.empty()) {
    const ssize_t n = ::write(fd, rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      const std::string error = std::strerror(errno);
      ::close(fd);
      ::unlink(temp.c_str());
      return std::unexpected("couldn't write " + temp + ": " + error);
    }
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    ::unlink(temp.c_str());
    return std::unexpected("couldn't write " + temp + ": " + std::strerror(errno));
  }
  if (::rename(temp.c_str(), path_.c_str()) != 0) {
    const std::string error = std::strerror(errno);
    ::unlink(temp.c_str());
    return std::unexpected("couldn't replace " + path_.string() + ": " + error);
  }
  return {};
}

std::expected<std::optional<std::string>, std::string> FileStorage::get(std::string_view account) {
  std::lock_guard lock(mu_);
  auto entries = read();
  if (!entries) return std::unexpected(entries.error());
  auto it = entries->find(account);
  if (it == entries->end()) return std::optional<std::string>();
  return std::optional<std::string>(it->second);
}

std::expected<void, std::string> FileStorage::set(std::string_view account, std::string_view secret) {
  std::lock_guard lock(mu_);
  auto entries = read();
  if (!entries) return std::unexpected(entries.error());
  entries->insert_or_assign(std::string(account), std::string(secret));
  return write(*entries);
}

std::expected<void, std::string> FileStorage::remove(std::string_view account) {
  std::lock_guard lock(mu_);
  auto entries = read();
  if (!entries) return std::unexpected(entries.error());
  auto it = entries->find(account);
  if (it == entries->end()) return {};
  entries->erase(it);
  return write(*entries);
}

// --- the Secret Service ----------------------------------------------------------------

namespace {

const SecretSchema* credential_schema() {
  static const SecretSchema schema = {
      "app.rux.desktop.Credential",
      SECRET_SCHEMA_NONE,
      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"account", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
      0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
  return &schema;
}

std::string take_error(GError* error) {
  std::string text = error && error->message ? error->message : "the Secret Service failed";
  if (error) g_error_free(error);
  return text;
}

class SecretServiceStorage final : public SecureStorage {
 public:
  explicit SecretServiceStorage(std::string service) : service_(std::move(service)) {}

  std::expected<std::optional<std::string>, std::string> get(std::string_view account) override {
    const std::string a(account);
    GError* error = nullptr;
    gchar* secret = secret_password_lookup_sync(credential_schema(), nullptr, &error, "service", service_.c_str(),
                                                "account", a.c_str(), nullptr);
    if (error) return std::unexpected(take_error(error));
    if (!secret) return std::optional<std::string>();
    std::optional<std::string> value(secret);
    secret_password_free(secret);
    return value;
  }

  std::expected<void, std::string> set(std::string_view account, std::string_view secret) override {
    const std::string a(account), s(secret);
    const std::string label = service_ + " " + a;
    GError* error = nullptr;
    secret_password_store_sync(credential_schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), s.c_str(), nullptr,
                               &error, "service", service_.c_str(), "account", a.c_str(), nullptr);
    if (error) return std::unexpected(take_error(error));
    return {};
  }

  std::expected<void, std::string> remove(std::string_view account) override {
    const std::string a(account);
    GError* error = nullptr;
    secret_password_clear_sync(credential_schema(), nullptr, &error, "service", service_.c_str(), "account",
                               a.c_str(), nullptr);
    if (error) return std::unexpected(take_error(error));
    return {};
  }

 private:
  std::string service_;
};

// Whether the session runs a Secret Service. Without a session bus there is none, and
// asking would only try to start one.
bool secret_service_runs() {
  const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (!bus || !*bus) return false;
  GError* error = nullptr;
  SecretService* service = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
  if (error) {
    g_error_free(error);
    return false;
  }
  if (service) g_object_unref(service);
  return service != nullptr;
}

}  // namespace

OpenedStorage open_credential_store(std::string_view service, const std::filesystem::path& data_folder) {
  if (secret_service_runs()) {
    return {std::make_shared<SecretServiceStorage>(std::string(service)), "the Secret Service"};
  }
  const auto path = data_folder / kCredentialsFileName;
  return {std::make_shared<FileStorage>(path), path.string() + " (no Secret Service is running)"};
}

}  // namespace rux::local

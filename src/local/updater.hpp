// Desktop updates in two steps: `check` asks the update server whether a newer release
// exists and keeps what it found; `install` takes it, downloads the release, verifies
// its minisign signature, and only then hands the bytes to the installer.
//
// Nothing reaches the disk or runs before the signature has verified. Addresses are
// https only (the manifest's and the download's alike); a test may open plain http to
// loopback addresses, nothing else. The verification key comes from the application
// context, which takes it from the build's configuration; without one nothing can be
// checked or installed.
//
// `Pending` (the found update) is held only to replace or take its content, never
// across network work, so a check during an install neither waits nor disturbs it.
#pragma once

#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "local/app_context.hpp"

namespace rux::local {

struct FetchResult {
  long status = 0;
  std::string body;
};

// Fetches one address; fails only when no answer came (refused, unreachable, a
// protocol outside what the fetcher allows).
class Fetcher {
 public:
  virtual ~Fetcher() = default;
  [[nodiscard]] virtual std::expected<FetchResult, std::string> get(
      const std::string& url, const std::map<std::string, std::string>& headers) = 0;
};

// Puts a verified release in place.
class Installer {
 public:
  virtual ~Installer() = default;
  [[nodiscard]] virtual std::expected<void, std::string> install(const std::string& release) = 0;
};

struct FoundUpdate {
  std::string version;
  std::string url;
  std::string signature;
  std::string notes;
  std::string pub_date;
};

struct UpdaterSettings {
  std::string endpoint;         // https://<update server>/downloads/latest.json
  SemVer current_version;
  std::string pubkey;           // the context's verification key
  std::string target;           // "linux-x86_64"
  bool allow_loopback_http = false;  // tests only
};

// The target of this build: the operating system and the processor, joined by '-'.
[[nodiscard]] std::string_view update_target();

// True for an https address, or (when allowed) a plain-http address of a loopback host.
[[nodiscard]] bool update_address_allowed(std::string_view url, bool allow_loopback_http);

class Updater {
 public:
  Updater(UpdaterSettings settings, std::shared_ptr<Fetcher> fetcher, std::shared_ptr<Installer> installer);

  // The newer release's version, or none; replaces what an earlier check found.
  [[nodiscard]] std::expected<std::optional<std::string>, std::string> check();
  // Installs the release the last check found; it is taken out whether or not the
  // install succeeds. Success means the program should restart.
  [[nodiscard]] std::expected<void, std::string> install();

 private:
  [[nodiscard]] std::expected<std::optional<FoundUpdate>, std::string> fetch_manifest();

  UpdaterSettings settings_;
  std::shared_ptr<Fetcher> fetcher_;
  std::shared_ptr<Installer> installer_;
  std::mutex pending_mu_;
  std::optional<FoundUpdate> pending_;
};

inline constexpr std::string_view kNoPendingUpdate = "no update is waiting to be installed";

}  // namespace rux::local

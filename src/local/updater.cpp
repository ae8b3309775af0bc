#include "local/updater.hpp"

#include <boost/json.hpp>
#include <boost/url/parse.hpp>

#include "api/http/listener.hpp"
#include "local/minisign.hpp"

namespace rux::local {

std::string_view update_target() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux-unknown";
#endif
}

bool update_address_allowed(std::string_view url, bool allow_loopback_http) {
  auto parsed = boost::urls::parse_absolute_uri(url);
  if (!parsed || parsed->encoded_host().empty()) return false;
  if (parsed->scheme_id() == boost::urls::scheme::https) return true;
  if (!allow_loopback_http || parsed->scheme_id() != boost::urls::scheme::http) return false;
  return http::is_loopback_address(std::string(parsed->host_address()));
}

Updater::Updater(UpdaterSettings settings, std::shared_ptr<Fetcher> fetcher, std::shared_ptr<Installer> installer)
    : settings_(std::move(settings)), fetcher_(std::move(fetcher)), installer_(std::move(installer)) {}

namespace {

std::string text_member(const boost::json::object& o, std::string_view key) {
  const auto* v = o.if_contains(key);
  return v && v->is_string() ? std::string(v->as_string()) : std::string();
}

}  // namespace

std::expected<std::optional<FoundUpdate>, std::string> Updater::fetch_manifest() {
  if (settings_.pubkey.empty()) return std::unexpected("no update verification key is configured");
  if (settings_.endpoint.empty()) return std::unexpected("no update endpoint is configured");
  if (!update_address_allowed(settings_.endpoint, settings_.allow_loopback_http)) {
    return std::unexpected("the update endpoint is not an https address");
  }
  auto answer = fetcher_->get(settings_.endpoint, {{"Accept", "application/json"}});
  if (!answer) return std::unexpected("could not fetch the release manifest: " + answer.error());
  if (answer->status < 200 || answer->status > 299) {
    return std::unexpected("the release manifest answered status " + std::to_string(answer->status));
  }
  boost::system::error_code ec;
  const auto doc = boost::json::parse(answer->body, ec);
  if (ec || !doc.is_object()) return std::unexpected("the release manifest is not a JSON object");
  const auto& o = doc.as_object();
  const auto version = parse_semver(text_member(o, "version"));
  if (!version) return std::unexpected("the release manifest has no valid version");
  if (compare_semver(*version, settings_.current_version) <= 0) return std::optional<FoundUpdate>{};

  const boost::json::object* entry = &o;
  if (const auto* platforms = o.if_contains("platforms")) {
    const auto* p = platforms->is_object() ? platforms->as_object().if_contains(settings_.target) : nullptr;
    if (!p || !p->is_object()) {
      return std::unexpected("the release manifest has no entry for " + settings_.target);
    }
    entry = &p->as_object();
  }
  FoundUpdate found{.version = text_member(o, "version"), .url = text_member(*entry, "url"),
                    .signature = text_member(*entry, "signature"), .notes = text_member(o, "notes"),
                    .pub_date = text_member(o, "pub_date")};
  if (found.url.empty() || found.signature.empty()) {
    return std::unexpected("the release manifest has no url and signature for " + settings_.target);
  }
  return std::optional<FoundUpdate>(std::move(found));
}

std::expected<std::optional<std::string>, std::string> Updater::check() {
  auto found = fetch_manifest();
  if (!found) return std::unexpected(found.error());
  std::optional<std::string> version;
  if (*found) version = (*found)->version;
  {
    std::lock_guard lock(pending_mu_);
    pending_ = std::move(*found);
  }
  return version;
}

std::expected<void, std::string> Updater::install() {
  std::optional<FoundUpdate> update;
  {
    std::lock_guard lock(pending_mu_);
    update.swap(pending_);
  }
  if (!update) return std::unexpected(std::string(kNoPendingUpdate));

  auto key = read_minisign_public_key(settings_.pubkey);
  if (!key) return std::unexpected(key.error());
  if (!update_address_allowed(update->url, settings_.allow_loopback_http)) {
    return std::unexpected("the update's download address is not an https address");
  }
  auto download = fetcher_->get(update->url, {{"Accept", "application/octet-stream"}});
  if (!download) return std::unexpected("could not download the update: " + download.error());
  if (download->status < 200 || download->status > 299) {
    return std::unexpected("Download request failed with status: " + std::to_string(download->status));
  }
  if (auto verified = verify_minisign(*key, update->signature, download->body); !verified) {
    return std::unexpected(verified.error());
  }
  return installer_->install(download->body);
}

}  // namespace rux::local

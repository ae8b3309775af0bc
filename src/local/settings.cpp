#include "local/settings.hpp"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

#include <boost/json.hpp>

#include "base/json_writer.hpp"
#include "core/agent/model/base_url.hpp"
#include "core/agent/model/provider_settings.hpp"
#include "local/bridge.hpp"
#include "local/credential_store.hpp"
#include "local/provider_key.hpp"

namespace rux::local {

namespace {

std::optional<std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return text.str();
}

// The last four characters of a key for the status. A key of four characters or fewer
// would be shown whole, so none of it is shown.
std::string key_hint(std::string_view key) {
  if (key.size() <= 4) return "";
  return std::string(key.substr(key.size() - 4));
}

std::expected<void, std::string> write_settings(const std::filesystem::path& path, std::string_view base_url) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) return std::unexpected(ec.message());
  auto temp = path;
  temp.replace_extension("json.tmp");
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    if (!out) return std::unexpected("couldn't open " + temp.string());
    out << settings_file_text(base_url);
    out.flush();
    if (!out) return std::unexpected("couldn't write " + temp.string());
  }
  std::filesystem::rename(temp, path, ec);
  if (ec) {
    std::filesystem::remove(temp, ec);
    return std::unexpected(ec.message());
  }
  return {};
}

}  // namespace

std::string load_base_url(const Local& local) {
  const auto text = read_file(local.settings_path);
  return text ? effective_base_url(*text) : std::string(kDefaultModelBaseUrl);
}

std::string settings_file_text(std::string_view base_url) {
  std::string text = "{\n  \"provider\": \"anthropic\",\n  \"base_url\": ";
  append_json_string(text, base_url);
  text += "\n}";
  return text;
}

std::string provider_status(const Local& local) {
  const std::string base_url = load_base_url(local);
  const auto key = read_provider_key(local, base_url);
  std::string json = R"({"provider":"anthropic","base_url":)";
  append_json_string(json, base_url);
  json += R"(,"default_base_url":)";
  append_json_string(json, kDefaultModelBaseUrl);
  json += R"(,"key":{"set":)";
  if (key && *key) {
    json += R"(true,"last4":)";
    append_json_string(json, key_hint(**key));
  } else {
    json += R"(false,"last4":null)";
  }
  json += R"(},"keychain_available":)";
  json += key ? "true" : "false";
  json += '}';
  return json;
}

void local_settings_get(Local& local, CommandCall& call) { call.reply->resolve(provider_status(local)); }

void local_settings_set(Local& local, CommandCall& call) {
  const auto* arg = call.args.if_contains("settings");
  if (!arg) return call.reject_arg("settings", "missing required key settings");
  if (!arg->is_object()) return call.reject_arg("settings", "expected a ProviderSettings object");
  auto settings = read_provider_settings(boost::json::serialize(*arg));
  if (!settings) return call.reject_arg("settings", settings.error().message);
  const auto normalised = normalise_base_url(settings->base_url);
  if (!normalised) return call.reply->reject("invalid_base_url");

  std::lock_guard lock(local.settings_lock);
  const std::string previous = load_base_url(local);
  if (*normalised != previous) {
    if (auto written = write_settings(local.settings_path, *normalised); !written) {
      return call.reply->reject("saving the settings failed: " + written.error());
    }
    // The key belonged to the previous endpoint; it is not carried over to the new one.
    if (auto removed = local.secure_storage->remove(provider_key_account(previous)); !removed) {
      std::fprintf(stderr, "deleting the previous model key failed: %s\n",
                   KeychainError{removed.error()}.message().c_str());
    }
    apply_model_client(local);
  }
  call.reply->resolve(provider_status(local));
}

void local_provider_key_set(Local& local, CommandCall& call) {
  const auto* arg = call.args.if_contains("key");
  if (arg && !arg->is_null() && !arg->is_string()) return call.reject_arg("key", "expected a string or null");
  std::lock_guard lock(local.settings_lock);
  const std::string account = provider_key_account(load_base_url(local));
  std::expected<void, std::string> stored;
  if (!arg || arg->is_null()) {
    stored = local.secure_storage->remove(account);
  } else {
    std::string_view key = arg->as_string();
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!key.empty() && space(key.front())) key.remove_prefix(1);
    while (!key.empty() && space(key.back())) key.remove_suffix(1);
    if (key.empty()) return call.reply->reject("invalid_key");
    stored = local.secure_storage->set(account, key);
  }
  if (!stored) return call.reply->reject("keychain_unavailable");
  apply_model_client(local);
  call.reply->resolve(provider_status(local));
}

}  // namespace rux::local

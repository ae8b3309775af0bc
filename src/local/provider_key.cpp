#include "local/provider_key.hpp"

#include <cstdio>

#include "core/agent/model/anthropic_client.hpp"
#include "local/bridge.hpp"
#include "local/credential_store.hpp"
#include "local/settings.hpp"
#include "local/update_io.hpp"

namespace rux::local {

std::string provider_key_account(std::string_view base_url) {
  return "model-provider-key anthropic " + std::string(base_url);
}

std::expected<std::optional<std::string>, KeychainError> read_provider_key(const Local& local,
                                                                          std::string_view base_url) {
  auto key = local.secure_storage->get(provider_key_account(base_url));
  if (!key) return std::unexpected(KeychainError{std::move(key.error())});
  return std::move(*key);
}

std::shared_ptr<const ModelClient> build_model_client(const Local& local) {
  const std::string base_url = load_base_url(local);
  auto key = read_provider_key(local, base_url);
  if (!key) {
    std::fprintf(stderr, "reading the model key failed: %s\n", key.error().message().c_str());
    return nullptr;
  }
  if (!*key) return nullptr;
  std::string_view url = base_url;
  while (url.ends_with('/')) url.remove_suffix(1);
  return std::make_shared<AnthropicClient>(std::move(**key), url);
}

void apply_model_client(Local& local) {
  if (local.install_model_client) local.install_model_client(build_model_client(local));
}

std::string provider_test(const Local& local) {
  const std::string base_url = load_base_url(local);
  auto key = read_provider_key(local, base_url);
  if (!key || !*key) return R"({"ok":false,"reason":"no_key"})";
  // The effective base URL passed `normalise_base_url`: https, or http to this machine
  // only, so the key never travels in the clear to another host.
  auto fetcher = make_curl_fetcher(CurlFetcherOptions{.allow_http = true, .max_body_bytes = 16u << 20,
                                                      .timeout_seconds = 15,
                                                      .timeout_ms = static_cast<long>(local.provider_test_timeout.count()),
                                                      .follow_redirects = false});
  std::string_view url = base_url;
  while (url.ends_with('/')) url.remove_suffix(1);
  auto answer = fetcher->get(std::string(url) + "/v1/models", {{"x-api-key", **key}, {"anthropic-version", "2023-06-01"}});
  if (!answer) return R"({"ok":false,"reason":"unreachable"})";
  if (answer->status >= 200 && answer->status <= 299) return R"({"ok":true})";
  if (answer->status == 401 || answer->status == 403) return R"({"ok":false,"reason":"unauthorized"})";
  return R"({"ok":false,"reason":"rejected"})";
}

void local_provider_test(Local& local, CommandCall& call) { call.reply->resolve(provider_test(local)); }

}  // namespace rux::local

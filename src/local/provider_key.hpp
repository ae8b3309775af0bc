// The model provider key: kept in the credential store under an account that names the
// base URL it was entered for, so a key entered for one endpoint is never sent to
// another. From it and the settings comes the model client of agent turns, and the
// provider connection test.
//
// The key is never written to the settings file, an answer or a log; the model client
// and the test send it only to https addresses or to http on this machine (the base URL
// rule of `normalise_base_url`).
#pragma once

#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace rux {
class ModelClient;
}

namespace rux::local {

struct Local;
struct CommandCall;

// "model-provider-key anthropic " and the base URL.
[[nodiscard]] std::string provider_key_account(std::string_view base_url);

// A failed read or delete of the credential store.
struct KeychainError {
  std::string text;
  [[nodiscard]] std::string message() const { return "the keychain is unavailable: " + text; }
};

[[nodiscard]] std::expected<std::optional<std::string>, KeychainError> read_provider_key(const Local& local,
                                                                                        std::string_view base_url);

// The client for the effective base URL and its key; none without a key or when the
// store cannot be read (a line on standard error says so).
[[nodiscard]] std::shared_ptr<const ModelClient> build_model_client(const Local& local);
// Rebuilds the client and hands it to the running service, if one runs.
void apply_model_client(Local& local);

// The provider connection test: {"ok":true}, or {"ok":false,"reason":...} with
// "no_key", "unauthorized", "rejected" or "unreachable". Blocking.
[[nodiscard]] std::string provider_test(const Local& local);

// The command; runs the test on the calling thread.
void local_provider_test(Local& local, CommandCall& call);

}  // namespace rux::local

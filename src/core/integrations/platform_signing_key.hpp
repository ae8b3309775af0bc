// The signing keys of a chat platform's published key set: the keys that the check of
// Bot Framework activities from Teams and the reading of sign-in claims verify tokens
// with. The key set's reader keeps, in order, the entries of its `keys` array that give
// a key here, and skips the rest.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/jwk.hpp"

namespace boost::json {
class array;
class value;
}  // namespace boost::json

namespace rux {

struct PlatformSigningKey {
  std::string kid;
  std::vector<std::string> endorsements;  // e.g. the channels a Bot Framework key is for
  JwkVerificationKey key;                 // pinned to its algorithm (base/jwk.hpp)
};

// One entry of a key set's `keys`, or none: not an object, not a usable verification
// key (symmetric keys included), or without `kid`. `endorsements` are the string
// entries of that member when it is a list, else none.
[[nodiscard]] std::optional<PlatformSigningKey> read_platform_signing_key(const boost::json::value& entry);

// The string elements of the array, in order; elements of other types are skipped.
[[nodiscard]] std::vector<std::string> string_entries(const boost::json::array& array);

}  // namespace rux

// How the `quote` member of a message edit is read: present (null or an object) or left
// out, which QuoteEdit's `given` tells apart. Included where an edit body's codec is
// instantiated.
#pragma once

#include "base/record_codec_impl.hpp"
#include "core/domain/conversations/versions.hpp"

namespace rux::codec {

// Present (null or an object) or left out: the member's `given` tells them apart.
template <>
struct Codec<conversations::QuoteEdit> {
  static bool read(Reader& r, conversations::QuoteEdit& out) {
    out.given = true;
    return Codec<std::optional<conversations::QuoteInput>>::read(r, out.quote);
  }
  static void write(std::string& out, const conversations::QuoteEdit& v) {
    Codec<std::optional<conversations::QuoteInput>>::write(out, v.quote);
  }
};

}  // namespace rux::codec

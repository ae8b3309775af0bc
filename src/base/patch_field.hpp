// A field of a change request that tells an absent key (leave the value alone) from
// `null` (clear it) and from a value (set it). Declare it `.defaulted()` in the
// request's field table: an absent key keeps `present` false.
//
//   struct UpdateMe { PatchField<Locale> locale; ... };
//   {}                -> present false
//   {"locale":null}   -> present true, value none
//   {"locale":"de"}   -> present true, value de
#pragma once

#include <optional>
#include <string>

#include "base/record_codec.hpp"

namespace rux {

template <class T>
struct PatchField {
  bool present = false;
  std::optional<T> value;
  friend bool operator==(const PatchField&, const PatchField&) = default;
};

namespace codec {

// Read and written as the optional value; the definitions it calls are those of
// record_codec_impl.hpp, which the file instantiating a record includes.
template <class T>
struct Codec<PatchField<T>> {
  static bool read(Reader& r, PatchField<T>& out) {
    out.present = true;
    return Codec<std::optional<T>>::read(r, out.value);
  }
  static void write(std::string& out, const PatchField<T>& v) { Codec<std::optional<T>>::write(out, v.value); }
};

}  // namespace codec
}  // namespace rux

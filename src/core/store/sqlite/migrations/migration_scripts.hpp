// The migration scripts of the database, compiled in from the NNNN_*.sql files beside
// this header (see embed_scripts.cmake). Script k, counting from 1, moves the schema
// from version k-1 to k; the schema version is the number of scripts applied.
#pragma once

#include <span>
#include <string_view>

namespace rux::store::sqlite {

// The texts of the scripts in order; each one is a batch of statements.
[[nodiscard]] std::span<const std::string_view> migration_script_texts();

}  // namespace rux::store::sqlite

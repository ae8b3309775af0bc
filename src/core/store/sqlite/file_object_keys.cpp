#include "core/store/sqlite/file_object_keys.hpp"

#include "core/store/sqlite/sqlite_store.hpp"

namespace rux::store::sqlite {

namespace {

constexpr Query<std::string, 0> kObjectKeys{"SELECT object_key FROM file_versions"};

}  // namespace

StoreResult<std::set<std::string, std::less<>>> list_file_object_keys(SqliteStore& store) {
  return store.read([](Read& r) -> StoreResult<std::set<std::string, std::less<>>> {
    auto keys = r.all(kObjectKeys);
    if (!keys) return std::unexpected(std::move(keys.error()));
    return std::set<std::string, std::less<>>(std::make_move_iterator(keys->begin()),
                                               std::make_move_iterator(keys->end()));
  });
}

}  // namespace rux::store::sqlite

// MemoryState: every table of the in-memory store, grouped by area. Each area declares
// its tables as one struct in its own header (people_tables.hpp, vault_tables.hpp, ...)
// and reaches them with `state.tables<VaultTables>()`, created empty on first use. The
// state itself knows no area, so a new store's tables slot in as a new header without
// touching this one or any other area's.
//
// Only MemoryStore holds a MemoryState, and only its operation frames hand it out, under
// the store's lock: code that has a MemoryState& runs inside a critical section.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

namespace rux::store::memory {

class MemoryState {
 public:
  MemoryState() = default;
  MemoryState(const MemoryState&) = delete;
  MemoryState& operator=(const MemoryState&) = delete;

  template <class Tables>
  [[nodiscard]] Tables& tables() {
    const std::size_t slot = slot_of<Tables>();
    if (slot >= areas_.size()) areas_.resize(slot + 1);
    if (!areas_[slot]) areas_[slot] = std::make_unique<Area<Tables>>();
    return static_cast<Area<Tables>&>(*areas_[slot]).tables;
  }

 private:
  struct AnyArea {
    virtual ~AnyArea() = default;
  };
  template <class Tables>
  struct Area final : AnyArea {
    Tables tables;
  };

  static std::size_t next_slot() {
    static std::atomic<std::size_t> next{0};
    return next.fetch_add(1);
  }
  // One small index per area type, handed out on its first use in the process.
  template <class Tables>
  static std::size_t slot_of() {
    static const std::size_t slot = next_slot();
    return slot;
  }

  std::vector<std::unique_ptr<AnyArea>> areas_;
};

}  // namespace rux::store::memory

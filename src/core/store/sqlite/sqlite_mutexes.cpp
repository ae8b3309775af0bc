// SQLite's mutexes as glibc's adaptive mutexes, which spin a little before they sleep.
//
// The read connections of SqliteStore share one mutex inside SQLite: the one that guards
// the write-ahead log's shared memory, taken at the start and at the end of every read.
// It is held for a few instructions, but SQLite's own mutexes sleep in the kernel at the
// first contention, and the reads then spent most of their time going to sleep and
// waking up. Static mutexes behave as SQLite's own (not recursive); memory statistics,
// which would take a mutex on every allocation, are switched off.
#include "core/store/sqlite/sqlite_mutexes.hpp"

#include <pthread.h>
#include <sqlite3.h>

#include <cstdlib>
#include <mutex>

namespace rux::store::sqlite {

namespace {

struct Mutex {
  pthread_mutex_t mutex;
};

constexpr int kFirstStatic = SQLITE_MUTEX_STATIC_MAIN;
constexpr int kLastStatic = SQLITE_MUTEX_STATIC_VFS3;
Mutex static_mutexes[kLastStatic - kFirstStatic + 1];

void init(pthread_mutex_t* mutex, bool recursive) {
  pthread_mutexattr_t attributes;
  pthread_mutexattr_init(&attributes);
  pthread_mutexattr_settype(&attributes, recursive ? PTHREAD_MUTEX_RECURSIVE : PTHREAD_MUTEX_ADAPTIVE_NP);
  pthread_mutex_init(mutex, &attributes);
  pthread_mutexattr_destroy(&attributes);
}

int mutex_init() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (Mutex& m : static_mutexes) init(&m.mutex, false);
  });
  return SQLITE_OK;
}

int mutex_end() { return SQLITE_OK; }

bool is_static(const Mutex* m) {
  return m >= static_mutexes && m < static_mutexes + (kLastStatic - kFirstStatic + 1);
}

sqlite3_mutex* mutex_alloc(int id) {
  if (id == SQLITE_MUTEX_FAST || id == SQLITE_MUTEX_RECURSIVE) {
    auto* m = static_cast<Mutex*>(std::malloc(sizeof(Mutex)));
    if (m == nullptr) return nullptr;
    init(&m->mutex, id == SQLITE_MUTEX_RECURSIVE);
    return reinterpret_cast<sqlite3_mutex*>(m);
  }
  if (id < kFirstStatic || id > kLastStatic) return nullptr;
  return reinterpret_cast<sqlite3_mutex*>(&static_mutexes[id - kFirstStatic]);
}

void mutex_free(sqlite3_mutex* p) {
  auto* m = reinterpret_cast<Mutex*>(p);
  if (m == nullptr || is_static(m)) return;
  pthread_mutex_destroy(&m->mutex);
  std::free(m);
}

void mutex_enter(sqlite3_mutex* p) { pthread_mutex_lock(&reinterpret_cast<Mutex*>(p)->mutex); }

int mutex_try(sqlite3_mutex* p) {
  return pthread_mutex_trylock(&reinterpret_cast<Mutex*>(p)->mutex) == 0 ? SQLITE_OK : SQLITE_BUSY;
}

void mutex_leave(sqlite3_mutex* p) { pthread_mutex_unlock(&reinterpret_cast<Mutex*>(p)->mutex); }

// Asked only by SQLite's debugging assertions.
int mutex_held(sqlite3_mutex*) { return 1; }
int mutex_not_held(sqlite3_mutex*) { return 1; }

}  // namespace

void configure_sqlite_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    static const sqlite3_mutex_methods kMethods = {mutex_init,  mutex_end,   mutex_alloc,    mutex_free, mutex_enter,
                                                   mutex_try,   mutex_leave, mutex_held, mutex_not_held};
    // Both fail harmlessly (SQLITE_MISUSE) when SQLite has started already.
    (void)sqlite3_config(SQLITE_CONFIG_MUTEX, &kMethods);
    (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  });
}

}  // namespace rux::store::sqlite

// SQLite's settings for the whole process, made before the first connection opens.
//
// Mutexes: glibc's adaptive mutexes, which spin a little before they sleep. The read
// connections of SqliteStore share mutexes inside SQLite (the one that guards the
// write-ahead log's shared memory, taken at the start and at the end of every read, and
// a global one the unix VFS takes as a memory barrier). They are held for a few
// instructions, but SQLite's own mutexes sleep in the kernel at the first contention,
// and the reads then spent most of their time going to sleep and waking up. Static
// mutexes behave as SQLite's own (not recursive).
//
// Memory statistics are off: they would take a mutex on every allocation.
//
// Files open without access-time updates (below).
#include "core/store/sqlite/sqlite_setup.hpp"

#include <fcntl.h>
#include <pthread.h>
#include <sqlite3.h>

#include <cerrno>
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

sqlite3_syscall_ptr sqlite_open = nullptr;

// The files' access times stay as they are. With them, the first read after each commit
// dirtied the inode again, and on a file system without a journal every sync of the log
// then wrote the inode too. O_NOATIME is only for the file's owner; anyone else opens
// the file as SQLite would.
int open_without_access_times(const char* path, int flags, int mode) {
  const auto open = reinterpret_cast<int (*)(const char*, int, int)>(sqlite_open);
  const int fd = open(path, flags | O_NOATIME, mode);
  if (fd >= 0 || errno != EPERM) return fd;
  return open(path, flags, mode);
}

}  // namespace

void configure_sqlite_once() {
  static std::once_flag once;
  std::call_once(once, [] {
    static const sqlite3_mutex_methods kMethods = {mutex_init,  mutex_end,   mutex_alloc,    mutex_free, mutex_enter,
                                                   mutex_try,   mutex_leave, mutex_held, mutex_not_held};
    // Both fail harmlessly (SQLITE_MISUSE) when SQLite has started already.
    (void)sqlite3_config(SQLITE_CONFIG_MUTEX, &kMethods);
    (void)sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    // The unix VFS lets a program replace the system calls it makes.
    if (sqlite3_vfs* unix = sqlite3_vfs_find("unix"); unix != nullptr && unix->iVersion >= 3) {
      sqlite_open = unix->xGetSystemCall(unix, "open");
      if (sqlite_open != nullptr) {
        (void)unix->xSetSystemCall(unix, "open", reinterpret_cast<sqlite3_syscall_ptr>(open_without_access_times));
      }
    }
  });
}

}  // namespace rux::store::sqlite

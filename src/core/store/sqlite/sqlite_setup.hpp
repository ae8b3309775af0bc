// SQLite's process-wide settings, made before the first connection opens: mutexes
// that spin before they sleep, no memory statistics, no access-time updates
// (sqlite_setup.cpp says why).
#pragma once

namespace rux::store::sqlite {

// Applies the settings the first time it is called; later calls do nothing.
void configure_sqlite_once();

}  // namespace rux::store::sqlite

/*
 * Makes the favorites stores once and flushes them on request. When init() gives null, flush()
 * does nothing and a later start() tries again.
 */
#include "app/root/speed_dial_store_stand_in.h"

#include "sdk/foundation/log.h"
#include "stores/favorites_db/favorites_db.h"

SpeedDialStoreStandIn::SpeedDialStoreStandIn() = default;

SpeedDialStoreStandIn::~SpeedDialStoreStandIn() = default;

void SpeedDialStoreStandIn::start() {
  if (db_) return;
  db_ = FavoritesDB::init();
  if (!db_) sdk::Log::write("Speed Dial stand-in: the favorites stores did not start: saved pages are not listed");
}

void SpeedDialStoreStandIn::flush() {
  if (db_) db_->flush();
}

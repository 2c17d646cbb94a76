// Preferences whose every commit is followed by a flush: for storage where a committed write
// is not yet durable (the web build's files live in memory until copied to the browser's
// IndexedDB). `flush` runs after each set or delete made outside a transaction and after each
// outermost transaction, once its commit (or roll-back) is done; never in the middle.
#pragma once
#include <functional>
#include <memory>

#include "services/prefs.h"

namespace platform {

std::unique_ptr<Prefs> FlushAfterEveryCommit(std::unique_ptr<Prefs> inner, std::function<void()> flush);

}  // namespace platform

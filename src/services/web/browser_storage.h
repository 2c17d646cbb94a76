// The web build's persistent folder: a folder of the in-memory file system kept in the
// browser's IndexedDB. Mount it (which loads what earlier visits stored) before anything reads
// it, and flush after every write that must survive the tab being closed.
#pragma once
#include <string>

namespace platform {

// Mounts `folder` and loads its stored files; calls `ready(error)` when done (error empty on
// success). Without a browser (not the web build) it calls `ready` at once with an error.
void MountBrowserStorage(const std::string& folder, void (*ready)(const char* error));
// Starts copying the folder's files to IndexedDB. Flushes asked for while one runs are folded
// into one more run after it, so the last write is always copied.
void FlushBrowserStorage();
// Flushes finished and flushes started, for the page's own figures and tests.
int BrowserStorageFlushesDone();

}  // namespace platform

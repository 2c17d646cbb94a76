// IndexedDB behind the data folder of the web build (emscripten's IDBFS).
#include "services/web/browser_storage.h"

#ifdef __EMSCRIPTEN__
#include <emscripten.h>
#endif

#include "foundation/log.h"

namespace platform {

#ifdef __EMSCRIPTEN__

namespace {
void (*g_ready)(const char*) = nullptr;
// One copy runs at a time. g_again is a flag, not a count: five requests during a run lead to one
// more run, which copies the files as they are by then.
bool g_running = false, g_again = false;
int g_done = 0;
}  // namespace

// Called from the page's script once loading ends. The script frees the text straight after this
// returns, so `ready` must copy it if it keeps it.
extern "C" EMSCRIPTEN_KEEPALIVE void tavrin_storage_mounted(const char* error) {
  if (g_ready) g_ready(error && *error ? error : "");
}

extern "C" EMSCRIPTEN_KEEPALIVE void tavrin_storage_flushed(const char* error) {
  // Must be cleared before the repeat below, otherwise FlushBrowserStorage would only set g_again
  // and start nothing.
  g_running = false;
  // Failed copies count as done too.
  ++g_done;
  if (error && *error) LogError(std::string("Browser storage: could not store the data: ") + error);
  if (g_again) {
    g_again = false;
    FlushBrowserStorage();
  }
}

void MountBrowserStorage(const std::string& folder, void (*ready)(const char* error)) {
  g_ready = ready;
  // syncfs with true copies from IndexedDB into memory; the flush passes false for the other
  // direction. An exception while mounting goes through the same `done`, so it is reported to
  // `ready` as well.
  EM_ASM(
      {
        var dir = UTF8ToString($0);
        var done = function(err) {
          var text = err ? String(err.message || err) : "";
          var n = lengthBytesUTF8(text) + 1;
          var p = _malloc(n);
          stringToUTF8(text, p, n);
          _tavrin_storage_mounted(p);
          _free(p);
        };
        try {
          FS.mkdirTree(dir);
          FS.mount(IDBFS, {}, dir);
          FS.syncfs(true, done);
        } catch (e) {
          done(e);
        }
      },
      folder.c_str());
}

void FlushBrowserStorage() {
  if (g_running) {
    g_again = true;
    return;
  }
  g_running = true;
  EM_ASM({
    FS.syncfs(
        false, function(err) {
          var text = err ? String(err.message || err) : "";
          var n = lengthBytesUTF8(text) + 1;
          var p = _malloc(n);
          stringToUTF8(text, p, n);
          _tavrin_storage_flushed(p);
          _free(p);
        });
  });
}

int BrowserStorageFlushesDone() { return g_done; }

// For the page: 1 when no copy to IndexedDB is running or waiting.
extern "C" EMSCRIPTEN_KEEPALIVE int tavrin_storage_idle() { return g_running || g_again ? 0 : 1; }

#else

void MountBrowserStorage(const std::string&, void (*ready)(const char* error)) {
  ready("browser storage exists only in the web build");
}
void FlushBrowserStorage() {}
int BrowserStorageFlushesDone() { return 0; }

#endif

}  // namespace platform

// SDL's audio code in the page calls two of emscripten's own helpers that nothing else pulls
// in (emscripten's port of SDL would). Naming them as dependencies of this empty function,
// which the link includes, brings them along. (Listing them on the command line directly would
// need a "$" in their names, which CMake's link script doubles.)
mergeInto(LibraryManager.library, {
  tavrin_sdl_audio_helpers__deps: ['$autoResumeAudioContext', '$dynCall'],
  tavrin_sdl_audio_helpers: function () {},
});

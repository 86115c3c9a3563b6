// The page-side half of the web host's calls (web_page.h), linked into the program with
// --js-library. Each one hands over to the page's own object, Module.zembrotPage, which the
// page's script sets up before it loads the program.
mergeInto(LibraryManager.library, {
  zembrot_page_frame_wanted: function() { return Module.zembrotPage.frameWanted() ? 1 : 0; },
  zembrot_page_present: function(rgba, textMode) {
    Module.zembrotPage.present(HEAPU8.subarray(rgba, rgba + 320 * 200 * 4), textMode !== 0);
  },
  zembrot_page_shot: function(path, rgba) {
    Module.zembrotPage.shot(UTF8ToString(path), HEAPU8.subarray(rgba, rgba + 320 * 200 * 4));
  },
  zembrot_page_take_event: function(values, name, nameSize) {
    var e = Module.zembrotPage.takeEvent();
    if (!e) return 0;
    HEAP32[values >> 2] = e.a | 0;
    HEAP32[(values >> 2) + 1] = e.b | 0;
    HEAP32[(values >> 2) + 2] = e.c | 0;
    HEAP32[(values >> 2) + 3] = e.d | 0;
    HEAP32[(values >> 2) + 4] = e.e | 0;
    stringToUTF8(e.name || '', name, nameSize);
    return e.kind;
  },
  zembrot_page_wait: function(ms) {
    return Asyncify.handleSleep(function(wakeUp) { Module.zembrotPage.wait(ms, wakeUp); });
  },
  zembrot_page_audio_write: function(stereo, frames, rate) {
    Module.zembrotPage.audioWrite(HEAP16.subarray(stereo >> 1, (stereo >> 1) + frames * 2), rate);
  },
  zembrot_page_audio_queued: function() { return Module.zembrotPage.audioQueued(); },
  zembrot_page_finished: function(exitCode) { Module.zembrotPage.finished(exitCode); },
});

// LeakSanitizer's suppressions for the desktop program's test processes: fontconfig, which Qt asks for
// the fonts of every text it draws, keeps its caches until the process ends and never frees them; so
// does the D-Bus library that Qt's X11 platform connects through for its theme and accessibility. The
// cardholder editor's camera window asks Qt Multimedia for the cameras: GStreamer keeps its registry and
// the sound server's client until the process ends (libraries without frame pointers, so their stacks
// end inside them or in the C library's formatting).
extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\n"
           "leak:libgstreamer-1.0.so\nleak:libpulse.so\nleak:__vasprintf_internal\n";
}

// The sanitizer runtime of this compiler mistakes a dynamic TLS block that happens to start 16 bytes
// into a page for one with an old C library's header and reads a bogus range from before it: the leak
// check at the process's end then crashes ("Tracer caught signal 11") although the tests passed. Which
// test binary meets it depends on where its allocations fall. Without the interception the dynamic TLS
// blocks are not tracked at all.
extern "C" const char* __lsan_default_options();

extern "C" const char* __lsan_default_options() {
    return "intercept_tls_get_addr=0";
}

// ThreadSanitizer's for the same processes: Qt draws large windows with its own pool of threads, inside
// the Qt libraries and the GLib event loop each of Qt's threads runs, none of them built for the
// sanitizer: what it sees of that code is its calls of the memory functions (copies, allocations),
// without the hand-overs between its threads, and reports them as races. Those memory calls are left out
// when code not built for the sanitizer makes them; its locks and wake-ups still count, and every access
// of our own code is watched.
extern "C" const char* __tsan_default_options();

extern "C" const char* __tsan_default_options() {
    return "ignore_noninstrumented_modules=1";
}

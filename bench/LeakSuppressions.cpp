// LeakSanitizer's runs of the benchmarks do not count what libraries keep until the process ends:
// fontconfig's caches (Qt asks it for the fonts of the texts it lays out) and, where the recorder's live
// video is measured, GStreamer's registry and plugins' state, which Qt Multimedia plays through (those
// libraries are built without frame pointers, so their stacks end inside them or in the C library's
// formatting).
extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\n"
           "leak:libgstreamer-1.0.so\nleak:libpulse.so\nleak:__vasprintf_internal\n";
}

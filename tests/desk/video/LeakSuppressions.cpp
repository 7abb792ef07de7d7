// LeakSanitizer's suppressions for the video surface's test process: besides what every desktop test
// process keeps (fontconfig's and D-Bus's caches, see ../common/LeakSuppressions.cpp), GStreamer, which
// Qt Multimedia plays through, keeps its registry, its plugins' state and the sound server's client
// (which it asks for devices) until the process ends; those libraries are built without frame pointers,
// so their stacks end inside them or in the C library's formatting.
extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libdbus-1.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\n"
           "leak:libgstreamer-1.0.so\nleak:libpulse.so\nleak:__vasprintf_internal\n";
}

// ThreadSanitizer's options as for the other desktop test processes.
extern "C" const char* __tsan_default_options();

extern "C" const char* __tsan_default_options() {
    return "ignore_noninstrumented_modules=1";
}

// LeakSanitizer's suppressions for the desktop program's test processes: fontconfig, which Qt asks for
// the fonts of every text it draws, keeps its caches until the process ends and never frees them.
extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

// ThreadSanitizer's for the same processes: Qt draws large windows with its own pool of threads, inside
// the Qt libraries, which are not built for the sanitizer: what it sees of them is their calls of the
// memory functions (copies, allocations), without the hand-overs between their threads. Those calls are
// left out when Qt's own code makes them; every access of our code, and every lock, is still watched.
extern "C" const char* __tsan_default_suppressions();

extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libQt6Core.so\ncalled_from_lib:libQt6Gui.so\ncalled_from_lib:libQt6Widgets.so\n";
}

// LeakSanitizer's suppressions for the desktop program's test processes: fontconfig, which Qt asks for
// the fonts of every text it draws, keeps its caches until the process ends and never frees them.
extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

// ThreadSanitizer's for the same processes: Qt draws large windows with its own pool of threads, inside
// the Qt libraries, which are not built for the sanitizer and so show their own hand-overs as races.
extern "C" const char* __tsan_default_suppressions();

extern "C" const char* __tsan_default_suppressions() {
    return "race:libQt6Gui.so\nrace:QArrayData::reallocateUnaligned\nrace:QRunnable::create\n"
           "race:QThreadPoolPrivate::enqueueTask\n";
}

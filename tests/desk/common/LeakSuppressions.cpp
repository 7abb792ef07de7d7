// LeakSanitizer's suppressions for the desktop program's test processes: fontconfig, which Qt asks for
// the fonts of every text it draws, keeps its caches until the process ends and never frees them.
extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

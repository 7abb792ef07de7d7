// LeakSanitizer's suppressions for the simulator in the sanitized builds: GStreamer, GLib and the text
// overlay's fontconfig keep their registries and caches until the process ends.
extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libgstreamer-1.0.so\n"
           "leak:libpango-1.0.so\nleak:libpangoft2-1.0.so\n";
}

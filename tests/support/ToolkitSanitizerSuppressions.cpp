// Linked into the test programs that run the toolkit in-process. Fontconfig keeps the fonts it
// matched for the life of the process and never frees them; that is not ours to find.
extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

#if defined(__SANITIZE_THREAD__)
// The toolkit's own threads (fontconfig's, GIO's workers) run in libraries built without the
// race detector, whose locks are futexes it cannot see; our code takes no part in them.
extern "C" const char* __tsan_default_suppressions();

extern "C" const char* __tsan_default_suppressions() {
    return "race:libfontconfig.so.1\ncalled_from_lib:libfontconfig.so.1\n"
           "race:libglib-2.0.so.0\nrace:libgio-2.0.so.0\n";
}
#endif

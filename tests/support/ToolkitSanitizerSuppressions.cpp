// Linked into the test programs that run the toolkit in-process. Fontconfig keeps the fonts it
// matched for the life of the process and never frees them; that is not ours to find.
extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

#if defined(__SANITIZE_THREAD__)
// GLib, GIO and fontconfig are built without the race detector and lock with futexes it cannot
// see, so every hand-over through a main context or a GDBus thread looks like a race to it.
// Those stacks are left out; the race detector still checks what never passes through them.
extern "C" const char* __tsan_default_suppressions();

extern "C" const char* __tsan_default_suppressions() {
    return "race:libfontconfig.so.1\ncalled_from_lib:libfontconfig.so.1\n"
           "race:libglib-2.0.so.0\nrace:libgio-2.0.so.0\nrace:libgobject-2.0.so.0\n"
           "mutex:libgobject-2.0.so.0\n";
}
#endif

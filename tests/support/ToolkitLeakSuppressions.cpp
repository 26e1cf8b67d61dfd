// Linked into the test programs that run the toolkit in-process. Fontconfig keeps the fonts it
// matched for the life of the process and never frees them; that is not ours to find.
extern "C" const char* __lsan_default_suppressions();

extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

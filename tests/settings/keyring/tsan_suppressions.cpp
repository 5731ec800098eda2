// GLib, GIO and libsecret synchronise their threads (the D-Bus worker, the
// slice allocator) with futexes of their own that ThreadSanitizer cannot
// see, so in the ThreadSanitizer run their memory traffic looks racy. Their
// reports are left out; our own hand-off to and from the store's call thread
// is still checked.
extern "C" const char* __tsan_default_suppressions() {
    return "called_from_lib:libglib-2.0.so.0\n"
           "called_from_lib:libgobject-2.0.so.0\n"
           "called_from_lib:libgio-2.0.so.0\n"
           "called_from_lib:libsecret-1.so.0\n";
}

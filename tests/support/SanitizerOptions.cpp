// Compiled into every test binary of a sanitizer build (ORV_SANITIZE): the
// sanitizers read these before any of our code runs, so a test behaves the
// same under ctest and when run by hand.
extern "C" {

const char* __asan_default_options()
{
    return "detect_stack_use_after_return=1:strict_init_order=1:check_initialization_order=1";
}

// Fontconfig keeps its caches (reached from cairo's font cache) until the
// process ends; they are not ours to free.
const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

const char* __ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}

} // extern "C"

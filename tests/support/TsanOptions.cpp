// ThreadSanitizer reads its options before any of our code runs: give them
// here rather than through the environment.
extern "C" const char* __tsan_default_options()
{
    return "halt_on_error=1:second_deadlock_stack=1";
}

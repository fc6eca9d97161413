// Whole allocation stacks for the leak check: tests/lsan.supp names functions inside system
// libraries built without frame pointers, which the fast unwinder stops at. ASAN_OPTIONS and
// LSAN_OPTIONS still override this.
extern "C" const char* __asan_default_options()
{
    return "fast_unwind_on_malloc=0";
}

// A module that the crash handler's tests load and make fault, so that a dump's stack
// runs through a module other than the program.
extern "C" __attribute__((visibility("default"), noinline, no_sanitize("address", "undefined"))) void
crashTestModuleFault(int* target) {
    *target = 1;
    asm volatile("" ::: "memory");  // keeps the frame a frame of its own
}

// Linked into every program of the ThreadSanitizer build (and only there).
//
// Qt starts a child process with clone(CLONE_VM | CLONE_VFORK): until the child execs it runs
// on the parent's memory, with the parent's thread-local storage, while the parent thread waits.
// ThreadSanitizer's clone interceptor handles every clone like a fork and runs its after-fork
// bookkeeping inside that child, on the parent thread's runtime state they share. That leaves
// the parent thread ignoring its own interceptors for good: its later locks, waits and thread
// starts are invisible, and every value it hands over under a mutex from then on is reported
// as a race. A clone that shares the memory therefore goes straight to the C library; any other
// clone still passes through the runtime.
#include <dlfcn.h>
#include <sched.h>

#include <cerrno>
#include <cstdarg>

namespace {

using CloneFunction = int (*)(int (*)(void*), void*, int, void*, ...);

CloneFunction cloneIn(void* handle) {
  return handle ? reinterpret_cast<CloneFunction>(dlsym(handle, "clone")) : nullptr;
}

CloneFunction libraryClone() {
  static const CloneFunction function = cloneIn(dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD));
  return function;
}

CloneFunction runtimeClone() {
  static const CloneFunction function = cloneIn(RTLD_NEXT);
  return function;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int clone(int (*fn)(void*), void* stack, int flags, void* arg,
                                                             ...) noexcept {
  // The optional arguments, read as the C library reads them (which ones count depends on flags).
  va_list rest;
  va_start(rest, arg);
  pid_t* parentTid = va_arg(rest, pid_t*);
  void* tls = va_arg(rest, void*);
  pid_t* childTid = va_arg(rest, pid_t*);
  va_end(rest);
  const CloneFunction real = (flags & CLONE_VM) ? libraryClone() : runtimeClone();
  if (!real) {
    errno = ENOSYS;
    return -1;
  }
  return real(fn, stack, flags, arg, parentTid, tls, childTid);
}

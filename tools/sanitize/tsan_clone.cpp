// Linked into every program of the ThreadSanitizer build (and only there).
//
// Qt starts a child process with clone(CLONE_VM | CLONE_VFORK): until the child execs it runs
// on the parent's memory, with the parent's thread-local storage, while the parent thread waits.
// ThreadSanitizer's clone interceptor handles every clone like a fork and runs its after-fork
// bookkeeping inside that child, on the parent thread's runtime state they share. That leaves
// the parent thread ignoring its own interceptors for good: its later locks, waits and thread
// starts are invisible, and every value it hands over under a mutex from then on is reported
// as a race (clang 14's runtime stops on a failed check there instead). A clone that shares the
// memory therefore goes straight to the C library; any other clone still passes through the
// runtime's interceptor (gcc's and clang's runtimes both export it under this name).
#include <dlfcn.h>
#include <sched.h>

#include <cerrno>
#include <cstdarg>

extern "C" int __interceptor_clone(int (*fn)(void*), void* stack, int flags, void* arg, pid_t* parentTid,
                                   void* tls, pid_t* childTid);

namespace {

using CloneFunction = int (*)(int (*)(void*), void*, int, void*, ...);

CloneFunction libraryClone() {
  static const CloneFunction function = [] {
    void* libc = dlopen("libc.so.6", RTLD_NOW | RTLD_NOLOAD);
    return libc ? reinterpret_cast<CloneFunction>(dlsym(libc, "clone")) : nullptr;
  }();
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
  if (!(flags & CLONE_VM)) return __interceptor_clone(fn, stack, flags, arg, parentTid, tls, childTid);
  const CloneFunction real = libraryClone();
  if (!real) {
    errno = ENOSYS;
    return -1;
  }
  return real(fn, stack, flags, arg, parentTid, tls, childTid);
}

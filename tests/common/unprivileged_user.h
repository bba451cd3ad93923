#pragma once
// A check that a mode stops someone needs someone it stops: root passes every mode, so such a test
// (or the child it forks) becomes nobody first.
#include <grp.h>
#include <sys/types.h>
#include <unistd.h>

namespace qv::test {

constexpr uid_t kNobody = 65534;

// Becomes nobody, without supplementary groups, when running as root. False when that failed.
inline bool becomeNobodyWhenRoot() {
  return ::geteuid() != 0 || (::setgroups(0, nullptr) == 0 && ::setgid(kNobody) == 0 && ::setuid(kNobody) == 0);
}

}  // namespace qv::test

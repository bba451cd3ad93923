#pragma once
// The framework mutex: a recursive critical section shared by copies.
#include <memory>
#include <mutex>

class rg_HuChiSuoLei {
 public:
  rg_HuChiSuoLei() : mutex_(std::make_shared<std::recursive_mutex>()) {}
  void lock() { mutex_->lock(); }
  void unlock() { mutex_->unlock(); }
  bool try_lock() { return mutex_->try_lock(); }

 private:
  std::shared_ptr<std::recursive_mutex> mutex_;
};

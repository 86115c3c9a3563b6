// Atomic access to a plain word that several threads or processes share (the process table,
// the BIOS input state): std::atomic_ref where the C++ library has it, and otherwise (the
// browser build's library has not) the same operations on the compiler's atomic builtins.
#pragma once

#include <atomic>

namespace zembrot {

#if defined(__cpp_lib_atomic_ref)
template <typename T>
using atomic_ref = std::atomic_ref<T>;
#else
template <typename T>
class atomic_ref {
 public:
  explicit atomic_ref(T& word) : word_(&word) {}
  T load(std::memory_order order = std::memory_order_seq_cst) const {
    return __atomic_load_n(word_, builtin(order));
  }
  void store(T value, std::memory_order order = std::memory_order_seq_cst) const {
    __atomic_store_n(word_, value, builtin(order));
  }
  T exchange(T value, std::memory_order order = std::memory_order_seq_cst) const {
    return __atomic_exchange_n(word_, value, builtin(order));
  }

 private:
  static constexpr int builtin(std::memory_order order) {
    switch (order) {
      case std::memory_order_relaxed:
        return __ATOMIC_RELAXED;
      case std::memory_order_consume:
        return __ATOMIC_CONSUME;
      case std::memory_order_acquire:
        return __ATOMIC_ACQUIRE;
      case std::memory_order_release:
        return __ATOMIC_RELEASE;
      case std::memory_order_acq_rel:
        return __ATOMIC_ACQ_REL;
      default:
        return __ATOMIC_SEQ_CST;
    }
  }
  T* word_;
};
#endif

}  // namespace zembrot

// Working lists borrowed from a pool kept across frames, so that a frame's work does not
// allocate its lists anew every frame.
#pragma once

#include <vector>

namespace vantrel {

/// A vector borrowed for one use from a pool of its element type and given back, emptied but
/// with its capacity, when the borrower ends. Borrowing nests safely (a nested borrower takes
/// another vector). Main thread only: the pool is not locked.
template <class T>
class Scratch {
 public:
  Scratch() {
    auto& p = pool();
    if (!p.empty()) {
      v_ = std::move(p.back());
      p.pop_back();
    }
    v_.clear();
  }
  ~Scratch() {
    v_.clear();
    pool().push_back(std::move(v_));
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;
  std::vector<T>& operator*() { return v_; }
  std::vector<T>* operator->() { return &v_; }

 private:
  static std::vector<std::vector<T>>& pool() {
    static std::vector<std::vector<T>> p;
    return p;
  }
  std::vector<T> v_;
};

}  // namespace vantrel

#pragma once
// CircleList<T>: a fixed-capacity ring of slot objects, all made up front by a factory and
// reused for ever, so steady use allocates nothing.
//   push()  hands out the next slot for the caller to fill in place; on a full ring it throws
//           std::runtime_error "data out of array size" and changes nothing.
//   pop()   takes the oldest filled slot, or returns nullptr; the slot keeps its field values
//           until a later push hands it out again. peak() is pop() without taking.
// Slots belong to the ring: the pointers stay valid for the ring's whole life.
// Threads: single-thread mode has no synchronisation. Multi-thread mode serves exactly one
// producer (push) and one consumer (pop, peak, walkDatas); only the count is shared. A pushed
// slot is visible to the consumer before the producer has filled it, so a producer that fills
// after push must keep the consumer out (one lock around push-and-fill and around pop).
// reset() is for a quiet ring (no concurrent push or pop).

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

template <class T> class CircleList {
 public:
  using Factory = std::function<std::unique_ptr<T>()>;

  // size: capacity [Limits: >= 1]; newcls: called size times in slot order; mutit: multi-thread
  // mode. Throws std::invalid_argument for a capacity below 1, an absent factory or a factory
  // that returns no object.
  CircleList(int32_t size, const Factory& newcls, bool mutit) : mMultiThread(mutit) {
    if (size < 1) throw std::invalid_argument("CircleList: capacity must be at least 1, got " + std::to_string(size));
    if (!newcls) throw std::invalid_argument("CircleList: no factory");
    mData.reserve(static_cast<size_t>(size));
    for (int32_t i = 0; i < size; ++i) {
      auto slot = newcls();
      if (!slot) throw std::invalid_argument("CircleList: the factory returned no object");
      mData.push_back(std::move(slot));
    }
  }

  CircleList(const CircleList&) = delete;
  CircleList& operator=(const CircleList&) = delete;

  T& push() {
    if (count() >= Capcity()) throw std::runtime_error("data out of array size");
    T& slot = *mData[static_cast<size_t>(mWriteIdx)];
    mWriteIdx = next(mWriteIdx);
    if (mMultiThread) {
      mDataCount.fetch_add(1, std::memory_order_acq_rel);
    } else {
      mDataCount.store(mDataCount.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
    return slot;
  }

  T* pop() {
    if (count() <= 0) return nullptr;
    T* slot = mData[static_cast<size_t>(mReadIdx)].get();
    mReadIdx = next(mReadIdx);
    if (mMultiThread) {
      mDataCount.fetch_sub(1, std::memory_order_acq_rel);
    } else {
      mDataCount.store(mDataCount.load(std::memory_order_relaxed) - 1, std::memory_order_relaxed);
    }
    return slot;
  }

  T* peak() const {
    if (count() <= 0) return nullptr;
    return mData[static_cast<size_t>(mReadIdx)].get();
  }

  // Visits the filled slots oldest first (as counted when the walk starts) and stops after the
  // first call that returns true. An absent callback visits nothing; the ring is not changed.
  void walkDatas(const std::function<bool(T&)>& callbcak) const {
    if (!callbcak) return;
    int32_t idx = mReadIdx;
    for (int32_t left = count(); left > 0; --left) {
      if (callbcak(*mData[static_cast<size_t>(idx)])) return;
      idx = next(idx);
    }
  }

  void reset() {
    if (mMultiThread) {
      mDataCount.exchange(0, std::memory_order_acq_rel);
    } else {
      mDataCount.store(0, std::memory_order_relaxed);
    }
    mWriteIdx = 0;
    mReadIdx = 0;
  }

  int32_t Capcity() const { return static_cast<int32_t>(mData.size()); }
  int32_t DataCount() const { return count(); }
  const std::vector<std::unique_ptr<T>>& Data() const { return mData; }

 private:
  int32_t count() const {
    return mDataCount.load(mMultiThread ? std::memory_order_acquire : std::memory_order_relaxed);
  }
  int32_t next(int32_t idx) const { return idx + 1 == Capcity() ? 0 : idx + 1; }

  std::vector<std::unique_ptr<T>> mData;
  bool mMultiThread;
  std::atomic<int32_t> mDataCount{0};
  int32_t mWriteIdx = 0;  // producer's
  int32_t mReadIdx = 0;   // consumer's
};

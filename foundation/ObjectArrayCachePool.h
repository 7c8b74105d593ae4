#pragma once
// ObjectArrayCachePool<T, Ref>: a named array of pre-built objects handed out and taken back.
// Ref is the pool's reference to an object (std::shared_ptr<T> by default; a raw pointer or any
// nullable handle compared by identity also serves). Every object the factory made stays
// referenced by the array until dispose(). The array has two zones: slots [0, size - able)
// hold the objects handed out, slots [size - able, size) the available ones.
//   get()      an available object, else (not strict) one new object made by the factory, the
//              pool growing by exactly one; a strict pool returns an empty Ref instead.
//   back(x)    returns x. When nothing is out, or x is already available, it throws
//              std::runtime_error "able count more than capcacy, this may be casused by
//              duplicate recycle!!" followed directly by the pool name and changes nothing;
//              an object the pool does not hold is std::invalid_argument, pool unchanged.
//   dispose()  drops the array and the factory; any later use throws std::logic_error.
// Main thread only; no locking. get() is constant time (growth reallocates), back() is linear.

#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "foundation/Logger.h"

template <class T, class Ref = std::shared_ptr<T>> class ObjectArrayCachePool {
 public:
  using Factory = std::function<Ref()>;

  // Makes size objects, one factory call each in slot order, all available.
  // Throws std::invalid_argument for a negative size, an absent factory or an absent object.
  ObjectArrayCachePool(std::string name, int32_t size, Factory factory, bool strictsize)
      : mName(std::move(name)), mFactory(std::move(factory)), mStrictSize(strictsize) {
    if (size < 0) throw std::invalid_argument("pool " + mName + ": negative size " + std::to_string(size));
    if (!mFactory) throw std::invalid_argument("pool " + mName + ": no factory");
    mDatas.reserve(static_cast<size_t>(size));
    for (int32_t i = 0; i < size; ++i) mDatas.push_back(make());
    mSize = size;
    mAbleCount = size;
  }

  Ref get() {
    checkLive();
    if (mAbleCount > 0) {
      const size_t first = static_cast<size_t>(mSize - mAbleCount);
      std::swap(mDatas.back(), mDatas[first]);
      --mAbleCount;
      return mDatas[first];
    }
    if (mStrictSize) return Ref();
    mDatas.push_back(make());
    ++mSize;
    return mDatas.back();
  }

  void back(const Ref& data) {
    checkLive();
    if (mAbleCount >= mSize) duplicate();
    size_t at = mDatas.size();
    for (size_t i = 0; i < mDatas.size(); ++i) {
      if (mDatas[i] == data) {
        at = i;
        break;
      }
    }
    if (at == mDatas.size() || !data) {
      throw std::invalid_argument("object returned to pool " + mName + " does not belong to it");
    }
    // An object already in the available zone is a second return of the same object.
    if (static_cast<int32_t>(at) >= mSize - mAbleCount) duplicate();
    ++mAbleCount;
    std::swap(mDatas[at], mDatas[static_cast<size_t>(mSize - mAbleCount)]);
  }

  void dispose() {
    mDatas.clear();
    mDatas.shrink_to_fit();
    mFactory = nullptr;
    mDisposed = true;
  }

  void log() const {
    if (mAbleCount == mSize) {
      Logger::Info("pool state is ok ", mName, mSize);
    } else {
      Logger::Info(mName, "size:", mSize, "remain:", mAbleCount);
    }
  }

  const std::vector<Ref>& Datas() const { return mDatas; }
  bool InUsing() const { return mSize != mAbleCount; }

 private:
  Ref make() {
    Ref obj = mFactory();
    if (!obj) throw std::invalid_argument("pool " + mName + ": the factory returned no object");
    return obj;
  }
  void checkLive() const {
    if (mDisposed) throw std::logic_error("pool " + mName + " is disposed");
  }
  [[noreturn]] void duplicate() const {
    throw std::runtime_error("able count more than capcacy, this may be casused by duplicate recycle!!" + mName);
  }

  std::string mName;
  std::vector<Ref> mDatas;
  int32_t mSize = 0;
  Factory mFactory;
  bool mStrictSize;
  int32_t mAbleCount = 0;
  bool mDisposed = false;
};

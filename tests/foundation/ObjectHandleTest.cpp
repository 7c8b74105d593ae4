/*
 * Tests opaque handles for shared objects. toPtr stores a shared_ptr and returns a void* that
 * stands for it, and toInst looks the handle up and returns the object as the requested type. A
 * handle holds a strong reference, and no test here releases one. An unknown handle gives
 * invalid_argument, while a known handle asked for the wrong type gives runtime_error.
 */
#include "foundation/ObjectHandle.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Base {
  virtual ~Base() = default;
  int id = 0;
};
struct Derived : Base {};
struct Other {};

using CoreExtensions::toInst;
using CoreExtensions::toPtr;

TEST(ObjectHandle, EveryCallMakesANewHandleForTheSameObject) {
  auto obj = std::make_shared<Derived>();
  void* a = toPtr(obj);
  void* b = toPtr(obj);
  EXPECT_NE(a, nullptr);
  EXPECT_NE(b, nullptr);
  EXPECT_NE(a, b);
  EXPECT_EQ(toInst<Derived>(a), obj);
  EXPECT_EQ(toInst<Derived>(b), obj);
}

TEST(ObjectHandle, HandleKeepsTheObjectAlive) {
  // A weak_ptr observes the object without owning it, so once obj leaves the inner scope only the
  // handle can be keeping it alive.
  std::weak_ptr<Derived> watch;
  void* h = nullptr;
  {
    auto obj = std::make_shared<Derived>();
    obj->id = 42;
    watch = obj;
    h = toPtr(obj);
  }
  EXPECT_FALSE(watch.expired());
  EXPECT_EQ(toInst<Derived>(h)->id, 42);
}

TEST(ObjectHandle, ResolvesAsABaseClass) {
  auto obj = std::make_shared<Derived>();
  void* h = toPtr(obj);
  // The handle was made from a Derived pointer, so resolving it as Base needs a real conversion
  // and not just a match on the stored type.
  std::shared_ptr<Base> asBase = toInst<Base>(h);
  EXPECT_EQ(asBase.get(), static_cast<Base*>(obj.get()));
}

TEST(ObjectHandle, AbsentObjectStaysAbsent) {
  void* h = toPtr(std::shared_ptr<Derived>());
  // The handle itself is not null even though the object is. It resolves to null for an unrelated
  // type too, because there is no object whose type could be wrong.
  EXPECT_NE(h, nullptr);
  EXPECT_EQ(toInst<Derived>(h), nullptr);
  EXPECT_EQ(toInst<Other>(h), nullptr);
}

TEST(ObjectHandle, WrongTypeIsAConversionError) {
  void* h = toPtr(std::make_shared<Base>());
  EXPECT_THROW(toInst<Derived>(h), std::runtime_error);  // a Base is not a Derived
  EXPECT_THROW(toInst<Other>(h), std::runtime_error);
  try {
    // The call above already proved that this throws, so only the message is checked here: it must
    // contain the requested type's name.
    toInst<Other>(h);
  } catch (const std::runtime_error& e) {
    EXPECT_NE(std::string(e.what()).find("Other"), std::string::npos) << e.what();
  }
}

TEST(ObjectHandle, ValuesNeverReturnedAreRejectedWithoutDereferencing) {
  auto obj = std::make_shared<Base>();
  void* h = toPtr(obj);
  // Includes the object's own address: a handle is not a pointer to the object.
  for (const void* bogus : {static_cast<const void*>(nullptr), static_cast<const void*>(obj.get()),
                            reinterpret_cast<const void*>(reinterpret_cast<uintptr_t>(h) + 1000000),
                            reinterpret_cast<const void*>(~uintptr_t{0})}) {
    SCOPED_TRACE(reinterpret_cast<uintptr_t>(bogus));
    EXPECT_THROW(toInst<Base>(bogus), std::invalid_argument);
  }
}

TEST(ObjectHandle, MakingAndResolvingFromManyThreads) {
  constexpr int kThreads = 4;
  constexpr int kPerThread = 2000;
  std::vector<std::thread> threads;
  std::atomic<int> mismatches{0};
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < kPerThread; ++i) {
        auto obj = std::make_shared<Base>();
        // Gives each object a unique id, for example thread 3 and i 5 give 6005, so a handle
        // resolved to another thread's object is noticed.
        obj->id = t * kPerThread + i;
        void* h = toPtr(obj);
        if (toInst<Base>(h)->id != obj->id) ++mismatches;
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace

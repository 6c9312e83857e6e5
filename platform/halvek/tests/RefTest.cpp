/*
 * Checks intrusive reference counting at compile time and at run time. Objects keep their own
 * count and raise the fixture's counter when they are destroyed, so a test sees both how many Refs
 * share an object and whether it went exactly once.
 */
#include "halvek/ObjectImpl.h"
#include "halvek/Ref.h"

#include <gtest/gtest.h>

#include <type_traits>

namespace {

struct Counted : Halvek::ObjectImpl {
   explicit Counted(int* destroyed) : destroyed(destroyed) {}
   ~Counted() override { ++*destroyed; }
   int* destroyed;
};

struct Derived : Counted {
   using Counted::Counted;
};

struct Unrelated : Halvek::ObjectImpl {};

static_assert(std::is_constructible<Halvek::Ref<Counted>, Halvek::Ref<Derived>>::value, "upcast converts");
static_assert(!std::is_constructible<Halvek::Ref<Unrelated>, Halvek::Ref<Counted>>::value, "no unrelated conversion");
static_assert(!std::is_constructible<Halvek::Ref<Derived>, Halvek::Ref<Counted>>::value, "no implicit downcast");

class HalvekRefTest : public ::testing::Test {
protected:
   int destroyed = 0;
};

TEST_F(HalvekRefTest, NewObjectStartsAtZeroAndFirstRefTakesIt) {
   auto* raw = new Counted(&destroyed);
   EXPECT_EQ(raw->GetRefCount(), 0);
   {
      Halvek::Ref<Counted> ref(raw);
      EXPECT_EQ(raw->GetRefCount(), 1);
      Halvek::Ref<Counted> copy = ref;
      EXPECT_EQ(raw->GetRefCount(), 2);
   }
   EXPECT_EQ(destroyed, 1);
}

TEST_F(HalvekRefTest, MoveConvertDetachAndSelfAssign) {
   Halvek::Ref<Derived> derived(new Derived(&destroyed));
   Halvek::Ref<Counted> base = derived;
   EXPECT_EQ(base->GetRefCount(), 2);
   Halvek::Ref<Counted> moved = std::move(base);
   EXPECT_TRUE(base.IsNull());
   // Self-assignment must neither drop the object nor leave an extra count: moved and derived
   // still make 2.
   moved = moved;
   EXPECT_EQ(moved->GetRefCount(), 2);
   EXPECT_TRUE(moved == derived);
   Halvek::Ref<Derived> back = Halvek::RefCast<Derived>(moved);
   EXPECT_EQ(back.GetPtr(), derived.GetPtr());
   // Detach empties the Ref without lowering the count, so derived, back and the raw pointer make
   // 3. The DecRef below pays for the raw pointer; without it the object would outlive both Refs.
   Counted* detached = moved.Detach();
   EXPECT_EQ(detached->GetRefCount(), 3);
   detached->DecRef();
   back = nullptr;
   derived.Reset();
   EXPECT_EQ(destroyed, 1);
}

TEST_F(HalvekRefTest, CopyOfObjectHasItsOwnCount) {
   Halvek::Ref<Counted> a(new Counted(&destroyed));
   Halvek::Ref<Counted> b(new Counted(*a));
   EXPECT_EQ(a->GetRefCount(), 1);
   EXPECT_EQ(b->GetRefCount(), 1);
}

} // namespace

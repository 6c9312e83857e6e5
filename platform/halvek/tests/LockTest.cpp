/*
 * Checks ownership and exclusion of the lock types by holding a lock on the test thread and asking
 * about it, or trying it, from a second thread. IsLockHeld answers for the calling thread, so the
 * same lock reads as held here and as not held there. Second threads are joined, or their futures
 * read, before results are checked, so plain locals are enough to carry the answers.
 */
#include "halvek/AtomicGuard.h"
#include "halvek/LockableObject.h"
#include "halvek/SystemFactory.h"

#include <gtest/gtest.h>

#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Halvek::Ref;
using Halvek::System::SystemFactory;

// An interface with a lock, as the system's providers declare them.
struct Provider : public virtual Halvek::System::LockableObject {
   virtual int Value() = 0;
};
struct ProviderImpl : public Provider, public Halvek::System::LockableObjectImpl {
   int Value() override { return 5; }
};

class HalvekLockTest : public ::testing::Test {};

TEST_F(HalvekLockTest, LockableObjectKnowsWhoHoldsIt) {
   Ref<Provider> provider(new ProviderImpl());
   EXPECT_FALSE(provider->IsLockHeld());
   provider->Lock();
   EXPECT_TRUE(provider->IsLockHeld());
   // Starts as true, so the false expected below must have been written by the thread.
   bool heldElsewhere = true;
   std::thread([&] { heldElsewhere = provider->IsLockHeld(); }).join();
   EXPECT_FALSE(heldElsewhere);
   provider->Unlock();
   EXPECT_FALSE(provider->IsLockHeld());
   EXPECT_EQ(provider->Value(), 5);
}

TEST_F(HalvekLockTest, MutexWorksWithStandardGuards) {
   Ref<Halvek::System::Mutex> mutex = SystemFactory::GetInstance()->CreateMutex();
   {
      std::lock_guard<Halvek::System::Mutex> guard(*mutex);
      EXPECT_TRUE(mutex->IsLockHeld());
      EXPECT_FALSE(std::async(std::launch::async, [&] { return mutex->TryLock(); }).get());
   }
   {
      Halvek::System::AutoLock<Halvek::System::Mutex> lock(*mutex);
      EXPECT_TRUE(mutex->IsLockHeld());
   }
   EXPECT_FALSE(mutex->IsLockHeld());
}

TEST_F(HalvekLockTest, ReaderWriterLockSharesReads) {
   Ref<Halvek::System::RWLock> lock = SystemFactory::GetInstance()->CreateRWLock();
   // Stays held to the end of the test; if readers excluded each other, the get() below would
   // block instead of failing.
   Halvek::System::ReadLocker first(*lock);
   // A second reader gets in while the first holds it.
   EXPECT_TRUE(std::async(std::launch::async, [&] {
                  Halvek::System::ReadLocker second(*lock);
                  return true;
               }).get());
}

TEST_F(HalvekLockTest, ConditionTimedWaitOnRealClockTimesOut) {
   Ref<Halvek::System::Mutex> mutex = SystemFactory::GetInstance()->CreateMutex();
   Ref<Halvek::System::Condition> condition = SystemFactory::GetInstance()->CreateCondition();
   mutex->Lock();
   // A timeout of 0 with no signal returns false, and the mutex is held again on return, so it
   // still needs the Unlock.
   EXPECT_FALSE(condition->TimedWait(*mutex, 0));
   EXPECT_TRUE(mutex->IsLockHeld());
   mutex->Unlock();
}

TEST_F(HalvekLockTest, AtomicGuardExcludesOthersOnTheSameAddress) {
   // Never assigned: just its address serves, as what the four threads lock on. The plain counter
   // reaches 4 * 10000 = 40000 if no increment is lost.
   Halvek::Ref<Halvek::ObjectImpl> member;
   int counter = 0;
   std::vector<std::thread> threads;
   for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&] {
         for (int i = 0; i < 10000; ++i) {
            Halvek::AtomicGuard guard(&member);
            ++counter;
         }
      });
   }
   for (std::thread& thread : threads) {
      thread.join();
   }
   EXPECT_EQ(counter, 40000);
}

} // namespace

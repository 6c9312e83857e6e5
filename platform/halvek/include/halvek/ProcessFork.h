#pragma once

#include <new>

// What the process's threads and locks do when it forks: one set of fork handlers for every part.
namespace Halvek {
namespace System {

// A part of the process that a forked child must find whole and its own.
class ForkParticipant {
public:
   // Before the fork, on the forking thread: takes the part's lock, so that no other thread holds
   // it mid-update.
   virtual void LockForFork() = 0;
   // In the forked child, under that lock: forgets the parent's threads and what they were doing.
   virtual void ResetInForkedChild() = 0;
   // After the fork, in the parent and in the child.
   virtual void UnlockAfterFork() = 0;

protected:
   ~ForkParticipant() = default;
};

// Between the two calls the participant takes part in every fork. Never under a participant's
// lock (its own or another's): a fork takes the list's lock before theirs.
void JoinForks(ForkParticipant* participant);
void LeaveForks(ForkParticipant* participant);

// In a forked child: a fresh object where the old one may have waiters or contents that belong to
// the parent's threads. The old one is left as it is: its destructor would wait for those threads
// or run what they own.
template <typename T>
void RenewInForkedChild(T& object) {
   new (&object) T();
}

} // namespace System
} // namespace Halvek

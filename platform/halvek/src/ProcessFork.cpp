/*
 * Holds the participants' locks and those of logging and the identifier across a fork, so that the
 * child inherits none locked by a thread it does not have. BeforeFork runs ahead of the fork;
 * afterwards AfterFork runs in the parent and InForkedChild in the child. The registry mutex stays
 * locked throughout, so the list cannot change in between.
 */
#include "halvek/ProcessFork.h"

#include "ForkedChildNotes.h"
#include "LogSinks.h"

#include <pthread.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace Halvek {
namespace System {

namespace {

struct Participants {
   std::mutex mutex;
   std::vector<ForkParticipant*> list;
};

Participants& Registered() {
   static Participants* participants = new Participants();  // a fork may come during exit
   return *participants;
}

// The locks in the order that threads nest them: a pool logs under its own lock.
void BeforeFork() {
   NoteThreadsBeforeFork();  // takes no lock
   Participants& participants = Registered();
   participants.mutex.lock();
   for (ForkParticipant* participant : participants.list) {
      participant->LockForFork();
   }
   Service::LockLoggingForFork();
   Service::LockIdentifierForFork();
}

void AfterFork() {
   Participants& participants = Registered();
   Service::UnlockIdentifierAfterFork();
   Service::UnlockLoggingAfterFork();
   // Released in the reverse of the order in which BeforeFork took them.
   for (auto it = participants.list.rbegin(); it != participants.list.rend(); ++it) {
      (*it)->UnlockAfterFork();
   }
   participants.mutex.unlock();
}

void InForkedChild() {
   NoteThreadsInChild();
   // Needs no locking: the child's only thread already holds the registry mutex from BeforeFork.
   // Participants reset while their own locks are still held.
   for (ForkParticipant* participant : Registered().list) {
      participant->ResetInForkedChild();
   }
   AfterFork();
}

// Initialising this constant is what registers the handlers.
const int kForkHandlersInstalled = pthread_atfork(BeforeFork, AfterFork, InForkedChild);

} // namespace

void JoinForks(ForkParticipant* participant) {
   Participants& participants = Registered();
   std::lock_guard<std::mutex> lock(participants.mutex);
   participants.list.push_back(participant);
}

void LeaveForks(ForkParticipant* participant) {
   Participants& participants = Registered();
   std::lock_guard<std::mutex> lock(participants.mutex);
   participants.list.erase(std::remove(participants.list.begin(), participants.list.end(), participant),
                           participants.list.end());
}

} // namespace System
} // namespace Halvek

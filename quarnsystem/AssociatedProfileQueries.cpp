// Which profile each of a list of objects is bound to, and which objects are bound to a
// profile, page by page: answered from the object-policy cache.
#include "ObjectPolicyCache.h"
#include "QuarnSystemExImpl.h"

#include <algorithm>
#include <limits>

namespace {

using Halvek::Service::kLogTrivia;
using Ostra::Quarn::Host::QuarnAssociatedObjects;
using Ostra::Quarn::Host::QuarnAssociatedObjectsResult;
using Ostra::Quarn::Host::QuarnObjectProfileInfo;

// Used only when the caller sets no limit; a limit of zero or less is taken as given.
constexpr int kDefaultLimit = 1024;

Halvek::Service::Logger* Log() { return Halvek::Service::Logger::sDefaultLogger; }

Halvek::Ref<QuarnAssociatedObjects> MakeGroup(const std::string& profileId, int generation) {
   Halvek::Ref<QuarnAssociatedObjects> group = new QuarnAssociatedObjects();
   group->brimoProfileId = profileId;
   group->brimoProfileGenerationNum = generation;
   return group;
}

} // namespace

// Answers in request order with one entry per text, repeats included. A null or empty list leaves
// _result as the caller passed it, not set to an empty array.
void QuarnSystemExImpl::GetAssociatedBrimoProfile(
   Brask::Array<std::string>* quarnObjectUuids,
   Halvek::Ref<Brask::DataArray<QuarnObjectProfileInfo>>& _result) {
   ObjectPolicyCache& cache = ObjectPolicyCache::Get();
   cache.EnsureInitialized();
   if (quarnObjectUuids == nullptr || quarnObjectUuids->GetLength() == 0) {
      return;
   }
   _result = new Brask::DataArray<QuarnObjectProfileInfo>();
   for (const std::string& uuidText : quarnObjectUuids->GetValues()) {
      Log()->Log(kLogTrivia, "Get object %1 associated profile", uuidText);
      Halvek::Ref<QuarnObjectProfileInfo> info;
      {
         // Held for one lookup at a time, so the cache may change between two objects of the same
         // answer. The entry is used after the lock is gone, hence a copy.
         Halvek::System::ReadLocker lock(cache.GetRWLock());
         info = cache.CopyProfileInfoLocked(uuidText);
      }
      // An object the cache does not know still gets an entry, with generation -1, so the answer
      // lines up with the request.
      if (!info) {
         info = new QuarnObjectProfileInfo();
         info->quarnObjectUuid = uuidText;
         info->brimoProfileGenerationNum = -1;
      }
      _result->Append(info.GetPtr());
   }
}

// The start is a sequence number, not a position in the list. With matches numbered 3, 7 and 9 and
// a limit of 2, start 0 returns 3 and 7 with offset 8; start 8 then returns 9 with offset -1.
// Paging needs the list in ascending sequence order, or a page could step over lower numbers.
void QuarnSystemExImpl::GetAssociatedObjects(const std::string& brimoProfileId,
                                             const Halvek::Optional<int>& brimoGenerationNumber,
                                             const Halvek::Optional<int>& start, const Halvek::Optional<int>& limit,
                                             Halvek::Ref<QuarnAssociatedObjectsResult>& _result) {
   const int startIndex = start.IsSet() ? start.GetValue() : 0;
   const int limitSize = limit.IsSet() ? limit.GetValue() : kDefaultLimit;
   // The -1 only labels the empty group below; the filter asks IsSet, so an unset generation
   // matches all of them.
   const int generation = brimoGenerationNumber.IsSet() ? brimoGenerationNumber.GetValue() : -1;
   Log()->Log(kLogTrivia, "Starting GetAssociatedObjects: brimoProfileId %1,startIdx %2, limitSize %3",
              brimoProfileId, startIndex, limitSize);
   ObjectPolicyCache& cache = ObjectPolicyCache::Get();
   cache.EnsureInitialized();
   _result = new QuarnAssociatedObjectsResult();
   Halvek::Ref<Brask::DataArray<QuarnAssociatedObjects>> data = new Brask::DataArray<QuarnAssociatedObjects>();
   int count = 0;
   int highest = startIndex;
   // Held until the return, because the list and its items are read in place in the cache.
   Halvek::System::ReadLocker lock(cache.GetRWLock());
   const ObjectPolicyCache::ProfileList* list = cache.FindProfileLocked(brimoProfileId);
   if (list != nullptr && limitSize > 0) {
      for (const ObjectPolicyCache::ItemRef& item : *list) {
         if (count >= limitSize) {
            break;
         }
         const QuarnObjectProfileInfo& info = *item->profileInfo;
         if (item->sequenceNumber < startIndex || info.brimoProfileId != brimoProfileId ||
             (brimoGenerationNumber.IsSet() && info.brimoProfileGenerationNum != generation)) {
            continue;
         }
         // One group per generation, in order of first appearance: objects of generations 2, 3, 2
         // give two groups, the first with two objects.
         QuarnAssociatedObjects* group = nullptr;
         for (std::size_t i = 0; i < data->GetLength(); ++i) {
            if ((*data)[i]->brimoProfileGenerationNum == info.brimoProfileGenerationNum) {
               group = (*data)[i];
               break;
            }
         }
         if (group == nullptr) {
            Halvek::Ref<QuarnAssociatedObjects> made = MakeGroup(brimoProfileId, info.brimoProfileGenerationNum);
            data->Append(made.GetPtr());
            group = made.GetPtr();
         }
         group->GetQuarnObjects()->Append(info.quarnObjectUuid);
         highest = std::max(highest, item->sequenceNumber);
         ++count;
      }
   }
   // The answer has at least one group, so a page without matches still names the profile and the
   // generation asked for.
   if (data->GetLength() == 0) {
      data->Append(MakeGroup(brimoProfileId, generation).GetPtr());
   }
   _result->data = data;
   // A next start past the largest number there can be: no further page.
   const bool last = count < limitSize || highest == std::numeric_limits<int>::max();
   // A page filled exactly is not taken as the last, even when nothing follows; the next call then
   // finds no match and returns -1.
   _result->offset = last ? -1 : highest + 1;
   _result->limit = limitSize;
}

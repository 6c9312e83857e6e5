// SetQuarnObjectPolicy: an object's storage policy set straight through the storage-object library.
#include "ApiWrappers.h"

#include "WrapperFrame.h"
#include "brask/Generated.h"
#include "garvo/MsgList.h"
#include "garvo/Str.h"
#include "kestan/Kestan.h"

#include <cstdlib>
#include <new>
#include <string>

namespace Quarn {
namespace PyQuarnMOProviderUtil {

namespace {

constexpr int kQuarnObjectClass = 3;

// The object's URI, from malloc; null when it cannot be formed.
char* ObjectUri(const char* objectUuid) {
   char* prefix = Kestan_GetURIPrefix(kQuarnObjectClass);
   if (prefix == nullptr) {
      return nullptr;
   }
   // The prefix is copied into the new string, so it can be freed straight away, whether or not
   // the formatting succeeded. The caller must free the returned URI.
   char* uri = Str_Asprintf(nullptr, "%s%s", prefix, objectUuid);
   std::free(prefix);
   return uri;
}

// The English text of the library's messages, and the list freed.
std::string TakeMessages(MsgList* messages) {
   // Stays empty when the library gives no text, so the caller can use the result without a null
   // check.
   std::string text;
   char* english = MsgList_ToEnglishString(messages);
   if (english != nullptr) {
      text = english;
      std::free(english);
   }
   MsgList_Free(messages);
   return text;
}

} // namespace

// Both strings point into the argument tuple, which the interpreter's caller keeps alive until
// this function returns, so the call below can use them without copies.
PyObject* PySetQuarnObjectPolicy(PyObject*, PyObject* args) {
   const char* objectUuid = nullptr;
   const char* policy = nullptr;
   if (!PyArg_ParseTuple(args, "ss:SetQuarnObjectPolicy", &objectUuid, &policy)) {
      return nullptr;
   }
   WrapperFrame frame("PySetQuarnObjectPolicy", FrameOptions());
   const bool set = frame.Call([] {},
                               [&] {
                                  char* uri = ObjectUri(objectUuid);
                                  if (uri == nullptr) {
                                     // Null covers both a missing prefix and a failed formatting;
                                     // either one ends the call here, before the library is asked
                                     // for anything.
                                     throw std::bad_alloc();
                                  }
                                  MsgList* messages = nullptr;
                                  const Kestan_Status status =
                                     Kestan_SetPolicy(uri, policy, nullptr, nullptr, &messages);
                                  // The URI is freed and the messages are taken before the status
                                  // is looked at, because the failure branch throws and would skip
                                  // any later release. Messages are taken on success too, since
                                  // the list must be freed either way.
                                  std::free(uri);
                                  const std::string text = TakeMessages(messages);
                                  if (status != KESTAN_OK) {
                                     // The log line names the wrapper and the object; the error
                                     // thrown next carries the library's text alone.
                                     quarnSystemLogger->Log(Halvek::Service::kLogError,
                                                            "[%1] Failed to update policy for object %2: %3",
                                                            frame.GetName(), objectUuid, text);
                                     Brask::ThrowSystemError(text.c_str());
                                  }
                               });
   if (!set) {
      return nullptr;
   }
   Py_RETURN_NONE;
}

} // namespace PyQuarnMOProviderUtil
} // namespace Quarn

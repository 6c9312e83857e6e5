/*
 * Builds and reads a singly linked list of messages in the order they were appended. Each node
 * owns malloc copies of its id and text, and MsgList_Free releases whole chains.
 */
#include "garvo/MsgList.h"

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FormatText.h"

namespace {

char* CopyText(const std::string& text) {
  char* copy = static_cast<char*>(std::malloc(text.size() + 1));
  if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

}  // namespace

extern "C" void MsgList_Append(MsgList** list, const char* id, const char* format, ...) {
  if (!list) return;
  std::string text;
  va_list args;
  va_start(args, format);
  bool formatted = Garvo::FormatText(text, format, args);
  va_end(args);
  if (!formatted) return;

  // The node is completed before the list is touched, so a failed allocation drops this message
  // and leaves the earlier ones intact.
  MsgList* message = static_cast<MsgList*>(std::malloc(sizeof(MsgList)));
  if (!message) return;
  // Must be set before the failure path below, because MsgList_Free follows next.
  message->next = nullptr;
  message->id = CopyText(id ? id : "");
  message->text = CopyText(text);
  if (!message->id || !message->text) {
    MsgList_Free(message);
    return;
  }
  MsgList** end = list;
  while (*end) end = &(*end)->next;
  *end = message;
}

extern "C" size_t MsgList_Count(const MsgList* messages) {
  size_t count = 0;
  for (; messages; messages = messages->next) ++count;
  return count;
}

// Joins the texts with newlines between them, leaving out the ids; the caller frees the result.
extern "C" char* MsgList_ToEnglishString(const MsgList* messages) {
  if (!messages) return nullptr;
  std::string joined;
  for (const MsgList* m = messages; m; m = m->next) {
    if (m != messages) joined += '\n';
    joined += m->text;
  }
  return CopyText(joined);
}

extern "C" void MsgList_Free(MsgList* messages) {
  while (messages) {
    MsgList* next = messages->next;
    std::free(messages->id);
    std::free(messages->text);
    std::free(messages);
    messages = next;
  }
}

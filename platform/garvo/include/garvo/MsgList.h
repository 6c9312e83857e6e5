// Message lists: an ordered list of messages, each an identifier and an English text.
// Library calls hand a list to their caller through a MsgList** output; the caller
// turns it into text and frees it.
#pragma once

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MsgList MsgList;
struct MsgList {
  MsgList* next;
  char* id;    // message identifier, such as "garvo.test.message"
  char* text;  // English text of the message
};

// Appends a message (id, printf-style text) at the end of *list; *list may be null
// (an empty list). Out of memory leaves the list as it was.
void MsgList_Append(MsgList** list, const char* id, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// The number of messages of the list.
size_t MsgList_Count(const MsgList* messages);

// The English texts of all messages, in order, each on its own line without a trailing
// newline, in a buffer that the caller frees with free(). Null for an empty list or out
// of memory.
char* MsgList_ToEnglishString(const MsgList* messages);

// Frees the whole list; null is allowed.
void MsgList_Free(MsgList* messages);

#ifdef __cplusplus
}
#endif

/* The reply tree as a C program reads it: the nodes of a NativeReply walked through the header's
 * own declarations, compiled as C, and written as ReplyTable.h writes trees. */
#include "reply_tree_c.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* A growing text in the C heap. */
typedef struct Text {
  /* NULL until the first Append, which realloc then treats as a plain allocation. After a
     successful Append the text is NUL-ended. */
  char* bytes;
  /* Leaves out the closing NUL, so a text of this length needs one byte more of capacity. */
  size_t length;
  size_t capacity;
} Text;

static int Append(Text* text, const char* bytes, size_t length) {
  if (text->length + length + 1 > text->capacity) {
    /* Doubling keeps the number of reallocations small for long texts, and adding the length makes
       one step enough for any piece. With capacity 16 and length 12, appending 10 bytes needs 23
       and gets 16 * 2 + 10 + 16 = 58. */
    size_t capacity = text->capacity * 2 + length + 16;
    char* grown = realloc(text->bytes, capacity);
    /* The old block stays in the text when realloc fails, so RenderNativeReply can still free it. */
    if (grown == NULL) return 0;
    text->bytes = grown;
    text->capacity = capacity;
  }
  memcpy(text->bytes + text->length, bytes, length);
  text->length += length;
  text->bytes[text->length] = '\0';
  return 1;
}

static int AppendText(Text* text, const char* zero_ended) {
  return Append(text, zero_ended, strlen(zero_ended));
}

/* Goes by the length and not by a NUL, so a zero byte inside a reply shows as \x00 instead of
   ending the text. */
static int AppendQuoted(Text* text, const char* bytes, size_t length) {
  if (!AppendText(text, "\"")) return 0;
  for (size_t i = 0; i < length; ++i) {
    const unsigned char c = (unsigned char)bytes[i];
    /* The longest form is a hex escape such as \xff: four characters and the NUL. */
    char shown[5];
    if (c == '"' || c == '\\') {
      shown[0] = '\\';
      shown[1] = (char)c;
      shown[2] = '\0';
    } else if (c == '\r') {
      strcpy(shown, "\\r");
    } else if (c == '\n') {
      strcpy(shown, "\\n");
    } else if (c >= 0x20 && c < 0x7F) {
      shown[0] = (char)c;
      shown[1] = '\0';
    } else {
      snprintf(shown, sizeof shown, "\\x%02x", c);
    }
    if (!AppendText(text, shown)) return 0;
  }
  return AppendText(text, "\"");
}

/* Also checks what the header promises of every node: a NUL after the bytes, NULL bytes and a 0
 * length where there are none, 0 for the integer and the count of other kinds. */
static int AppendReply(Text* text, const NativeReply* reply) {
  const int has_bytes = reply->kind == TARVISH_REPLY_STATUS || reply->kind == TARVISH_REPLY_ERROR ||
                        reply->kind == TARVISH_REPLY_BULK;
  /* The NULL test comes first because the check for the closing NUL reads through the pointer. */
  if (has_bytes ? reply->bytes == NULL || reply->bytes[reply->length] != '\0'
                : reply->bytes != NULL || reply->length != 0) {
    return AppendText(text, "<bytes broken>");
  }
  /* The last condition fails both for a count of 2 without elements and for a count of 0 with
     them. */
  if ((reply->kind != TARVISH_REPLY_INTEGER && reply->integer != 0) ||
      (reply->kind != TARVISH_REPLY_ARRAY && reply->count != 0) ||
      ((reply->count == 0) != (reply->elements == NULL))) {
    return AppendText(text, "<fields broken>");
  }
  char number[32];
  switch (reply->kind) {
    case TARVISH_REPLY_STATUS:
      return AppendText(text, "+") && AppendQuoted(text, reply->bytes, reply->length);
    case TARVISH_REPLY_ERROR:
      return AppendText(text, "-") && AppendQuoted(text, reply->bytes, reply->length);
    case TARVISH_REPLY_BULK:
      return AppendText(text, "$") && AppendQuoted(text, reply->bytes, reply->length);
    case TARVISH_REPLY_INTEGER:
      snprintf(number, sizeof number, ":%lld", (long long)reply->integer);
      return AppendText(text, number);
    case TARVISH_REPLY_NIL:
      return AppendText(text, "$nil");
    case TARVISH_REPLY_NIL_ARRAY:
      return AppendText(text, "*nil");
    case TARVISH_REPLY_ARRAY:
      if (!AppendText(text, "[")) return 0;
      for (size_t i = 0; i < reply->count; ++i) {
        if (i > 0 && !AppendText(text, ", ")) return 0;
        /* A broken child is written in its place and counts as success, so its siblings are still
           shown; only a failed allocation stops the walk. */
        if (!AppendReply(text, reply->elements[i])) return 0;
      }
      return AppendText(text, "]");
    default:
      return AppendText(text, "<unknown kind>");
  }
}

char* RenderNativeReply(const NativeReply* reply) {
  Text text = {NULL, 0, 0};
  /* Appending the empty text allocates 16 bytes, so the "NULL" below, which needs 5, fits without
     another allocation. */
  if (!AppendText(&text, "") || (reply != NULL && !AppendReply(&text, reply))) {
    free(text.bytes);
    return NULL;
  }
  if (reply == NULL) AppendText(&text, "NULL");
  return text.bytes;
}

char* CommandTreeInC(void* handle, int32_t argc, const char* const* argv, const size_t* argvlen) {
  NativeReply* reply = NativeCommand(handle, argc, argv, argvlen);
  char* rendered = RenderNativeReply(reply);
  /* The rendered text holds its own copy of the bytes, so the reply can go first. */
  NativeFreeReply(reply);
  return rendered;
}

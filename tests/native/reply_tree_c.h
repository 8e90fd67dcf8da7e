/* What the C part of the reply tree tests gives their C++ driver. */
#ifndef TARVISH_TESTS_REPLY_TREE_C_H_
#define TARVISH_TESTS_REPLY_TREE_C_H_

#include <tarvish.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The tree written as ReplyTable.h writes trees ("NULL" for NULL), or "<... broken>" where a node
 * breaks a promise of the header; a malloc'd text the caller frees. */
char* RenderNativeReply(const NativeReply* reply);

/* NativeCommand's reply, rendered and freed. */
char* CommandTreeInC(void* handle, int32_t argc, const char* const* argv, const size_t* argvlen);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* TARVISH_TESTS_REPLY_TREE_C_H_ */

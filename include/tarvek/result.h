/* The result codes of every function that can fail. */
#ifndef TARVEK_RESULT_H
#define TARVEK_RESULT_H

#include <stdint.h>

/* Negative for a failure. A function that runs several steps may combine their codes with bitwise OR. */
typedef int32_t tvk_Result;

#define TVK_OK ((tvk_Result)0)
/* Not a failure: a JPEG job has work left. */
#define TVK_IN_PROGRESS ((tvk_Result)1)
/* Not a failure: a timed wait ran out. */
#define TVK_TIMED_OUT ((tvk_Result)4)

/* A general failure; also a singular matrix, an index out of range, an id that is not stored. */
#define TVK_FAILURE ((tvk_Result)0x80000000u)
#define TVK_BAD_ARGUMENT ((tvk_Result)0x80000001u)
/* The call is out of order, or the object lacks the operation. */
#define TVK_BAD_STATE ((tvk_Result)0x80000002u)
#define TVK_OUT_OF_MEMORY ((tvk_Result)0x80000004u)
/* Malformed data, failed input or output, or no room left. */
#define TVK_BAD_DATA ((tvk_Result)0x80000008u)
/* A format or function that the engine does not have. */
#define TVK_UNSUPPORTED ((tvk_Result)0x80000010u)
/* An EXIF tag or a queued value that is not there. */
#define TVK_NOT_FOUND ((tvk_Result)0x80000020u)
/* A call of the operating system failed. */
#define TVK_SYSTEM_ERROR ((tvk_Result)0xC0000000u)

#endif

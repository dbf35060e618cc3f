#pragma once
/*
 * Tallyx: folder, document and resource identifiers for one cabinet, served from a block of
 * memory that every process which loads libtallyx.so shares ("/TallyxData", 276 bytes).
 *
 * The block lives as long as at least one process has the library loaded. Setting
 * TALLYX_SHM_NAME (a name such as "/TallyxTest1") before loading uses another block, so that
 * separate groups of processes (tests) never share counters.
 */

#include <stdint.h>

#if defined(__GNUC__)
#define TALLYX_API __attribute__((visibility("default")))
#else
#define TALLYX_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* InitIDs results. */
#define TALLYX_OK 0                  /* the block was seeded from the cabinet */
#define TALLYX_NO_FILE 1             /* no such file: nothing changed (not an error) */
#define TALLYX_ERR_DATABASE (-1)     /* not a cabinet, wrong password, unreadable: nothing changed */
#define TALLYX_ERR_PATH_TOO_LONG (-2) /* the path has more than 263 bytes: nothing changed */
#define TALLYX_ERR_ARGUMENT (-3)     /* a null path */
#define TALLYX_ERR_NO_BLOCK (-4)     /* the shared block could not be opened when the library loaded */
#define TALLYX_ERR_RANGE (-5)        /* a largest identifier is not a 32-bit integer: nothing changed */
#define TALLYX_ERR_PASSWORD (-6)     /* a protected cabinet and a missing or wrong password: nothing changed */
/* A cabinet whose largest identifier is 2147483647 seeds that counter at 2147483647: its getter
 * then fails, since no identifier is left. */

/* The getters' failure value: the counter stands at 2147483647 (adding 1 would overflow; the
 * counter is left there) or the shared block could not be opened. No counter can ever hand out
 * this value as an identifier. */
#define TALLYX_ID_ERROR INT32_MIN

/* Longest cabinet path that fits the block, in bytes, without its terminating zero. */
#define TALLYX_MAX_PATH 263

/* Seeds the counters from the cabinet at path (UTF-8), opened with password (may be null or
 * empty for a cabinet without one): next folder = max(largest FDirID, 11) + 1, next document =
 * largest FDocID + 1, next resource = largest FResID + 1. Failures are also written to the debug
 * log "debug.txt" (never the password). */
TALLYX_API int InitIDs(const char *path, const char *password);

/* Each returns its counter and adds 1 to it, atomically across threads and processes, so two
 * calls never return the same value. */
TALLYX_API int32_t GetFolderID(void);
TALLYX_API int32_t GetDocID(void);
TALLYX_API int32_t GetResID(void);

#ifdef __cplusplus
}
#endif

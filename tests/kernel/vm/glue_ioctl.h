/*
 * The control device of the test glue module (/dev/zorv_glue): the request
 * layout shared by the module and the guest tool.
 */
#ifndef ZORV_VM_GLUE_IOCTL_H
#define ZORV_VM_GLUE_IOCTL_H

#ifdef __KERNEL__
#include <linux/types.h>
#include <linux/ioctl.h>
#else
#include <stdint.h>
#include <sys/ioctl.h>
typedef uint32_t __u32;
typedef uint64_t __u64;
#endif

/* One control request: `buffer` (user address) holds `length` bytes and is
 * answered in place; `length` comes back as the core set it and `result` is
 * the core's result (0 handled, 1 refused). */
struct zorv_glue_request {
	__u32 code;
	__u32 length;
	__u64 buffer;
	__u32 result;
	__u32 reserved;
};

#define ZORV_GLUE_MAX_REQUEST (1u << 20)
#define ZORV_GLUE_IOCTL_CONTROL _IOWR('z', 1, struct zorv_glue_request)
/* A guard request: `buffer` holds the guard record (its first word, the
 * record's size, at least 8 and at most `length`), `code` is not used and
 * `result` is the guarded-file list's result. */
#define ZORV_GLUE_IOCTL_GUARD _IOWR('z', 2, struct zorv_glue_request)

#endif

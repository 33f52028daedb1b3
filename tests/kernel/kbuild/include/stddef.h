/* <stddef.h> for kern_glue.h inside a kernel build: the kernel's own. */
#ifndef ZORV_KBUILD_STDDEF_H
#define ZORV_KBUILD_STDDEF_H
#include <linux/stddef.h>
#include <linux/types.h>
#endif

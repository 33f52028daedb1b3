/* <stdint.h> for kern_glue.h inside a kernel build: linux/types.h has the
 * fixed-width types. */
#ifndef ZORV_KBUILD_STDINT_H
#define ZORV_KBUILD_STDINT_H
#include <linux/types.h>
#endif

// SPDX-License-Identifier: GPL-2.0
/*
 * The KERN_ functions that every module linking the kernel core implements
 * the same way: memory and string routines, formatting, the log line and
 * the clock. Shared by the link check (link_check.c) and the test glue
 * module (../vm/glue.c).
 */
#include <linux/kernel.h>
#include <linux/printk.h>
#include <linux/string.h>
#include <linux/ktime.h>
#include <linux/time.h>
#include <linux/timekeeping.h>

#include "kern_glue.h"

void *KERN_memset(void *dst, int value, size_t n) { return memset(dst, value, n); }
void *KERN_memcpy(void *dst, const void *src, size_t n) { return memcpy(dst, src, n); }
void *KERN_memmove(void *dst, const void *src, size_t n) { return memmove(dst, src, n); }
size_t KERN_strlen(const char *s) { return strlen(s); }
int KERN_strcmp(const char *a, const char *b) { return strcmp(a, b); }
char *KERN_strncpy(char *dst, const char *src, size_t n) { return strncpy(dst, src, n); }
char *KERN_strncat(char *dst, const char *src, size_t n) { return strncat(dst, src, n); }

int KERN_snprintf(char *dst, size_t size, const char *format, ...)
{
	va_list args;
	int n;

	va_start(args, format);
	n = vsnprintf(dst, size, format, args);
	va_end(args);
	return n;
}

void KERN_printk(const char *format, ...)
{
	va_list args;

	va_start(args, format);
	vprintk(format, args);
	va_end(args);
}

/* The local clock: the kernel's time zone offset applies. */
void KERN_DrvGetCurFtime(int32_t *sec, int32_t *min, int32_t *hour, int32_t *day,
			 int32_t *month, int32_t *year, int64_t *time64)
{
	struct timespec64 ts;
	struct tm tm;

	ktime_get_real_ts64(&ts);
	time64_to_tm(ts.tv_sec, -sys_tz.tz_minuteswest * 60, &tm);
	if (sec)
		*sec = tm.tm_sec;
	if (min)
		*min = tm.tm_min;
	if (hour)
		*hour = tm.tm_hour;
	if (day)
		*day = tm.tm_mday;
	if (month)
		*month = tm.tm_mon + 1;
	if (year)
		*year = (int32_t)(tm.tm_year + 1900);
	if (time64)
		*time64 = ts.tv_sec * NSEC_PER_SEC + ts.tv_nsec;
}


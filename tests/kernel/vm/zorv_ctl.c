/*
 * Guest tool of the kernel-vm stage: sends control requests to the glue
 * module's control device (/dev/zorv_glue) and prints the answers.
 *
 *   zorv_ctl filter CODE CAPACITY   filter request CODE, a CAPACITY-byte
 *                                   record; prints the dispatcher's word0
 *                                   and the record's data in hex
 *   zorv_ctl frame CODE [WORD1]     frame request CODE with an 8-byte buffer;
 *                                   prints the result and both words
 *   zorv_ctl text                   the adapter text
 *   zorv_ctl malformed              a table of malformed requests, each of
 *                                   which must be refused; PASS/FAIL lines
 *   zorv_ctl stats                  the address statistics: one line per
 *                                   entry, "stats INDEX ADDRESS KIND" and
 *                                   the eight counters
 *   zorv_ctl firewall               the firewall counters: "firewall
 *                                   SESSIONS MEMORY THROUGHPUT TUNNEL"
 *   zorv_ctl guard                  a table of guard requests to the
 *                                   guarded-file list; PASS/FAIL lines
 *
 * Built static; runs inside the guest only.
 */
#include <errno.h>
#include <inttypes.h>
#include <fcntl.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "glue_ioctl.h"

static int fd = -1;

static int request(uint32_t code, void *buf, uint32_t len, struct zorv_glue_request *out)
{
	struct zorv_glue_request r = { .code = code, .length = len, .buffer = (uintptr_t)buf };
	int rc = ioctl(fd, ZORV_GLUE_IOCTL_CONTROL, &r);

	if (out)
		*out = r;
	return rc < 0 ? -errno : (int)r.result;
}

static void put32(uint8_t *p, uint32_t v)
{
	memcpy(p, &v, 4);
}

static uint32_t get32(const uint8_t *p)
{
	uint32_t v;

	memcpy(&v, p, 4);
	return v;
}

/* word0 = buffer size, then the 24-byte record header, then data. */
static uint8_t *filter_buffer(uint32_t capacity, uint16_t magic)
{
	uint8_t *b = calloc(1, capacity);

	if (!b || capacity < 28)
		return b;
	put32(b, capacity);
	b[4] = (uint8_t)magic;
	b[5] = (uint8_t)(magic >> 8);
	put32(b + 4 + 20, capacity - 28);
	return b;
}

static int cmd_filter(uint32_t code, uint32_t capacity)
{
	uint8_t *b = filter_buffer(capacity, 0x0209);
	struct zorv_glue_request r;
	int rc;
	uint32_t i, ret;

	if (!b || capacity < 28)
		return 2;
	rc = request(code, b, capacity, &r);
	ret = get32(b);
	printf("filter %u: result %d, word0 %d, result field %d, datalen %u\n", code, rc,
	       (int32_t)ret, (int32_t)get32(b + 4 + 12), get32(b + 4 + 20));
	for (i = 28; i < capacity && i < 28 + 64; i++)
		printf("%02x%s", b[i], (i - 27) % 32 ? "" : "\n");
	printf("\n");
	free(b);
	return rc == 0 && (int32_t)ret >= 0 ? 0 : 1;
}

static int cmd_frame(uint32_t code, uint32_t word1)
{
	uint8_t b[8] = { 0 };
	int rc;

	put32(b + 4, word1);
	rc = request(code, b, sizeof(b), NULL);
	printf("frame %#x: result %d, words %u %u\n", code, rc, get32(b), get32(b + 4));
	return rc == 0 ? 0 : 1;
}

static int cmd_text(void)
{
	uint8_t lenbuf[8] = { 0 };
	uint32_t len;
	char *text;

	if (request(0x3A, lenbuf, sizeof(lenbuf), NULL) != 0)
		return 1;
	len = get32(lenbuf + 4);
	if (len == 0 || len > (1u << 20))
		return 1;
	text = calloc(1, len + 1);
	if (!text || request(0x3B, text, len + 1, NULL) != 0)
		return 1;
	fputs(text, stdout);
	free(text);
	return 0;
}

/* Filter code 2 with a sub-command and an index: the 72-byte block. */
static int stats_entry(uint32_t sub, uint32_t index, uint8_t *block)
{
	uint8_t *b = filter_buffer(28 + 72, 0x0209);
	int rc;

	if (!b)
		return -ENOMEM;
	put32(b + 4 + 20, 8);
	put32(b + 28, sub);
	put32(b + 32, index);
	rc = request(2, b, 28 + 72, NULL);
	if (rc == 0 && (int32_t)get32(b) != 96)
		rc = -EPROTO;
	memcpy(block, b + 28, 72);
	free(b);
	return rc;
}

static int cmd_stats(void)
{
	uint8_t block[72];
	uint32_t count, i, addr;
	int k;

	if (stats_entry(4, 0, block) != 0)
		return 1;
	count = get32(block);
	for (i = 0; i < count && i < 2048; i++) {
		if (stats_entry(0, i, block) != 0)
			return 1;
		addr = get32(block);
		printf("stats %u %u.%u.%u.%u %u", i, addr >> 24, (addr >> 16) & 255,
		       (addr >> 8) & 255, addr & 255, block[4]);
		for (k = 0; k < 8; k++) {
			uint64_t c;

			memcpy(&c, block + 8 + 8 * k, 8);
			printf(" %" PRIu64, c);
		}
		printf("\n");
	}
	return 0;
}

static int cmd_firewall(void)
{
	uint8_t *b = filter_buffer(28 + 16, 0x0209);
	int rc;

	if (!b)
		return 1;
	put32(b + 4 + 20, 0);
	rc = request(22, b, 28 + 16, NULL);
	if (rc == 0 && (int32_t)get32(b) == 40)
		printf("firewall %u %u %u %u\n", get32(b + 28), get32(b + 32), get32(b + 36),
		       get32(b + 40));
	else
		rc = 1;
	free(b);
	return rc;
}

/* A guard record of `size` bytes (its size word says `said`); the glue's
 * answer (negative errno) or the list's result, and whether the record came
 * back as it went. */
static int guard(uint32_t code, uint32_t size, uint32_t said, int *unchanged)
{
	uint8_t b[64], sent[64];
	struct zorv_glue_request r = { .length = size, .buffer = (uintptr_t)b };
	uint32_t i;

	for (i = 0; i < sizeof(b); i++)
		b[i] = (uint8_t)(0xA0 + i);
	put32(b, said);
	put32(b + 4, code);
	put32(b + 8, 5);
	memcpy(sent, b, sizeof(b));
	if (ioctl(fd, ZORV_GLUE_IOCTL_GUARD, &r) < 0)
		return -errno;
	*unchanged = !memcmp(b, sent, sizeof(b));
	return (int)r.result;
}

/* Without a stored list (the state after load) every guard request answers
 * 1 and leaves the record as it was; records whose size word runs past
 * the buffer never reach the list. */
static int cmd_guard(void)
{
	static const uint32_t codes[] = { 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 99 };
	int failed = 0, unchanged = 0, rc;
	size_t i;

	for (i = 0; i < sizeof(codes) / sizeof(codes[0]); i++) {
		rc = guard(codes[i], 24, 24, &unchanged);
		printf("%s: guard request %u without a list: result %d, record %s\n",
		       rc == 1 && unchanged ? "PASS" : "FAIL", codes[i], rc,
		       unchanged ? "unchanged" : "changed");
		failed += !(rc == 1 && unchanged);
	}
	rc = guard(0, 8, 8, &unchanged);
	printf("%s: guard request of 8 bytes: result %d\n", rc == 1 && unchanged ? "PASS" : "FAIL", rc);
	failed += !(rc == 1 && unchanged);
	rc = guard(0, 16, 64, &unchanged);
	printf("%s: guard record whose size runs past its buffer refused (%d)\n",
	       rc == -EINVAL ? "PASS" : "FAIL", rc);
	failed += rc != -EINVAL;
	rc = guard(0, 16, 4, &unchanged);
	printf("%s: guard record with a size below 8 refused (%d)\n", rc == -EINVAL ? "PASS" : "FAIL", rc);
	failed += rc != -EINVAL;
	return failed ? 1 : 0;
}

struct malformed {
	const char *what;
	int (*run)(void);
};

static int m_empty(void)
{
	uint8_t b[4];

	return request(0x3D, b, 0, NULL);
}
static int m_short_pending(void)
{
	uint8_t b[4] = { 0 };

	return request(0x3D, b, sizeof(b), NULL);
}
static int m_short_pop(void)
{
	uint8_t b[4] = { 0 };

	return request(0x31, b, sizeof(b), NULL);
}
static int m_unknown_frame(void)
{
	uint8_t b[8] = { 0 };

	return request(0x40, b, sizeof(b), NULL);
}
static int m_huge(void)
{
	return request(0, NULL, ZORV_GLUE_MAX_REQUEST + 1, NULL);
}
static int m_bad_pointer(void)
{
	return request(0, (void *)(uintptr_t)8, 64, NULL);
}
static int m_bad_command(void)
{
	return ioctl(fd, ZORV_GLUE_IOCTL_CONTROL + 1, NULL) < 0 ? -errno : 0;
}
/* Filter requests answer in word0: negative is refused. */
static int filter_word0(uint8_t *b, uint32_t code, uint32_t len)
{
	int rc = b ? request(code, b, len, NULL) : -ENOMEM;
	int32_t ret = b ? (int32_t)get32(b) : -1;

	free(b);
	return rc != 0 ? rc : ret < 0 ? ret : 0;
}
static int m_bad_magic(void)
{
	return filter_word0(filter_buffer(64, 0x1234), 0, 64);
}
static int m_short_record(void)
{
	uint8_t *b = calloc(1, 16);

	if (b)
		put32(b, 16);
	return filter_word0(b, 0, 16);
}
static int m_datalen_past_end(void)
{
	uint8_t *b = filter_buffer(64, 0x0209);

	if (b)
		put32(b + 4 + 20, 4096);
	return filter_word0(b, 3, 64);
}
static int m_unknown_filter(void)
{
	return filter_word0(filter_buffer(64, 0x0209), 12, 64);
}

static const struct malformed table[] = {
	{ "empty buffer", m_empty },
	{ "pending frames into 4 bytes", m_short_pending },
	{ "event into 4 bytes", m_short_pop },
	{ "unknown frame code", m_unknown_frame },
	{ "request over the size limit", m_huge },
	{ "buffer at a bad address", m_bad_pointer },
	{ "unknown device command", m_bad_command },
	{ "filter record with a wrong magic", m_bad_magic },
	{ "filter record shorter than its header", m_short_record },
	{ "filter record whose data length runs past its end", m_datalen_past_end },
	{ "unknown filter code", m_unknown_filter },
};

static int cmd_malformed(void)
{
	int failed = 0;
	size_t i;

	for (i = 0; i < sizeof(table) / sizeof(table[0]); i++) {
		int rc = table[i].run();

		printf("%s: malformed request refused: %s (%d)\n", rc != 0 ? "PASS" : "FAIL",
		       table[i].what, rc);
		failed += rc == 0;
	}
	return failed ? 1 : 0;
}

int main(int argc, char **argv)
{
	fd = open("/dev/zorv_glue", O_RDWR);
	if (fd < 0) {
		perror("/dev/zorv_glue");
		return 2;
	}
	if (argc >= 4 && !strcmp(argv[1], "filter"))
		return cmd_filter(strtoul(argv[2], NULL, 0), strtoul(argv[3], NULL, 0));
	if (argc >= 3 && !strcmp(argv[1], "frame"))
		return cmd_frame(strtoul(argv[2], NULL, 0), argc > 3 ? strtoul(argv[3], NULL, 0) : 0);
	if (argc >= 2 && !strcmp(argv[1], "text"))
		return cmd_text();
	if (argc >= 2 && !strcmp(argv[1], "malformed"))
		return cmd_malformed();
	if (argc >= 2 && !strcmp(argv[1], "stats"))
		return cmd_stats();
	if (argc >= 2 && !strcmp(argv[1], "firewall"))
		return cmd_firewall();
	if (argc >= 2 && !strcmp(argv[1], "guard"))
		return cmd_guard();
	fprintf(stderr, "usage: zorv_ctl filter CODE CAPACITY | frame CODE [WORD1] | text | malformed |\n"
			"                stats | firewall | guard\n");
	return 2;
}

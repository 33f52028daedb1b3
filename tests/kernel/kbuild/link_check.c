// SPDX-License-Identifier: GPL-2.0
/*
 * Link check of the kernel core object: with glue_common.c, every KERN_
 * function of kern_glue.h, each a thin wrapper over a kernel call or a
 * failing return,
 * so that vpn-kernel-core.o links into a module against the real kernel
 * headers. It is not the product's glue layer: nothing registers hooks,
 * notifiers or a device, and the module is never loaded.
 */
#include <linux/module.h>
#include <linux/slab.h>
#include <linux/string.h>
#include <linux/spinlock.h>
#include <linux/printk.h>
#include <linux/kernel.h>
#include <linux/skbuff.h>
#include <linux/netdevice.h>
#include <linux/fs.h>
#include <linux/timekeeping.h>
#include <linux/time.h>
#include <asm/fpu/api.h>

#include "kern_glue.h"

/* Memory: the core's callers may hold spin locks, so never sleep. */
void *KERN_kmalloc(size_t size) { return kmalloc(size, GFP_ATOMIC); }
void KERN_kfree(void *p) { kfree(p); }

/* A spin lock lives in the slot itself. */
static spinlock_t *slot_lock(KernLockSlot *slot)
{
	BUILD_BUG_ON(sizeof(spinlock_t) > sizeof(KernLockSlot));
	return (spinlock_t *)slot;
}

void KERN_spin_lock_init(KernLockSlot *slot) { spin_lock_init(slot_lock(slot)); }
void KERN_spin_lock_free(KernLockSlot *slot) { }
void KERN_spin_lock_lock(KernLockSlot *slot) { spin_lock_bh(slot_lock(slot)); }
void KERN_spin_lock_unlock(KernLockSlot *slot) { spin_unlock_bh(slot_lock(slot)); }

/* Packet buffers are socket buffers. The queue calls refuse: the buffers
 * stay the core's. */
uint32_t KERN_netbuf_len(KernNetBuf *nb) { return ((struct sk_buff *)nb)->len; }

int32_t KERN_netbuf_getdata(KernNetBuf *nb, void *dst, uint32_t len)
{
	return skb_copy_bits((struct sk_buff *)nb, 0, dst, len) == 0 ? 0 : 1;
}

KernNetBuf *KERN_netbuf_alloc(KernNetDev *netdev, const void *data, uint32_t len,
			      int32_t to_device)
{
	struct sk_buff *skb = alloc_skb(len, GFP_ATOMIC);

	if (!skb)
		return NULL;
	skb_put_data(skb, data, len);
	skb->dev = (struct net_device *)netdev;
	return (KernNetBuf *)skb;
}

void KERN_netbuf_free(KernNetBuf *nb) { kfree_skb((struct sk_buff *)nb); }
int32_t KERN_netbuf_queue_send(KernNetBuf **nbs, int32_t count, KernNetDev *netdev) { return 1; }
int32_t KERN_netbuf_queue_recv(KernNetBuf **nbs, int32_t count, KernNetDev *netdev) { return 1; }

/* Registrations fail: nothing drives the core. */
int32_t KERN_net_register_hooks(void) { return 1; }
void KERN_net_unregister_hooks(void) { }
int32_t KERN_register_device_notifier(void) { return 1; }
void KERN_unregister_device_notifier(void) { }
uint32_t KERN_netdev_getaddinfolen(void) { return 0; }
int32_t KERN_register_pm_notifier(void) { return 1; }
void KERN_unregister_pm_notifier(void) { }
int32_t KERN_RegisterDevice(uint32_t flags) { return 1; }
void KERN_DeregisterDevice(void) { }
int32_t KERN_RegisterEvent(void) { return 1; }
void KERN_DeregisterEvent(void) { }
int32_t KERN_SendEvent(int32_t pid) { return 1; }
int32_t KERN_ClearEvent(int32_t pid) { return 1; }
int32_t KERN_InitTimer(uint32_t period_ms) { return 1; }
void KERN_DestroyTimer(void) { }

int32_t KERN_fpu_try_begin(void)
{
	if (!irq_fpu_usable())
		return 0;
	kernel_fpu_begin();
	return 1;
}

void KERN_fpu_end(void) { kernel_fpu_end(); }

int32_t KERN_fopen(const char *path, void **handle, int32_t flags, int32_t mode)
{
	struct file *f = filp_open(path, O_RDONLY, 0);

	if (IS_ERR(f))
		return 1;
	*handle = f;
	return 0;
}

void KERN_fclose(void *handle) { filp_close(handle, NULL); }
int32_t KERN_funlink(const char *path) { return 1; }

int32_t KERN_fnamecmp(const char *a, uint32_t alen, const char *b, uint32_t blen)
{
	return alen == blen && memcmp(a, b, alen) == 0 ? 0 : 1;
}

void KERN_queue_fsguardcfgsave(void) { }

static int __init zorv_link_check_init(void) { return 0; }
static void __exit zorv_link_check_exit(void) { }

module_init(zorv_link_check_init);
module_exit(zorv_link_check_exit);
MODULE_DESCRIPTION("Link check of the kernel core object");
MODULE_LICENSE("GPL");
